#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace tolvane::db {

/// How a search compares each text with its column.
enum class SearchKind { Exact, Substring };

/// @brief A search statement over EnrollData with one bound text value per criterion.
struct SearchStatement
{
    QString sql;
    QVariantList params;
};

/// Builds the search over Name, IDCard, College, Major and Grade (in that order) from the
/// five texts: a criterion takes part when its text is not empty and is used as typed.
SearchStatement buildSearch(const QStringList &texts, SearchKind kind);
/// The same search selecting @p columns (a comma-separated list) instead of every column.
SearchStatement buildSearch(const QStringList &texts, SearchKind kind, const QString &columns);

class Dataset;

/// Replaces the dataset's statement with the search and opens it.
void runSearch(Dataset &dataset, const QStringList &texts, SearchKind kind);

} // namespace tolvane::db
