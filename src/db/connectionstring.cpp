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

ParameterList parseParameters(const QString &text)
{
    ParameterList pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            break;
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        if (i < n && (text.at(i) == u'"' || text.at(i) == u'\'')) {
            const QChar quote = text.at(i++);
            while (i < n) {
                if (text.at(i) == quote) {
                    if (i + 1 < n && text.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text.at(i++);
            }
            const qsizetype semi = text.indexOf(u';', i);
            i = semi < 0 ? n : semi + 1;
        } else {
            const qsizetype semi = text.indexOf(u';', i);
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(i, end - i);
            i = end + 1;
        }
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

QString parameterValue(const ParameterList &pairs, const QString &keyword)
{
    for (const auto &[key, value] : pairs) {
        if (key.compare(keyword, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QStringLiteral("") : value;
    }
    return {};
}

} // namespace tolvane::db
