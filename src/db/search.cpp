#include "search.h"

#include "dataset.h"

namespace tolvane::db {

SearchStatement buildSearch(const QStringList &texts, SearchKind kind)
{
    static const char *const columns[] = {"Name", "IDCard", "College", "Major", "Grade"};
    SearchStatement out;
    QStringList conditions;
    for (int i = 0; i < 5 && i < texts.size(); ++i) {
        const QString &text = texts.at(i);
        if (text.isEmpty())
            continue;
        const QString column = QString::fromLatin1(columns[i]);
        if (kind == SearchKind::Exact) {
            conditions << column + QStringLiteral(" = ?");
            out.params << text;
        } else {
            conditions << column + QStringLiteral(" LIKE ?");
            out.params << QString(u'%' + text + u'%');
        }
    }
    out.sql = QStringLiteral("select * from EnrollData");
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
