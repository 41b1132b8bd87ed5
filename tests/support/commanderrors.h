#pragma once

#include "core/command.h"

#include <QString>
#include <QStringList>

#include <exception>

namespace tolvane::test {

/// @brief Keeps the texts of commands' errors while it lives, as their reporter; the reporter before comes back after.
class RecordedCommandErrors
{
public:
    RecordedCommandErrors()
        : m_previous(core::setCommandErrorReporter(&record))
    {
        texts().clear();
    }
    ~RecordedCommandErrors() { core::setCommandErrorReporter(m_previous); }
    RecordedCommandErrors(const RecordedCommandErrors &) = delete;
    RecordedCommandErrors &operator=(const RecordedCommandErrors &) = delete;

    /// The errors' texts in the order they were reported ("?" for one that is not a std::exception).
    static QStringList &texts()
    {
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(const std::exception_ptr &error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            texts() << QString::fromUtf8(e.what());
        } catch (...) {
            texts() << QStringLiteral("?");
        }
    }

    core::CommandErrorReporter m_previous;
};

} // namespace tolvane::test
