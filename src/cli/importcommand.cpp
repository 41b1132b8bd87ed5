#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "db/connection.h"
#include "db/groupinsert.h"
#include "db/recordstore.h"
#include "db/tablereads.h"
#include "importrows.h"
#include "io/sheet.h"
#include "progress.h"
#include "terminal.h"

#include <QScopeGuard>
#include <QSet>

#include <functional>

namespace tolvane::cli {

namespace {

// Past this many, problem lines only count: a hostile file cannot flood the terminal.
constexpr qint64 kMaxProblemLines = 100;

const core::FieldDef &field(int index)
{
    return core::enrolFields()[index];
}

/// @brief The lines that list a file's problems and warnings, the first hundred printed, the rest counted.
class ProblemLines
{
public:
    explicit ProblemLines(Progress &progress)
        : m_progress(progress)
    {
    }
    void add(const QString &line)
    {
        if (++m_count <= kMaxProblemLines)
            m_progress.note(line);
    }
    /// Prints how many lines were held back, if any.
    void finish()
    {
        if (m_count > kMaxProblemLines)
            printLine(Stream::Error, QStringLiteral("and %1 more").arg(m_count - kMaxProblemLines));
    }

private:
    Progress &m_progress;
    qint64 m_count = 0;
};

io::ReadOptions readOptions(const ImportRequest &request)
{
    io::ReadOptions options;
    options.encoding = request.encoding;
    options.maxRows = request.maxRows;
    options.checkInterrupt = stopIfInterrupted;
    return options;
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

/// What walkFile tells about each data row: the row, what its checks found, and its values.
using RowVisitor = std::function<void(const io::SheetRow &, const RowOutcome &, const QVariantList &)>;

/// @brief What one walk over the file learnt besides its rows.
struct WalkResult
{
    QString headingProblems; ///< the line that lists the heading's problems; with any, no row was visited
    QStringList notices;     ///< the encoding read, columns left out, numbers normalised
    QList<int> fields;       ///< the fields the file's columns fill
};

/// Reads the file of @p request from the start and checks each row that is not blank, telling
/// @p visit the outcome.
WalkResult walkFile(const ImportRequest &request, db::RecordStore &store, const RowVisitor &visit)
{
    WalkResult result;
    RowChecker checker(request.file, db::storedIdCards(store), {request.skipExisting, request.strict, request.ignoreUnknown});
    auto reader = io::openSheetReader(request.file, readOptions(request));
    const io::SheetRow heading = headingRow(*reader, request.file);
    if (const QString encoding = reader->encodingName(); !encoding.isEmpty())
        result.notices << QStringLiteral("read as %1").arg(encoding);
    if (const QStringList problems = checker.readHeading(heading.cells); !problems.isEmpty()) {
        result.headingProblems = problemLine(heading.line, problems);
        return result;
    }
    result.notices << checker.notices();
    result.fields = checker.fields();
    io::SheetRow row;
    QVariantList values;
    while (reader->next(row)) {
        stopIfInterrupted();
        if (RowChecker::isBlank(row.cells))
            continue;
        visit(row, checker.check(row, values), values);
    }
    if (checker.normalisedCount() > 0)
        result.notices << QStringLiteral("%1 identity-card numbers were normalised").arg(checker.normalisedCount());
    return result;
}

} // namespace

int importRecords(const ImportRequest &request)
{
    io::sheetFormat(request.file);
    db::Connection connection;
    openConnection(connection, request.server);
    db::RecordStore &store = connection.store();

    // First pass: every row is checked; nothing is written.
    qint64 rows = 0;
    qint64 bad = 0;
    qint64 skipped = 0;
    Progress progress(QStringLiteral("check"), 0);
    ProblemLines lines(progress);
    const WalkResult walked = walkFile(request, store, [&](const io::SheetRow &row, const RowOutcome &outcome, const QVariantList &) {
        ++rows;
        if (!outcome.problems.isEmpty()) {
            ++bad;
            lines.add(problemLine(row.line, outcome.problems));
        } else if (outcome.skip) {
            ++skipped;
        }
        for (const QString &warning : outcome.warnings)
            lines.add(QStringLiteral("line %1: warning: %2").arg(row.line).arg(warning));
        progress.update(rows);
    });
    for (const QString &notice : walked.notices)
        printLine(Stream::Error, notice);
    if (!walked.headingProblems.isEmpty()) {
        printLine(Stream::Error, walked.headingProblems);
        if (walked.headingProblems.contains(QStringLiteral("unknown column")))
            printLine(Stream::Error, QStringLiteral("Accepted headings: %1; --ignore-unknown leaves other columns out")
                                         .arg(RowChecker::acceptedHeadings()));
        printLine(Stream::Error, QStringLiteral("%1: the heading is wrong; nothing was imported").arg(request.file));
        return 1;
    }
    progress.finish();
    lines.finish();
    const QList<int> &fields = walked.fields;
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
    QStringList columns;
    for (int index : fields)
        columns << QString::fromLatin1(field(index).name);

    store.begin();
    auto rollback = qScopeGuard([&store] { store.rollback(); });
    // On a server the rows go a group a statement: one per row would wait a round trip each.
    db::GroupInsert insert(&connection, columns, [](qint64 line, const QString &reason) {
        return QStringLiteral("line %1: %2; nothing was imported").arg(line).arg(reason);
    });

    Progress writing(QStringLiteral("import"), rows - skipped);
    qint64 written = 0;
    const WalkResult again = walkFile(request, store, [&](const io::SheetRow &row, const RowOutcome &outcome,
                                                       const QVariantList &values) {
        if (!outcome.problems.isEmpty())
            throw Error(QStringLiteral("%1 changed while it was imported: %2; nothing was imported")
                            .arg(request.file, problemLine(row.line, outcome.problems)));
        if (outcome.skip)
            return;
        insert.add(values, row.line);
        writing.update(++written);
    });
    if (!again.headingProblems.isEmpty() || again.fields != fields)
        throw Error(QStringLiteral("%1 changed while it was imported; nothing was imported").arg(request.file));
    insert.flush();
    stopIfInterrupted();
    try {
        store.commit();
    } catch (const Error &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            throw Error(db::GroupInsert::lostConnectionMessage(), ErrorKind::ConnectionLost);
        throw Error(QStringLiteral("The import could not be committed; nothing was imported"));
    }
    rollback.dismiss();
    writing.finish();
    printLine(Stream::Output, QStringLiteral("Imported %1 records from %2 (%3 already in the table were skipped)")
                                  .arg(written)
                                  .arg(request.file)
                                  .arg(skipped));
    return 0;
}

} // namespace tolvane::cli
