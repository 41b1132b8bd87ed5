#include "commands.h"

#include "core/error.h"
#include "db/dataset.h"
#include "io/pendingfile.h"
#include "progress.h"
#include "report/pageprinter.h"
#include "report/rosterpages.h"
#include "report/ticketreport.h"
#include "terminal.h"

#include <QPrinter>

#include <memory>

namespace tolvane::cli {

namespace {

/// Refuses a target that is not a PDF, connects, and opens @p dataset on the records the filter selects.
void openForPdf(const TableRequest &request, db::Connection &connection, db::Dataset &dataset)
{
    if (!request.file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        throw UsageError(QStringLiteral("%1: the file name must end in .pdf").arg(request.file));
    openConnection(connection, request.server);
    const db::SearchStatement statement = db::buildSearch(request.filter.texts, request.filter.kind);
    dataset.setStatement(statement.sql, statement.params);
    dataset.open();
}

} // namespace

int printTickets(const TableRequest &request)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    openForPdf(request, connection, dataset);

    // The pages go to a file beside the target, which takes its place only when complete.
    io::PendingFile pdf(request.file);

    report::TicketReport report(&dataset);
    std::unique_ptr<Progress> progress;
    int pages = 0;
    int tickets = 0;
    QObject::connect(&report, &report::TicketReport::started, &report, [&progress](int total) {
        progress = std::make_unique<Progress>(QStringLiteral("tickets"), total);
    });
    QObject::connect(&report, &report::TicketReport::progress, &report, [&](int done, int) {
        progress->update(done);
        // The report looks at the dataset after the events it lets run between two records:
        // closed there, it ends its walk, and the pages so far are dropped below.
        if (InterruptGuard::interrupted())
            QMetaObject::invokeMethod(&dataset, &db::Dataset::close, Qt::QueuedConnection);
    });
    QObject::connect(&report, &report::TicketReport::produced, &report, [&](int count, int pageCount) {
        tickets = count;
        pages = pageCount;
    });
    report.renderToPdf(pdf.path());
    stopIfInterrupted(); // an unfinished file is removed with its PendingFile
    if (progress)
        progress->finish();

    pdf.commit();
    printLine(Stream::Output, QStringLiteral("Wrote %1 tickets on %2 pages to %3").arg(tickets).arg(pages).arg(request.file));
    return 0;
}

int printRosters(const TableRequest &request)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    openForPdf(request, connection, dataset);

    io::PendingFile pdf(request.file);
    report::RosterPages pages(report::RosterLayout(), &dataset);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(pages.pageLayout());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf.path());
    Progress progress(QStringLiteral("sign-in pages"), pages.pageCount());
    report::printPages(pages, &printer, [&progress](int done, int) {
        progress.update(done);
        return !InterruptGuard::interrupted();
    });
    stopIfInterrupted(); // the stopped job's file is gone; the PendingFile leaves the target as it was
    progress.finish();

    pdf.commit();
    printLine(Stream::Output, QStringLiteral("Wrote %1 candidates on %2 sign-in pages to %3")
                                  .arg(pages.entryCount())
                                  .arg(pages.pageCount())
                                  .arg(request.file));
    return 0;
}

} // namespace tolvane::cli
