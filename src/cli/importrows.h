#pragma once

#include "core/artefacts.h"
#include "core/enrolfields.h"
#include "io/sheet.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>

namespace tolvane::cli {

/// @brief What the import's options ask of the row checks.
struct RowRules
{
    bool skipExisting = false;  ///< a number already in the table leaves its row out instead of refusing it
    bool strict = false;        ///< a doubtful identity-card number refuses its row instead of a warning
    bool ignoreUnknown = false; ///< a column that names no field is left out instead of refusing the file
};

/// @brief What the checks found in one data row.
struct RowOutcome
{
    QStringList problems; ///< each refuses the file
    QStringList warnings; ///< listed, but the row is written
    bool skip = false;    ///< the row's number is in the table and skipping was asked for
};

/// @brief The columns of a spreadsheet as its heading row names them, and the checks of each
/// data row: every value is taken exactly, normalised in the one declared way, or refused.
class RowChecker
{
public:
    /// @p file is the file being read (photo paths are relative to its folder); @p existing holds
    /// the identity-card numbers already in the table.
    RowChecker(const QString &file, const QSet<QString> &existing, RowRules rules);

    /// Reads the heading; the problems it has, or none. Columns left out are told in notices().
    QStringList readHeading(const QStringList &cells);
    /// What the heading left out, one line each.
    const QStringList &notices() const { return m_notices; }
    /// The fields the file fills, in the order of its columns: the columns of the insert.
    const QList<int> &fields() const { return m_fields; }

    /// Checks one data row; @p values gets one value per field().
    RowOutcome check(const io::SheetRow &row, QVariantList &values);

    /// How many identity-card numbers the rows checked so far had to be normalised.
    qint64 normalisedCount() const { return m_normalised; }
    /// What was taken out of the values checked so far, one line per field that had any:
    /// "IDCard: 3 blanks and 1 zero-width space removed".
    QStringList artefactNotices() const;

    /// The field that column @p column (0-based) fills; negative for a column without one.
    int columnField(qsizetype column) const;
    /// Whether @p row holds a value in a column that fills a field: a row that does not is no record.
    bool isRecord(const io::SheetRow &row) const;

    /// @brief How near a row comes to being the heading row.
    struct HeadingScore
    {
        bool qualifies = false; ///< every heading known (or left out on request), Name among them
        int known = 0;          ///< the headings that name a field or a known column
    };
    /// How near @p cells come to a heading row, with unknown headings left out when @p ignoreUnknown.
    static HeadingScore scoreHeading(const QStringList &cells, bool ignoreUnknown);

    static bool isBlank(const QStringList &cells);

    /// Every heading the import takes, one field a part: "Name/姓名, Sex/性别, …".
    static QString acceptedHeadings();

private:
    QVariant value(int index, const QString &cell, QStringList &problems) const;
    QVariant photo(const QString &cell, QStringList &problems) const;
    void checkIdCard(const QString &number, qint64 line, RowOutcome &outcome);

    QDir m_base;
    QSet<QString> m_existing;
    RowRules m_rules;
    QList<int> m_columnField;
    QList<int> m_fields;
    QStringList m_notices;
    QHash<QString, qint64> m_seen;
    qint64 m_normalised = 0;
    std::array<core::ArtefactCounts, core::kFieldCount> m_artefacts;
};

/// The problem of a text @p cell of field @p name that holds a control character other than
/// tab, carriage return and line feed; empty when it holds none.
QString controlCharacterProblem(const QString &name, const QString &cell);

} // namespace tolvane::cli
