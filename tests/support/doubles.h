#pragma once

#include "app/messages.h"

#include <QString>
#include <QStringList>

namespace tolvane::test {

/// @brief Keeps the texts as the boxes would show them, so tests can read them instead of blocking.
class RecordingMessageSink : public app::MessageSink
{
public:
    void information(const QString &text) override { m_informations.append(text); }
    void error(const QString &text) override { m_errors.append(app::withFullStop(text)); }

    const QStringList &informations() const { return m_informations; }
    /// Error texts as the error box shows them (full stop applied).
    const QStringList &errors() const { return m_errors; }
    void clear()
    {
        m_informations.clear();
        m_errors.clear();
    }

private:
    QStringList m_informations;
    QStringList m_errors;
};

} // namespace tolvane::test
