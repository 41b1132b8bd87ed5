#include "commands.h"

#include "core/error.h"
#include "db/dataset.h"
#include "io/pendingfile.h"
#include "progress.h"
#include "report/ticketreport.h"
#include "terminal.h"

#include <memory>

namespace tolvane::cli {

int printTickets(const TableRequest &request)
{
    if (!request.file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        throw UsageError(QStringLiteral("%1: the file name must end in .pdf").arg(request.file));
    db::Connection connection;
    openConnection(connection, request.server);
    db::Dataset dataset(&connection);
    const db::SearchStatement statement = db::buildSearch(request.filter.texts, request.filter.kind);
    dataset.setStatement(statement.sql, statement.params);
    dataset.open();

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

} // namespace tolvane::cli
