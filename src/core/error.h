#pragma once

#include <QString>
#include <QByteArray>

#include <exception>

namespace tolvane {

/// What went wrong, so that callers decide by kind and never by a message's text.
enum class ErrorKind {
    Refused, ///< the program or the server would not do it (the default)
    Conflict, ///< another desk changed or removed the row since it was read
    Ambiguous, ///< a keyless row's values match other rows too
    ConnectionLost, ///< the server went away during the command
};

/// @brief The one exception kind of the program: carries the exact text the error box shows.
class Error : public std::exception
{
public:
    explicit Error(QString message, ErrorKind kind = ErrorKind::Refused)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
        , m_kind(kind)
    {
    }

    const QString &message() const noexcept { return m_message; }
    ErrorKind kind() const noexcept { return m_kind; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    ErrorKind m_kind;
};

} // namespace tolvane
