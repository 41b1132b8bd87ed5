#include "connectionstring.h"

namespace tolvane::db {

QString quoteParameterValue(const QString &value)
{
    const bool needsQuotes = value.contains(u';') || value.contains(u'"') || value.contains(u'\'')
        || (!value.isEmpty() && (value.front() == u' ' || value.back() == u' '));
    if (!needsQuotes)
        return value;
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

} // namespace tolvane::db
