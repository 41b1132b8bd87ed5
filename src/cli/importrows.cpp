#include "importrows.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/idcard.h"
#include "core/textclean.h"
#include "core/textwidth.h"
#include "io/filenames.h"
#include "photo/bmp.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace tolvane::cli {

namespace {

// A photo is a small portrait (a 120 × 160 capture is 75 KiB); a file far larger is a mistake, and
// every later decode of it (a ticket, a roster, the window) would pay for its size.
constexpr qint64 kMaxPhotoBytes = 4 * 1024 * 1024;
constexpr int kIgnored = -1; // the key, the running number, or an unknown column left out on request
// Unlike an ignored column, whose cells are dropped silently, a value found under this one is a
// problem of its row.
constexpr int kUnnamed = -2; // a column without a heading
constexpr qsizetype kNewCardLength = 18;

const core::FieldDef &field(int index)
{
    return core::enrolFields()[index];
}

QString fieldName(int index)
{
    return QString::fromLatin1(field(index).name);
}

QString quoted(const QString &value)
{
    return u'"' + core::echoValue(value) + u'"';
}

// The value that stands for an empty cell, a column the row is too short to reach, or most refused
// cells. Integers and blobs get a null that still carries its type.
QVariant emptyValue(int index)
{
    switch (field(index).kind) {
    case core::FieldKind::Text:
        return QStringLiteral(""); // an empty cell is empty text (not a null string, which binds as NULL)
    case core::FieldKind::Integer:
        return QVariant(QMetaType::fromType<int>());
    case core::FieldKind::Blob:
        return QVariant(QMetaType::fromType<QByteArray>());
    }
    return {};
}

/// Fields that hold a number typed as text, where blanks and marks are never part of the value.
bool isNumberText(int index)
{
    static const int card = core::fieldIndex(u"IDCard");
    static const int exam = core::fieldIndex(u"ExamNumber");
    static const int phone = core::fieldIndex(u"Phone");
    return index == card || index == exam || index == phone;
}

/// Whether a cell of @p kind can stand in field @p index as the text it shows.
bool takesCellKind(int index, io::CellKind kind)
{
    if (kind == io::CellKind::Text)
        return true;
    static const int card = core::fieldIndex(u"IDCard");
    static const int exam = core::fieldIndex(u"ExamNumber");
    if (index == card)
        return false;
    if (index == exam)
        return kind == io::CellKind::PaddedNumber;
    return true;
}

QString numberCellProblem(int index, const QString &cell, io::CellKind kind)
{
    if (kind == io::CellKind::LongNumber)
        return QStringLiteral("%1 %2 is a number cell of more than 15 significant digits, which a spreadsheet cannot "
                              "keep; format the column as text in the source file and type the numbers again")
            .arg(fieldName(index), quoted(cell));
    if (kind == io::CellKind::OddNumber)
        return QStringLiteral("%1 %2 is a number cell in a format this program does not write out; format the column "
                              "as text in the source file, or give it the format General")
            .arg(fieldName(index), quoted(cell));
    const QString what = kind == io::CellKind::Date ? QStringLiteral("a date cell") : QStringLiteral("a number cell");
    const QString lost = fieldName(index) == u"IDCard" ? QStringLiteral("which keeps only 15 digits")
                                                       : QStringLiteral("which drops leading zeros");
    return QStringLiteral("%1 %2 is %3, %4; format the column as text in the source file and type the numbers again")
        .arg(fieldName(index), quoted(cell), what, lost);
}

} // namespace

// Reports only the first offending character, padded to four hex digits: a bell, 7, is shown as
// U+0007. Tab, carriage return and line feed pass.
QString controlCharacterProblem(const QString &name, const QString &cell)
{
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n')
            return QStringLiteral("%1 %2 holds the control character U+%3; remove it from the source file")
                .arg(name, quoted(cell), QString::number(u, 16).toUpper().rightJustified(4, u'0'));
    }
    return {};
}

RowChecker::RowChecker(const QString &file, const QSet<QString> &existing, RowRules rules)
    : m_base(QFileInfo(file).absoluteDir())
    , m_rules(rules)
{
    // The table's numbers are compared in the form the import stores.
    m_existing.reserve(existing.size());
    for (const QString &number : existing)
        m_existing.insert(core::normaliseIdCard(core::cleanNumberText(number).text));
}

QStringList RowChecker::artefactNotices() const
{
    QStringList lines;
    for (int i = 0; i < core::kFieldCount; ++i) {
        if (!m_artefacts[i].isEmpty())
            lines << m_artefacts[i].notice(fieldName(i));
    }
    return lines;
}

int RowChecker::columnField(qsizetype column) const
{
    return column < m_columnField.size() ? m_columnField[column] : kUnnamed;
}

bool RowChecker::isRecord(const io::SheetRow &row) const
{
    for (qsizetype c = 0; c < row.cells.size(); ++c) {
        if (columnField(c) >= 0 && !row.cells[c].isEmpty())
            return true;
    }
    return false;
}

