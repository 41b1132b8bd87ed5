#include "search.h"

#include "dataset.h"

#include "core/textclean.h"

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
        if (texts.at(i).isEmpty())
            continue;
        const QString text = core::cleanText(texts.at(i));
        const QString column = QString::fromLatin1(searched[i]);
        if (kind == SearchKind::Exact) {
            conditions << column + QStringLiteral(" = ?");
            out.params << text;
        } else {
            // PostgreSQL reads a backslash in a pattern as an escape unless another escape
            // character is named. "!" is named on every server and doubled in the text, so a
            // backslash and "!" match themselves while "%" and "_" stay wildcards.
            conditions << column + QStringLiteral(" LIKE ? ESCAPE '!'");
            out.params << QString(u'%' + QString(text).replace(u'!', QStringLiteral("!!")) + u'%');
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
