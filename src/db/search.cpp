#include "search.h"

#include "dataset.h"

namespace tolvane::db {

SearchStatement buildSearch(const QStringList &texts, SearchKind kind)
{
    return buildSearch(texts, kind, QStringLiteral("*"));
}

SearchStatement buildSearch(const QStringList &texts, SearchKind kind, const QString &columns)
{
    static const char *const searched[] = {"Name", "IDCard", "College", "Major", "Grade"};
    SearchStatement out;
    QStringList conditions;
    for (int i = 0; i < 5 && i < texts.size(); ++i) {
        const QString &text = texts.at(i);
        if (text.isEmpty())
            continue;
        const QString column = QString::fromLatin1(searched[i]);
        if (kind == SearchKind::Exact) {
            conditions << column + QStringLiteral(" = ?");
            out.params << text;
        } else {
            conditions << column + QStringLiteral(" LIKE ?");
            out.params << QString(u'%' + text + u'%');
        }
    }
    out.sql = QStringLiteral("select ") + columns + QStringLiteral(" from EnrollData");
    if (!conditions.isEmpty())
        out.sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
    return out;
}

void runSearch(Dataset &dataset, const QStringList &texts, SearchKind kind)
{
    const SearchStatement statement = buildSearch(texts, kind);
    dataset.setStatement(statement.sql, statement.params);
    dataset.open();
}

} // namespace tolvane::db
