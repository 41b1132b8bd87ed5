#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane::report {

/// @brief What one text of a record could not show: the characters no installed font covers, or a cut.
struct UnshownText
{
    QString field;            ///< the column of the text
    QList<char32_t> missing;  ///< characters drawn as boxes, in the order they first appear
    bool cut = false;         ///< shrunk to the smallest size and still cut at its box
};

/// @brief The texts of a print run that could not be shown in full, by record, in print order.
///
/// A record is named by its name and card number. Each record gets one line; a summary line
/// closes the list.
class UnshownTexts
{
public:
    /// Notes @p texts of the record @p name / @p card; nothing when @p texts is empty.
    void add(const QString &name, const QString &card, const QList<UnshownText> &texts);
    /// Counts one record more that was checked (for the summary).
    void countRecord() { ++m_records; }

    bool isEmpty() const { return m_lines.isEmpty(); }
    /// Records with something not shown.
    int count() const { return int(m_lines.size()); }
    /// One line a record: `张三 (110101199001011234): Name U+0F40 U+0F72; College shrunk to the 5 pt floor and cut`.
    const QStringList &lines() const { return m_lines; }
    /// The closing line, naming the records as @p noun ("tickets", "sign-in entries").
    QString summary(const QString &noun) const;
    void clear();

    /// A record as messages name it: its name and card number.
    static QString recordName(const QString &name, const QString &card);
    /// One text's part of a line: the field, then the characters as U+XXXX or the cut.
    static QString describe(const UnshownText &text);

private:
    QStringList m_lines;
    int m_records = 0;
    int m_missing = 0; // records with uncovered characters
    int m_cut = 0;     // records with a cut text
};

} // namespace tolvane::report
