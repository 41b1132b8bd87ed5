#include "ticketpreview.h"

#include "printjobwatch.h"

#include "core/command.h"
#include "core/error.h"
#include "core/texts.h"
#include "report/pageprinter.h"
#include "report/printqueue.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPrinter>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace tolvane::widgets {

namespace {

/// Whether @p printer is a print queue: Qt's CUPS engine would drop its submission's result,
/// so such jobs go through libcups. The dialog's file output stays with Qt's PDF engine.
bool sendsToQueue(const QPrinter *printer)
{
    return printer->outputFormat() == QPrinter::NativeFormat && printer->outputFileName().isEmpty()
        && !printer->printerName().isEmpty();
}

report::PrintJobOptions jobOptions(const QPrinter *printer)
{
    report::PrintJobOptions options;
    options.copies = printer->copyCount();
    options.collate = printer->collateCopies();
    switch (printer->duplex()) {
    case QPrinter::DuplexNone:
        options.sides = QStringLiteral("one-sided");
        break;
    case QPrinter::DuplexLongSide:
        options.sides = QStringLiteral("two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.sides = QStringLiteral("two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto:
        break;
    }
    return options;
}

/// A private folder for the pages on their way to a queue; removed once they are sent.
std::unique_ptr<QTemporaryDir> spoolFolder(const QString &printer)
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        throw Error(QStringLiteral("The pages for the printer %1 could not be written: %2")
                        .arg(printer, folder->errorString()));
    return folder;
}

} // namespace

TicketPreview::TicketPreview(db::Dataset *dataset, QWidget *parent)
    : QWidget(parent)
    , m_report(new report::TicketReport(dataset, this))
{
    setObjectName(QStringLiteral("Form2"));
}

TicketPreview::~TicketPreview() = default;

void TicketPreview::closeWith(QWidget *window)
{
    // One window is watched at a time, so the filter leaves the former one before the new one is
    // stored; passing null just ends the watching.
    if (m_owner)
        m_owner->removeEventFilter(this);
    m_owner = window;
    if (window)
        window->installEventFilter(this);
}

bool TicketPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the watched window closes the preview too, which ends the loop in preview(). The
    // event is still passed on, so the window's own close goes ahead.
    if (watched == m_owner && event->type() == QEvent::Close && m_preview)
        m_preview->close();
    return QWidget::eventFilter(watched, event);
}

