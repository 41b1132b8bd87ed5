#include "ticketpreview.h"

#include "core/texts.h"
#include "report/pageprinter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPrinter>
#include <QProgressDialog>
#include <QScopeGuard>

#include <memory>

namespace tolvane::widgets {

TicketPreview::TicketPreview(db::Dataset *dataset, QWidget *parent)
    : QWidget(parent)
    , m_report(new report::TicketReport(dataset, this))
{
    setObjectName(QStringLiteral("Form2"));
}

TicketPreview::~TicketPreview() = default;

void TicketPreview::closeWith(QWidget *window)
{
    if (m_owner)
        m_owner->removeEventFilter(this);
    m_owner = window;
    if (window)
        window->installEventFilter(this);
}

bool TicketPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner && event->type() == QEvent::Close && m_preview)
        m_preview->close();
    return QWidget::eventFilter(watched, event);
}

void TicketPreview::preview()
{
    QCoreApplication::processEvents();
    if (m_report->busy())
        return;
    if (m_preview) {
        // A preview is still open: bring it forward instead of stacking a second one.
        m_preview->raise();
        m_preview->activateWindow();
        return;
    }

    const std::unique_ptr<report::TicketPages> pages = m_report->snapshotPages();
    // The same records as the tickets: the dataset is settled already and its cursor stays put.
    const auto rosters = std::make_unique<report::RosterPages>(report::RosterLayout(), m_report->dataset());
    QPrinter printer(QPrinter::HighResolution);
    report::TicketReport::setUpPrinter(printer);
    const auto window = std::make_unique<PrintPreviewWindow>(pages.get(), &printer);
    window->setObjectName(QStringLiteral("QRPreview"));
    window->setWindowModality(Qt::NonModal);
    window->setReportChoice({texts::ticketsReport(), texts::rostersReport()});
    window->setPrintHandler([this](QPrinter *target) {
        if (m_rostersShown)
            printRosters(target);
        else
            printPages(target);
    });
    connect(window.get(), &PrintPreviewWindow::reportChosen, window.get(),
            [this, &window, &pages, &rosters](int index) {
                m_rostersShown = index == 1;
                window->showSource(m_rostersShown ? static_cast<report::PageSource *>(rosters.get()) : pages.get());
            });
    m_preview = window.get();
    m_pages = pages.get();
    m_rostersShown = false;
    const auto closed = qScopeGuard([this] {
        m_preview = nullptr;
        m_pages = nullptr;
    });

    QEventLoop loop;
    connect(window.get(), &PrintPreviewWindow::closed, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    window->showMaximized();
    Q_EMIT previewShown(window.get());
    if (window->isVisible())
        loop.exec();
    window->close();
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
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    return progress;
}

void TicketPreview::printPages(QPrinter *printer)
{
    const std::unique_ptr<QProgressDialog> progress = productionProgress();
    connect(m_report, &report::TicketReport::started, progress.get(), &QProgressDialog::setMaximum);
    connect(m_report, &report::TicketReport::progress, progress.get(), [&progress](int done, int total) {
        progress->setMaximum(total);
        progress->setValue(done);
    });
    connect(progress.get(), &QProgressDialog::canceled, m_report, &report::TicketReport::cancel);
    progress->show();
    m_report->produce(printer);
}

void TicketPreview::printRosters(QPrinter *printer)
{
    const std::unique_ptr<QProgressDialog> progress = productionProgress();
    progress->show();
    // Printing reads the dataset afresh, as the tickets' printing does.
    const std::unique_ptr<report::RosterPages> sheets = m_report->snapshotRosters();
    report::printPages(*sheets, printer, [&progress](int done, int total) {
        progress->setMaximum(total);
        progress->setValue(done); // runs pending events: the windows paint and Cancel is heard
        return !progress->wasCanceled();
    });
}

} // namespace tolvane::widgets