RowChecker::HeadingScore RowChecker::scoreHeading(const QStringList &cells, bool ignoreUnknown)
{
    HeadingScore score;
    bool unknown = false;
    bool name = false;
    const int nameField = core::fieldIndex(u"Name");
    for (const QString &cell : cells) {
        const QString heading = cell.trimmed();
        if (heading.isEmpty())
            continue;
        const int index = core::fieldIndexByHeading(heading);
        if (index >= 0 || core::isIgnoredHeading(heading)
            || heading.compare(QLatin1StringView(core::kKeyColumn), Qt::CaseInsensitive) == 0) {
            ++score.known;
            name = name || index == nameField;
        } else {
            unknown = true;
        }
    }
    score.qualifies = name && (!unknown || ignoreUnknown);
    return score;
}

// A row without cells counts as blank too, but one holding a single space does not.
bool RowChecker::isBlank(const QStringList &cells)
{
    return std::all_of(cells.begin(), cells.end(), [](const QString &c) { return c.isEmpty(); });
}

QString RowChecker::acceptedHeadings()
{
    QStringList parts;
    for (int i = 0; i < core::kFieldCount; ++i)
        parts << core::fieldHeadings(i).join(u'/');
    return parts.join(QStringLiteral(", "));
}

// Adds exactly one entry to m_columnField for each heading cell, whatever the outcome, because
// check() looks fields up by column position. m_fields holds just the accepted fields, in file
// order.
QStringList RowChecker::readHeading(const QStringList &cells)
{
    QStringList problems;
    QSet<int> seen;
    for (const QString &cell : cells) {
        const QString heading = cell.trimmed();
        if (heading.isEmpty()) {
            m_columnField << kUnnamed;
            continue;
        }
        if (heading.compare(QLatin1StringView(core::kKeyColumn), Qt::CaseInsensitive) == 0) {
            m_columnField << kIgnored;
            continue;
        }
        if (core::isIgnoredHeading(heading)) {
            m_columnField << kIgnored;
            m_notices << QStringLiteral("column %1 holds running numbers; it was left out").arg(quoted(heading));
            continue;
        }
        const int index = core::fieldIndexByHeading(heading);
        if (index < 0) {
            // Either mark keeps the positions aligned; without ignoreUnknown the problem added
            // below makes the caller stop before the rows.
            m_columnField << (m_rules.ignoreUnknown ? kIgnored : kUnnamed);
            if (m_rules.ignoreUnknown)
                m_notices << QStringLiteral("column %1 names no field; it was left out").arg(quoted(heading));
            else
                problems << QStringLiteral("unknown column %1").arg(quoted(heading));
        } else if (seen.contains(index)) {
            // Compared by field, not by spelling, so two different headings of the same field also
            // collide.
            problems << QStringLiteral("column %1 appears twice").arg(quoted(heading));
            m_columnField << kUnnamed;
        } else {
            seen.insert(index);
            m_columnField << index;
            m_fields << index;
        }
    }
    // Reached when the columns are all blank or ignored; kept quiet if another problem already
    // explains the missing fields.
    if (m_fields.isEmpty() && problems.isEmpty())
        problems << QStringLiteral("no column names a field");
    return problems;
}

RowOutcome RowChecker::check(const io::SheetRow &row, QVariantList &values)
{
    RowOutcome outcome;
    values.clear();
    QHash<int, QVariant> byField;
    const int idField = core::fieldIndex(u"IDCard");
    for (qsizetype c = 0; c < row.cells.size(); ++c) {
        const QString &cell = row.cells[c];
        const int index = c < m_columnField.size() ? m_columnField[c] : kUnnamed;
        if (index == kIgnored)
            continue;
        if (index == kUnnamed) {
            if (!cell.isEmpty())
                outcome.problems << QStringLiteral("a value in column %1, which has no field name").arg(c + 1);
            continue;
        }
        if (const QString control = controlCharacterProblem(fieldName(index), cell); !control.isEmpty()) {
            outcome.problems << control;
            byField.insert(index, emptyValue(index));
            continue;
        }
        const io::CellKind kind = row.kind(c);
        const bool textField = field(index).kind == core::FieldKind::Text;
        if (!cell.isEmpty() && textField && !takesCellKind(index, kind)) {
            outcome.problems << numberCellProblem(index, cell, kind);
            byField.insert(index, emptyValue(index));
            continue;
        }
        if (!cell.isEmpty() && (kind == io::CellKind::LongNumber || (textField && kind == io::CellKind::OddNumber))) {
            outcome.problems << numberCellProblem(index, cell, kind);
            byField.insert(index, emptyValue(index));
            continue;
        }
        QString taken = cell;
        if (textField) {
            // Artefacts of spreadsheets and copies go, counted for the notice; nothing else changes.
            const core::CleanedText cleaned = isNumberText(index) ? core::cleanNumberText(cell) : core::cleanFieldText(cell);
            if (cleaned.changed()) {
                m_artefacts[index].add(cleaned);
                taken = cleaned.text;
            }
        }
        if (index == idField) {
            const QString number = core::normaliseIdCard(taken);
            if (core::hasNumberForm(number)) {
                outcome.problems << QStringLiteral("IDCard %1 is written as a number and has lost digits; format the "
                                                   "column as text in the source file and type the numbers again")
                                        .arg(quoted(cell));
                byField.insert(index, emptyValue(index));
                continue;
            }
            if (number != cell)
                ++m_normalised;
            byField.insert(index, value(index, number, outcome.problems));
            continue;
        }
        byField.insert(index, value(index, taken, outcome.problems));
    }
    for (int index : m_fields)
        values << byField.value(index, emptyValue(index));

    const QString number = byField.value(idField).toString();
    if (!number.isEmpty())
        checkIdCard(number, row.line, outcome);
    return outcome;
}