void TicketPreview::preview()
{
    // The pending events may themselves start a production or open a preview, so both conditions
    // are tested after them.
    QCoreApplication::processEvents();
    if (m_report->busy())
        return;
    if (m_preview) {
        // A preview is still open: bring it forward instead of stacking a second one.
        m_preview->raise();
        m_preview->activateWindow();
        return;
    }

    // Locals are destroyed in reverse order, so the sources and the printer must be declared
    // before the window that keeps pointers to them.
    const std::unique_ptr<report::TicketPages> pages = m_report->snapshotPages();
    // The same records as the tickets: the dataset is settled already and its cursor stays put.
    const auto rosters = std::make_unique<report::RosterPages>(report::RosterLayout(), m_report->dataset());
    QPrinter printer(QPrinter::HighResolution);
    report::TicketReport::setUpPrinter(printer);
    const auto window = std::make_unique<PrintPreviewWindow>(pages.get(), &printer);
    window->setObjectName(QStringLiteral("QRPreview"));
    window->setWindowModality(Qt::NonModal);
    window->setReportChoice({texts::ticketsReport(), texts::rostersReport()});
    // The flag is read when the handler runs, not when it is set, so the output follows the report
    // shown at that moment.
    window->setPrintHandler([this](QPrinter *target) {
        if (m_rostersShown)
            printRosters(target);
        else
            printPages(target);
    });
    window->setSaveHandler([this](const QString &path) { savePdf(path); });
    auto *format = new QComboBox(window.get());
    format->setObjectName(QStringLiteral("photoFormat"));
    format->setAccessibleName(QStringLiteral("Photo format"));
    format->setToolTip(QStringLiteral("How a saved PDF stores photos: JPEG (small files) or lossless (exact pixels)"));
    format->addItem(QStringLiteral("JPEG"), int(report::PhotoFormat::Jpeg));
    format->addItem(QStringLiteral("Lossless"), int(report::PhotoFormat::Lossless));
    format->setCurrentIndex(format->findData(int(m_photoFormat)));
    // The choice is kept in the member, so it outlasts this window and the next preview starts
    // with it.
    connect(format, &QComboBox::activated, this,
            [this, format](int index) { m_photoFormat = report::PhotoFormat(format->itemData(index).toInt()); });
    window->addToolWidget(format);
    // Index 1 is the second name given to setReportChoice, the rosters. The captured locals
    // outlive the window, and its destruction ends the connection.
    connect(window.get(), &PrintPreviewWindow::reportChosen, window.get(),
            [this, &window, &pages, &rosters](int index) {
                core::runCommand([&] {
                    m_rostersShown = index == 1;
                    window->showSource(m_rostersShown ? static_cast<report::PageSource *>(rosters.get())
                                                      : pages.get());
                });
            });
    m_preview = window.get();
    m_pages = pages.get();
    m_rostersShown = false;
    m_unshown.clear();
    m_checked = 0;
    // Declared after the window, so it runs before the window is destroyed on each way out,
    // exceptions included, and no member keeps a dangling pointer. The timer is declared later
    // still and is gone by then.
    const auto closed = qScopeGuard([this] {
        m_preview = nullptr;
        m_pages = nullptr;
        m_checked = -1;
    });
    // The texts are checked in steps between the window's events, so the first page shows at once.
    QTimer checking;
    // An interval of zero fires whenever the event loop has worked through its pending events.
    checking.setInterval(0);
    connect(&checking, &QTimer::timeout, this, [this, &checking] {
        core::runCommand([&] {
            checkStep();
            if (checkDone())
                checking.stop();
        });
    });
    checking.start();

    QEventLoop loop;
    connect(window.get(), &PrintPreviewWindow::closed, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    window->showMaximized();
    Q_EMIT previewShown(window.get());
    // A receiver of previewShown may already have closed the window. Its closed() signal would
    // then have come before the loop ran, and exec() would wait for a second one.
    if (window->isVisible())
        loop.exec();
    // When the application is quitting, the loop ends with the window still open.
    window->close();
    // An error kept by the view is rethrown only after the loop, so it reaches the caller of
    // preview() instead of passing through Qt's event handling.
    if (const std::exception_ptr error = window->view()->takeError())
        std::rethrow_exception(error);
}

std::unique_ptr<QProgressDialog> TicketPreview::productionProgress()
{
    // Application-modal: while pages are produced the windows keep painting but take no clicks
    // or keys, so nothing moves the dataset under the walk. Cancel is the one way in.
    auto progress = std::make_unique<QProgressDialog>(texts::printing(), texts::cancel(), 0, 0, m_preview);
    progress->setObjectName(QStringLiteral("productionProgress"));
    progress->setWindowTitle(QStringLiteral("Tolvane"));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(0);
    // Reaching the maximum must not reset or hide the dialog, because it blocks input to the other
    // windows until production has returned.
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    return progress;
}

void TicketPreview::produceTickets(const std::function<void()> &produce)
{
    const std::unique_ptr<QProgressDialog> progress = productionProgress();
    // The dialog starts with the range 0 to 0, a busy bar, until a total arrives. It is also the
    // receiver of both report signals, so these connections end with it while m_report lives on.
    connect(m_report, &report::TicketReport::started, progress.get(), &QProgressDialog::setMaximum);
    connect(m_report, &report::TicketReport::progress, progress.get(), [&progress](int done, int total) {
        progress->setMaximum(total);
        progress->setValue(done);
    });
    connect(progress.get(), &QProgressDialog::canceled, m_report, &report::TicketReport::cancel);
    progress->show();
    produce();
}

void TicketPreview::produceSheets(const SheetsProduction &produce)
{
    const std::unique_ptr<QProgressDialog> progress = productionProgress();
    progress->show();
    // The sheets are read from the dataset afresh, as the tickets are.
    const std::unique_ptr<report::RosterPages> sheets = m_report->snapshotRosters();
    produce(*sheets, [&progress](int done, int total) {
        progress->setMaximum(total);
        // The maximum is set first, so the value falls within the range.
        progress->setValue(done); // runs pending events: the windows paint and Cancel is heard
        return !progress->wasCanceled();
    });
}

void TicketPreview::printPages(QPrinter *printer)
{
    if (!sendsToQueue(printer)) {
        produceTickets([this, printer] { m_report->produce(printer); });
        return;
    }
    // A queue that is gone or refuses is told before any page is made.
    const QString queue = printer->printerName();
    report::checkQueue(queue);
    const std::unique_ptr<QTemporaryDir> folder = spoolFolder(queue);
    const QString pdf = folder->filePath(QStringLiteral("tickets.pdf"));
    const report::PageRange range = report::requestedPages(printer);
    int walked = 0;
    const QMetaObject::Connection counting =
        connect(m_report, &report::TicketReport::produced, this, [&walked](int tickets, int) { walked = tickets; });
    const auto uncount = qScopeGuard([&counting] { disconnect(counting); });
    bool written = false;
    produceTickets([&] { written = m_report->writePdf(pdf, range); });
    if (!written)
        return; // cancelled: nothing goes to the queue
    const int perPage = m_report->layout().ticketsPerPage();
    int tickets = 0;
    for (int page = 0; page * perPage < walked; ++page) {
        if (range.contains(page))
            tickets += std::min(perPage, walked - page * perPage);
    }
    sendToQueue(printer, pdf, texts::ticketsJob(tickets));
}

void TicketPreview::printRosters(QPrinter *printer)
{
    if (!sendsToQueue(printer)) {
        produceSheets([printer](report::RosterPages &sheets, const PageDone &pageDone) {
            report::printPages(sheets, printer, pageDone);
        });
        return;
    }
    const QString queue = printer->printerName();
    report::checkQueue(queue);
    const std::unique_ptr<QTemporaryDir> folder = spoolFolder(queue);
    const QString pdf = folder->filePath(QStringLiteral("rosters.pdf"));
    const report::PageRange range = report::requestedPages(printer);
    bool written = false;
    int pages = 0;
    produceSheets([&](report::RosterPages &sheets, const PageDone &pageDone) {
        written = sheets.writePdf(pdf, range, [&](int done, int total) {
            ++pages;
            return pageDone(done, total);
        });
    });
    if (written)
        sendToQueue(printer, pdf, texts::rostersJob(pages));
}

void TicketPreview::sendToQueue(const QPrinter *printer, const QString &pdf, const QString &title)
{
    const report::PrintJob job = report::submitPdf(printer->printerName(), pdf, title, jobOptions(printer));
    auto *watch = new PrintJobWatch(job, m_jobFollowLimit, this);
    connect(watch, &PrintJobWatch::ended, this, [this, watch](const report::JobEnd &end) {
        watch->deleteLater();
        core::runCommand([&] { tellJobEnd(watch->job(), end); });
        Q_EMIT jobFollowed(watch->job().printer, watch->job().id, int(end.kind));
    });
}

void TicketPreview::tellJobEnd(const report::PrintJob &job, const report::JobEnd &end)
{
    const QString reason = end.reason.isEmpty() ? QStringLiteral("the print system gave no reason") : end.reason;
    switch (end.kind) {
    case report::JobEnd::Printed:
        return;
    case report::JobEnd::Stopped:
        Q_EMIT notice(texts::queueStopped(job.printer));
        return;
    case report::JobEnd::Waiting:
        // Still on its way after the time allowed: a busy queue, not a failure.
        if (m_preview)
            m_preview->setStatusText(QStringLiteral("Job %1 is still waiting in the queue of the printer %2")
                                         .arg(job.id)
                                         .arg(job.printer));
        return;
    case report::JobEnd::Refused:
        throw Error(QStringLiteral("The printer %1 did not print job %2: %3").arg(job.printer).arg(job.id).arg(reason));
    case report::JobEnd::Held:
        throw Error(QStringLiteral("The printer %1 holds job %2: %3").arg(job.printer).arg(job.id).arg(reason));
    case report::JobEnd::Unfollowed:
        throw Error(QStringLiteral("The printer %1 could not be asked whether job %2 printed: %3")
                        .arg(job.printer)
                        .arg(job.id)
                        .arg(reason));
    }
}

void TicketPreview::savePdf(const QString &path)
{
    if (m_rostersShown) {
        produceSheets([this, &path](report::RosterPages &sheets, const PageDone &pageDone) {
            // Set just before writing, so the format currently chosen in the window applies.
            sheets.setPhotoFormat(m_photoFormat);
            sheets.writePdf(path, {}, pageDone);
        });
        return;
    }
    produceTickets([this, &path] {
        m_report->setPhotoFormat(m_photoFormat);
        m_report->writePdf(path);
    });
}

void TicketPreview::checkStep()
{
    // Enough tickets a step to finish 10,000 in a few seconds, few enough to keep the window smooth.
    constexpr int kTicketsPerStep = 100;
    if (!m_pages || !m_preview || checkDone())
        return;
    // With 250 tickets the steps cover 0 to 99, 100 to 199 and 200 to 249; the end is exclusive
    // and becomes the next start.
    const int end = std::min(m_checked + kTicketsPerStep, m_pages->ticketCount());
    m_pages->checkTexts(m_checked, end, m_unshown);
    m_checked = end;
    if (m_unshown.isEmpty())
        return;
    // m_unshown gathers the findings of all steps so far, so the status text is rebuilt from the
    // whole list each time.
    QStringList lines = m_unshown.lines();
    const QString summary = m_unshown.summary(QStringLiteral("tickets"));
    // The status bar shows the records in a line; its tooltip lists them one a line.
    constexpr qsizetype kListed = 40;
    // With 43 lines, 40 are kept and "… and 3 more" is added; with 40 or fewer the list stays
    // whole.
    const qsizetype more = lines.size() - kListed;
    if (more > 0) {
        lines = lines.first(kListed);
        lines << QStringLiteral("… and %1 more").arg(more);
    }
    m_preview->setStatusText(summary + QStringLiteral(" — ") + lines.join(QStringLiteral(" | ")),
                             lines.join(u'\n'));
}

} // namespace tolvane::widgets
