#include "commands.h"

#include "core/error.h"
#include "db/dataset.h"
#include "io/pendingfile.h"
#include "progress.h"
#include "report/rosterpages.h"
#include "report/ticketreport.h"
#include "terminal.h"

#include <memory>

namespace tolvane::cli {

namespace {

/// Refuses a target that is not a PDF, connects, and opens @p dataset on the records the filter selects.
void openForPdf(const TableRequest &request, db::Connection &connection, db::Dataset &dataset)
{
    if (!request.file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        throw UsageError(QStringLiteral("%1: the file name must end in .pdf").arg(request.file));
    openConnection(connection, request.server);
    openFiltered(dataset, request.filter);
}

/// Lists on stderr what the texts of a written file could not show, one line a record, and a summary.
void reportUnshown(const report::UnshownTexts &unshown, const QString &noun)
{
    if (unshown.isEmpty())
        return;
    for (const QString &line : unshown.lines())
        printLine(Stream::Error, line);
    printLine(Stream::Error, unshown.summary(noun));
}

/// Writes the tickets of the open @p dataset.
int writeTickets(const TableRequest &request, db::Dataset &dataset)
{
    // The pages go to a file beside the target, which takes its place only when complete.
    io::PendingFile pdf(request.file);

    report::TicketReport report(&dataset);
    report.setPhotoFormat(request.photoFormat);
    std::unique_ptr<Progress> progress;
    int pages = 0;
    int tickets = 0;
    QObject::connect(&report, &report::TicketReport::started, &report, [&progress](int total) {
        progress = std::make_unique<Progress>(QStringLiteral("tickets"), total);
    });
    QObject::connect(&report, &report::TicketReport::progress, &report, [&](int done, int) {
        progress->update(done);
        // The report looks for a cancel after the events it lets run between two records; it
        // stops there and leaves no file.
        if (InterruptGuard::interrupted())
            report.cancel();
    });
    QObject::connect(&report, &report::TicketReport::produced, &report, [&](int count, int pageCount) {
        tickets = count;
        pages = pageCount;
    });
    report.writePdf(pdf.path());
    stopIfInterrupted(); // an unfinished file is removed with its PendingFile
    if (progress)
        progress->finish();

    pdf.commit();
    printLine(Stream::Output, QStringLiteral("Wrote %1 tickets on %2 pages to %3").arg(tickets).arg(pages).arg(request.file));
    reportUnshown(report.unshown(), QStringLiteral("tickets"));
    return 0;
}

/// Writes the sign-in sheets of the open @p dataset.
int writeRosters(const TableRequest &request, db::Dataset &dataset)
{
    io::PendingFile pdf(request.file);
    report::RosterPages pages(report::RosterLayout(), &dataset);
    pages.setPhotoFormat(request.photoFormat);
    Progress progress(QStringLiteral("sign-in pages"), pages.pageCount());
    pages.writePdf(pdf.path(), {}, [&progress](int done, int) {
        progress.update(done);
        return !InterruptGuard::interrupted();
    });
    stopIfInterrupted(); // the stopped file is gone; the PendingFile leaves the target as it was
    progress.finish();

    pdf.commit();
    printLine(Stream::Output, QStringLiteral("Wrote %1 candidates on %2 sign-in pages to %3")
                                  .arg(pages.entryCount())
                                  .arg(pages.pageCount())
                                  .arg(request.file));
    reportUnshown(pages.unshown(), QStringLiteral("sign-in entries"));
    return 0;
}

/// Connects, opens the records the filter selects and writes them with @p write.
int writePdf(const TableRequest &request, int (*write)(const TableRequest &, db::Dataset &))
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    openForPdf(request, connection, dataset);
    return writingFrom(connection, request.file, [&] { return write(request, dataset); });
}

} // namespace

int printTickets(const TableRequest &request)
{
    return writePdf(request, writeTickets);
}

int printRosters(const TableRequest &request)
{
    return writePdf(request, writeRosters);
}

} // namespace tolvane::cli