void RowChecker::checkIdCard(const QString &number, qint64 line, RowOutcome &outcome)
{
    if (const auto earlier = m_seen.constFind(number); earlier != m_seen.cend())
        outcome.problems << QStringLiteral("IDCard %1 is also on line %2").arg(core::echoValue(number)).arg(*earlier);
    else
        m_seen.insert(number, line);
    // Skipping does not clear problems found elsewhere in the row, and the caller looks at
    // problems before it looks at skip.
    if (m_existing.contains(number)) {
        if (m_rules.skipExisting)
            outcome.skip = true;
        else
            outcome.problems << QStringLiteral("IDCard %1 is already in the table").arg(core::echoValue(number));
    }
    // A real card can carry a number that fails its check; only --strict refuses it.
    if (number.size() != kNewCardLength)
        return;
    // Only numbers of 18 characters get here; those of other lengths are neither refused nor
    // warned about by this method.
    const QList<core::IdCardIssue> issues = core::checkIdCard(number);
    QString doubt;
    if (issues.contains(core::IdCardIssue::Malformed))
        doubt = QStringLiteral("IDCard %1 is not 17 digits and a digit or X").arg(quoted(number));
    else if (issues.contains(core::IdCardIssue::CheckCharacter))
        doubt = QStringLiteral("IDCard %1 fails its check character (it should end in %2)")
                    .arg(quoted(number), core::idCardCheckCharacter(QStringView(number).first(kNewCardLength - 1)));
    if (doubt.isEmpty())
        return;
    if (m_rules.strict)
        outcome.problems << doubt;
    else
        outcome.warnings << doubt;
}

QVariant RowChecker::value(int index, const QString &cell, QStringList &problems) const
{
    const core::FieldDef &def = field(index);
    const QString name = fieldName(index);
    if (cell.isEmpty())
        return emptyValue(index);
    switch (def.kind) {
    case core::FieldKind::Text: {
        const int bytes = core::gbByteLength(cell);
        // The width is a limit in bytes, not characters; text that fills it exactly passes.
        if (bytes > def.width)
            problems << QStringLiteral("%1 %2 takes %3 bytes, the field holds %4").arg(name, quoted(cell)).arg(bytes).arg(def.width);
        return cell;
    }
    case core::FieldKind::Integer: {
        bool ok = !cell.isEmpty();
        // Allows ASCII digits with one leading sign, so "+5" passes while "+", "5.0" and " 5" are
        // refused.
        for (qsizetype i = 0; ok && i < cell.size(); ++i)
            ok = (cell[i] >= u'0' && cell[i] <= u'9') || (i == 0 && cell.size() > 1 && (cell[i] == u'+' || cell[i] == u'-'));
        const qlonglong number = ok ? cell.toLongLong(&ok) : 0;
        // A number too long even for 64 bits clears ok in toLongLong, so it ends here as well.
        if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            problems << QStringLiteral("%1 %2 is not a whole number of 32 bits").arg(name, quoted(cell));
            return emptyValue(index);
        }
        return int(number);
    }
    case core::FieldKind::Blob:
        return photo(cell, problems);
    }
    return {};
}

QVariant RowChecker::photo(const QString &cell, QStringList &problems) const
{
    const QString path = QDir::isAbsolutePath(cell) ? cell : m_base.filePath(cell);
    QFile file;
    const int index = core::fieldIndex(u"Photo");
    if (!io::openForReading(file, path)) {
        problems << QStringLiteral("Photo %1 cannot be read").arg(core::echoValue(cell));
        return emptyValue(index);
    }
    if (file.size() > kMaxPhotoBytes) {
        problems << QStringLiteral("Photo %1 is %2 bytes, over the limit of %3 MiB for a photo")
                        .arg(core::echoValue(cell))
                        .arg(file.size())
                        .arg(kMaxPhotoBytes >> 20);
        return emptyValue(index);
    }
    const QByteArray bytes = file.readAll();
    try {
        // Decoded only to refuse anything that is not a bitmap; stored byte for byte.
        (void)photo::readBmp(photo::stripPhotoPrefix(bytes));
    } catch (const Error &) {
        problems << QStringLiteral("Photo %1 is not a valid bitmap").arg(core::echoValue(cell));
    }
    return bytes;
}

} // namespace tolvane::cli
