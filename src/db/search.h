#pragma once

#include <QString>
#include <QVariantList>

#include <span>

namespace tolvane::db {

/// How a search compares each text with its column.
enum class SearchKind { Exact, Substring };

/// @brief The five search texts, one per searched column; an empty text leaves its column out.
struct SearchTexts
{
    QString name = {};
    QString idCard = {};
    QString college = {};
    QString major = {};
    QString grade = {};

    bool operator==(const SearchTexts &) const = default;
};

/// @brief A searched column of EnrollData and the member of SearchTexts that holds its text.
struct SearchedField
{
    const char *column;
    QString SearchTexts::*text;
};

/// The searched columns in the order their conditions are joined: Name, IDCard, College, Major, Grade.
std::span<const SearchedField> searchedFields();

/// @brief A search statement over EnrollData with one bound text value per criterion.
struct SearchStatement
{
    QString sql;
    QVariantList params;
};

/// Builds the search over the searched columns from @p texts: a criterion takes part when its
/// text is not empty and is used as typed.
SearchStatement buildSearch(const SearchTexts &texts, SearchKind kind);
/// The same search selecting @p columns (a comma-separated list) instead of every column.
SearchStatement buildSearch(const SearchTexts &texts, SearchKind kind, const QString &columns);

class Dataset;

/// Replaces the dataset's statement with the search and opens it.
void runSearch(Dataset &dataset, const SearchTexts &texts, SearchKind kind);

} // namespace tolvane::db
