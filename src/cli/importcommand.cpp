#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "db/rowwriter.h"
#include "importrows.h"
#include "io/sheet.h"
#include "io/sheetsource.h"
#include "listrows.h"
#include "progress.h"
#include "tableshape.h"
#include "terminal.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>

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

QSet<QString> existingNumbers(const QSqlDatabase &db)
{
    QSet<QString> numbers;
    QSqlQuery query(db);
    runStreaming(query, {QStringLiteral("select IDCard from EnrollData where IDCard is not null"), {}});
    while (query.next())
        numbers.insert(query.value(0).toString());
    return numbers;
}

ListRequest listRequest(const ImportRequest &request)
{
    ListRequest list;
    list.sheet = request.sheet;
    list.ignoreUnknown = request.ignoreUnknown;
    list.maxRows = request.maxRows;
    list.read.encoding = request.encoding;
    list.read.checkInterrupt = stopIfInterrupted;
    return list;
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
    QStringList notices;     ///< the encoding read, the sheet, columns left out, rows skipped, numbers normalised
    QList<int> fields;       ///< the fields the file's columns fill
    qint64 lastLine = 0;     ///< the line of the last record row
};

/// Reads the file of @p request from the start and checks each record row, telling @p visit the outcome.
WalkResult walkFile(const ImportRequest &request, const io::SheetSource &source, const QSqlDatabase &db, const RowVisitor &visit,
                    qint64 lastLine = 0)
{
    WalkResult result;
    RowChecker checker(request.file, existingNumbers(db), {request.skipExisting, request.strict, request.ignoreUnknown});
    result.notices << source.notices();
    ListRequest listing = listRequest(request);
    listing.lastLine = lastLine;
    ListRows list(source, request.file, listing, checker);
    result.notices << list.notices();
    if (!list.headingProblems().isEmpty()) {
        result.headingProblems = list.headingProblems();
        return result;
    }
    result.notices << checker.notices();
    result.fields = checker.fields();
    io::SheetRow row;
    QVariantList values;
    QStringList layout;
    while (list.next(row, layout)) {
        stopIfInterrupted();
        RowOutcome outcome = checker.check(row, values);
        outcome.problems = layout + outcome.problems;
        visit(row, outcome, values);
    }
    result.lastLine = list.lastRecordLine();
    result.notices << list.closingNotices();
    result.notices << checker.artefactNotices();
    if (checker.normalisedCount() > 0)
        result.notices << QStringLiteral("%1 identity-card numbers were normalised").arg(checker.normalisedCount());
    return result;
}

} // namespace

int importRecords(const ImportRequest &request)
{
    io::SheetSource::checkName(request.file);
    const io::SheetSource source(request.file, listRequest(request).read);
    // The second walk stops at the last record the first found; a file changed since is told by its stamp.
    const QFileInfo stamp(request.file);
    const QDateTime modified = stamp.lastModified();
    const qint64 size = stamp.size();
    db::Connection connection;
    openConnection(connection, request.server);
    QSqlDatabase db = connection.database();

    // First pass: every row is checked; nothing is written.
    qint64 rows = 0;
    qint64 bad = 0;
    qint64 skipped = 0;
    Progress progress(QStringLiteral("check"), 0);
    ProblemLines lines(progress);
    const WalkResult walked = walkFile(request, source, db, [&](const io::SheetRow &row, const RowOutcome &outcome, const QVariantList &) {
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
        if (walked.headingProblems.contains(QStringLiteral("unknown column"))
            || walked.headingProblems.contains(QStringLiteral("no column names the field Name")))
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

    if (!db.transaction())
        throw Error(QStringLiteral("The import could not begin its transaction"));
    auto rollback = qScopeGuard([&db] { db.rollback(); });
    // On a server the rows go a group a statement: one per row would wait a round trip each.
    db::GroupInsert insert(&connection, columns, [](qint64 line, const QString &reason) {
        return QStringLiteral("line %1: %2; nothing was imported").arg(line).arg(reason);
    });

    Progress writing(QStringLiteral("import"), rows - skipped);
    qint64 written = 0;
    const WalkResult again = walkFile(request, source, db, [&](const io::SheetRow &row, const RowOutcome &outcome,
                                                       const QVariantList &values) {
        if (!outcome.problems.isEmpty())
            throw Error(QStringLiteral("%1 changed while it was imported: %2; nothing was imported")
                            .arg(request.file, problemLine(row.line, outcome.problems)));
        if (outcome.skip)
            return;
        insert.add(values, row.line);
        writing.update(++written);
    }, qMax<qint64>(walked.lastLine, 1));
    const QFileInfo after(request.file);
    if (!again.headingProblems.isEmpty() || again.fields != fields || after.lastModified() != modified || after.size() != size)
        throw Error(QStringLiteral("%1 changed while it was imported; nothing was imported").arg(request.file));
    insert.flush();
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
