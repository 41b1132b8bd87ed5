#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/textwidth.h"
#include "db/rowstatements.h"
#include "io/sheet.h"
#include "photo/bmp.h"
#include "progress.h"
#include "tableshape.h"
#include "terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>

#include <functional>
#include <limits>

namespace tolvane::cli {

namespace {

// A photo is a small portrait; a file far larger is a mistake, not a photo.
constexpr qint64 kMaxPhotoBytes = 16 * 1024 * 1024;
constexpr int kIgnored = -1; // the key column: new rows get new keys
constexpr int kUnnamed = -2; // a column without a heading

const core::FieldDef &field(int index)
{
    return core::enrolFields()[index];
}

/// @brief The columns of the file as its heading row names them, and the checks of each data row.
class RowChecker
{
public:
    RowChecker(const QString &file, QSet<QString> existing, bool skipExisting)
        : m_base(QFileInfo(file).absoluteDir())
        , m_existing(std::move(existing))
        , m_skipExisting(skipExisting)
    {
    }

    /// Reads the heading; the problems it has, or none.
    QStringList readHeading(const QStringList &cells)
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
            const int index = core::fieldIndexByHeading(heading);
            if (index < 0) {
                problems << QStringLiteral("unknown column \"%1\"").arg(heading);
                m_columnField << kUnnamed;
            } else if (seen.contains(index)) {
                problems << QStringLiteral("column \"%1\" appears twice").arg(heading);
                m_columnField << kUnnamed;
            } else {
                seen.insert(index);
                m_columnField << index;
                m_fields << index;
            }
        }
        if (m_fields.isEmpty() && problems.isEmpty())
            problems << QStringLiteral("no column names a field");
        return problems;
    }

    /// The fields the file fills, in the order of its columns: the columns of the insert.
    const QList<int> &fields() const { return m_fields; }

    static bool isBlank(const QStringList &cells)
    {
        return std::all_of(cells.begin(), cells.end(), [](const QString &c) { return c.isEmpty(); });
    }

    /// Checks one data row; @p values gets one value per field(). Problems are returned; a row
    /// whose number is in the table, with skipping asked for, sets @p skip instead.
    QStringList check(const io::SheetRow &row, QVariantList &values, bool &skip)
    {
        QStringList problems;
        values.clear();
        skip = false;
        QHash<int, QVariant> byField;
        for (qsizetype c = 0; c < row.cells.size(); ++c) {
            const QString &cell = row.cells[c];
            const int index = c < m_columnField.size() ? m_columnField[c] : kUnnamed;
            if (index == kIgnored)
                continue;
            if (index == kUnnamed) {
                if (!cell.isEmpty())
                    problems << QStringLiteral("a value in column %1, which has no field name").arg(c + 1);
                continue;
            }
            byField.insert(index, value(index, cell, problems));
        }
        for (int index : m_fields)
            values << byField.value(index, emptyValue(index));

        const int idField = core::fieldIndex(u"IDCard");
        const QString number = byField.value(idField).toString();
        if (!number.isEmpty()) {
            if (const auto earlier = m_seen.constFind(number); earlier != m_seen.cend())
                problems << QStringLiteral("IDCard %1 is also on line %2").arg(number).arg(*earlier);
            else
                m_seen.insert(number, row.line);
            if (m_existing.contains(number)) {
                if (m_skipExisting)
                    skip = true;
                else
                    problems << QStringLiteral("IDCard %1 is already in the table").arg(number);
            }
        }
        return problems;
    }

private:
    static QVariant emptyValue(int index)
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

    QVariant value(int index, const QString &cell, QStringList &problems) const
    {
        const core::FieldDef &def = field(index);
        const QString name = QString::fromLatin1(def.name);
        if (cell.isEmpty())
            return emptyValue(index);
        switch (def.kind) {
        case core::FieldKind::Text: {
            const int bytes = core::gbByteLength(cell);
            if (bytes > def.width)
                problems << QStringLiteral("%1 \"%2\" takes %3 bytes, the field holds %4").arg(name, cell).arg(bytes).arg(def.width);
            return cell;
        }
        case core::FieldKind::Integer: {
            static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
            bool ok = digits.match(cell).hasMatch();
            const qlonglong number = ok ? cell.toLongLong(&ok) : 0;
            if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
                problems << QStringLiteral("%1 \"%2\" is not a whole number of 32 bits").arg(name, cell);
                return emptyValue(index);
            }
            return int(number);
        }
        case core::FieldKind::Blob:
            return photo(cell, problems);
        }
        return {};
    }

    /// The bytes of the photo file named by @p cell (relative to the file being imported), checked to be a bitmap.
    QVariant photo(const QString &cell, QStringList &problems) const
    {
        const QString path = QDir::isAbsolutePath(cell) ? cell : m_base.filePath(cell);
        QFile file(path);
        const QFileInfo info(path);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
            problems << QStringLiteral("Photo %1 cannot be read").arg(cell);
            return emptyValue(core::fieldIndex(u"Photo"));
        }
        if (file.size() > kMaxPhotoBytes) {
            problems << QStringLiteral("Photo %1 is larger than %2 MiB").arg(cell).arg(kMaxPhotoBytes >> 20);
            return emptyValue(core::fieldIndex(u"Photo"));
        }
        const QByteArray bytes = file.readAll();
        try {
            // Decoded only to refuse anything that is not a bitmap; stored byte for byte.
            (void)photo::readBmp(photo::stripPhotoPrefix(bytes));
        } catch (const Error &) {
            problems << QStringLiteral("Photo %1 is not a valid bitmap").arg(cell);
        }
        return bytes;
    }

    QDir m_base;
    QSet<QString> m_existing;
    bool m_skipExisting;
    QList<int> m_columnField;
    QList<int> m_fields;
    QHash<QString, qint64> m_seen;
};

