#include "connectionstring.h"

#include "core/error.h"

#include <algorithm>

namespace tolvane::db {

QString quoteParameterValue(const QString &value)
{
    // An empty value stays bare; the test for it also keeps front and back from being called on an
    // empty string.
    const bool needsQuotes = value.contains(u';') || value.contains(u'"') || value.contains(u'\'')
        || (!value.isEmpty() && (value.front() == u' ' || value.back() == u' '));
    if (!needsQuotes)
        return value;
    // For example, a;"b becomes "a;""b".
    QString doubled = value;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString joinParameters(const ParameterList &pairs)
{
    QStringList parts;
    parts.reserve(pairs.size());
    for (const auto &[key, value] : pairs)
        parts << key + u'=' + quoteParameterValue(value);
    return parts.join(u';');
}

namespace {

QString braced(const QString &value)
{
    // An opening brace needs no doubling: a}b{c becomes {a}}b{c}.
    QString escaped = value;
    escaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

} // namespace

QString quoteOdbcValue(const QString &value)
{
    const bool plain = !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}')
        && !value.contains(u'=') && value.trimmed() == value;
    return plain ? value : braced(value);
}

QString odbcLoginAttributes(const QString &user, const QString &password)
{
    QString attributes;
    if (!user.isEmpty())
        attributes += QStringLiteral(";UID=") + quoteOdbcValue(user);
    if (!password.isEmpty())
        attributes += QStringLiteral(";PWD=") + braced(password);
    return attributes;
}

QString psqlOdbcLoginAttributes(const QString &user, const QString &password)
{
    if (user.contains(u';') || user.startsWith(u'{'))
        throw Error(QStringLiteral("The PostgreSQL ODBC driver cannot log in as a user whose name holds \";\" or "
                                   "starts with \"{\": connect without --kind odbc, or use another login"));
    QString attributes;
    if (!user.isEmpty())
        attributes += QStringLiteral(";UID=") + user;
    if (!password.isEmpty())
        attributes += QStringLiteral(";PWD=") + braced(password);
    return attributes;
}

QString withFreeTdsTimeout(const QString &configuration, int answerSeconds)
{
    const QString line = QStringLiteral("\ttimeout = %1\n").arg(answerSeconds);
    const QString global = QStringLiteral("[global]\n");
    if (!configuration.startsWith(global))
        return global + line + configuration;
    return global + line + configuration.mid(global.size());
}

QString psqlOdbcKeepalives(int answerSeconds)
{
    return QStringLiteral("keepalives=1 keepalives_idle=%1 keepalives_interval=%2 keepalives_count=3 tcp_user_timeout=%3")
        .arg(std::max(1, answerSeconds / 3))
        .arg(std::max(1, answerSeconds / 6))
        .arg(qint64(answerSeconds) * 1000);
}

} // namespace tolvane::db
