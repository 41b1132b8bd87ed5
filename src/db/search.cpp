#include "search.h"

#include "dataset.h"

#include "core/textclean.h"

#include <QStringList>

namespace tolvane::db {

std::span<const SearchedField> searchedFields()
{
    static const SearchedField fields[] = {
        {"Name", &SearchTexts::name},
        {"IDCard", &SearchTexts::idCard},
        {"College", &SearchTexts::college},
        {"Major", &SearchTexts::major},
        {"Grade", &SearchTexts::grade},
    };
    return fields;
}

SearchStatement buildSearch(const SearchTexts &texts, SearchKind kind)
{
    return buildSearch(texts, kind, QStringLiteral("*"));
}

SearchStatement buildSearch(const SearchTexts &texts, SearchKind kind, const QString &columns)
{
    SearchStatement out;
    QStringList conditions;
    for (const SearchedField &field : searchedFields()) {
        const QString &typed = texts.*field.text;
        if (typed.isEmpty())
            continue;
        const QString text = core::cleanText(typed);
        const QString column = QString::fromLatin1(field.column);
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

void runSearch(Dataset &dataset, const SearchTexts &texts, SearchKind kind)
{
    const SearchStatement statement = buildSearch(texts, kind);
    dataset.setStatement(statement.sql, statement.params);
    dataset.open();
}

} // namespace tolvane::db