QSet<QString> existingNumbers(const QSqlDatabase &db)
{
    QSet<QString> numbers;
    QSqlQuery query(db);
    runStreaming(query, {QStringLiteral("select IDCard from EnrollData where IDCard is not null"), {}});
    while (query.next())
        numbers.insert(query.value(0).toString());
    return numbers;
}

/// The heading row: the first row that is not blank. Throws when the file has none.
io::SheetRow headingRow(io::SheetReader &reader, const QString &file)
{
    io::SheetRow row;
    while (reader.next(row)) {
        if (!RowChecker::isBlank(row.cells))
            return row;
    }
    throw Error(QStringLiteral("%1 has no heading row").arg(file));
}

QString problemLine(qint64 line, const QStringList &problems)
{
    return QStringLiteral("line %1: %2").arg(line).arg(problems.join(QStringLiteral("; ")));
}

/// What walkFile tells about each data row: the row, its problems, its values, and whether it is left out.
using RowVisitor = std::function<void(const io::SheetRow &, const QStringList &, const QVariantList &, bool)>;

/// Reads the file of @p request from the start and checks each row that is not blank, telling
/// @p visit the outcome; @p fields gets the fields its columns fill. Returns the line that
/// lists the heading's problems; with any, no row is visited.
QString walkFile(const ImportRequest &request, const QSqlDatabase &db, QList<int> &fields, const RowVisitor &visit)
{
    RowChecker checker(request.file, existingNumbers(db), request.skipExisting);
    io::ReadOptions options;
    options.checkInterrupt = stopIfInterrupted;
    auto reader = io::openSheetReader(request.file, options);
    const io::SheetRow heading = headingRow(*reader, request.file);
    if (const QStringList problems = checker.readHeading(heading.cells); !problems.isEmpty())
        return problemLine(heading.line, problems);
    fields = checker.fields();
    io::SheetRow row;
    QVariantList values;
    bool skip = false;
    while (reader->next(row)) {
        stopIfInterrupted();
        if (RowChecker::isBlank(row.cells))
            continue;
        const QStringList problems = checker.check(row, values, skip);
        visit(row, problems, values, skip);
    }
    return {};
}

} // namespace

int importRecords(const ImportRequest &request)
{
    io::sheetFormat(request.file);
    db::Connection connection;
    openConnection(connection, request.server);
    QSqlDatabase db = connection.database();

    // First pass: every row is checked; nothing is written.
    qint64 rows = 0;
    qint64 bad = 0;
    qint64 skipped = 0;
    QList<int> fields;
    Progress progress(QStringLiteral("check"), 0);
    const QString headingProblems = walkFile(request, db, fields, [&](const io::SheetRow &row, const QStringList &problems,
                                                                         const QVariantList &, bool skip) {
        ++rows;
        if (!problems.isEmpty()) {
            ++bad;
            progress.note(problemLine(row.line, problems));
        } else if (skip) {
            ++skipped;
        }
        progress.update(rows);
    });
    if (!headingProblems.isEmpty()) {
        printLine(Stream::Error, headingProblems);
        printLine(Stream::Error, QStringLiteral("%1: the heading is wrong; nothing was imported").arg(request.file));
        return 1;
    }
    progress.finish();
    if (bad > 0) {
        printLine(Stream::Error,
                  QStringLiteral("%1: %2 of %3 rows have errors; nothing was imported").arg(request.file).arg(bad).arg(rows));
        return 1;
    }
    if (request.dryRun) {
        printLine(Stream::Output, QStringLiteral("%1: %2 rows are fit to import (%3 already in the table); nothing was written")
                                      .arg(request.file)
                                      .arg(rows - skipped)
                                      .arg(skipped));
        return 0;
    }

    // Second pass: the same rows, checked again as they are written, in one transaction.
    QList<db::ColumnValue> columns;
    for (int index : fields)
        columns << db::ColumnValue{QString::fromLatin1(field(index).name), QVariant()};
    const db::BoundStatement insert = db::buildInsert(connection.kind(), QString::fromLatin1(core::kEnrolTable), columns, QString());

    if (!db.transaction())
        throw Error(QStringLiteral("The import could not begin its transaction"));
    auto rollback = qScopeGuard([&db] { db.rollback(); });
    QSqlQuery query(db);
    if (!query.prepare(insert.sql))
        throw Error(errorText(query));

    Progress writing(QStringLiteral("import"), rows - skipped);
    qint64 written = 0;
    QList<int> again;
    const QString changedHeading = walkFile(request, db, again, [&](const io::SheetRow &row, const QStringList &problems,
                                                                    const QVariantList &values, bool skip) {
        if (!problems.isEmpty() || again != fields)
            throw Error(QStringLiteral("%1 changed while it was imported: %2; nothing was imported")
                            .arg(request.file, problemLine(row.line, problems)));
        if (skip)
            return;
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), values[i]);
        if (!query.exec())
            throw Error(QStringLiteral("line %1: %2; nothing was imported").arg(row.line).arg(errorText(query)));
        writing.update(++written);
    });
    if (!changedHeading.isEmpty())
        throw Error(QStringLiteral("%1 changed while it was imported; nothing was imported").arg(request.file));
    stopIfInterrupted();
    if (!db.commit())
        throw Error(QStringLiteral("The import could not be committed; nothing was imported"));
    rollback.dismiss();
    writing.finish();
    printLine(Stream::Output, QStringLiteral("Imported %1 records from %2 (%3 already in the table were skipped)")
                                  .arg(written)
                                  .arg(request.file)
                                  .arg(skipped));
    return 0;
}

} // namespace tolvane::cli
