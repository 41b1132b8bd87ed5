#include "ticketpreview.h"

#include "core/texts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

#include <utility>

namespace tolvane::widgets {

namespace {

/// Whether @p printer is recording pages for the preview rather than printing them: the
/// preview records through a picture engine in place of the printer's own.
bool isRecordingPreview(QPrinter *printer)
{
    const QPaintEngine *engine = printer->paintEngine();
    return engine && engine->type() == QPaintEngine::Picture;
}

} // namespace

TicketPreview::TicketPreview(db::Dataset *dataset, QWidget *parent)
    : QWidget(parent)
    , m_report(new report::TicketReport(dataset, this))
{
    setObjectName(QStringLiteral("Form2"));
}

TicketPreview::~TicketPreview() = default;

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

    QPrinter printer(QPrinter::HighResolution);
    report::TicketReport::setUpPrinter(printer);
    const auto window = std::make_unique<QPrintPreviewDialog>(&printer);
    window->setObjectName(QStringLiteral("QRPreview"));
    window->setWindowModality(Qt::NonModal);
    m_preview = window.get();
    m_error = nullptr;
    connect(window.get(), &QPrintPreviewDialog::paintRequested, this, &TicketPreview::producePages);

    QEventLoop loop;
    connect(window.get(), &QDialog::finished, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);

    m_previewCancelled = false;
    window->showMaximized(); // produces the pages for the preview
    if (!m_error && !m_previewCancelled) {
        Q_EMIT previewShown(window.get());
        if (window->isVisible())
            loop.exec();
    }
    window->close();
    m_preview = nullptr;
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

void TicketPreview::producePages(QPrinter *printer)
{
    const bool recording = isRecordingPreview(printer);
    // Application-modal: while pages are produced the windows keep painting but take no clicks
    // or keys, so nothing moves the dataset under the walk. Cancel is the one way in.
    QProgressDialog progress(recording ? texts::preparingPreview() : texts::printing(), texts::cancel(), 0, 0,
                             m_preview);
    progress.setObjectName(QStringLiteral("productionProgress"));
    progress.setWindowTitle(QStringLiteral("Tolvane"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    connect(m_report, &report::TicketReport::started, &progress, &QProgressDialog::setMaximum);
    connect(m_report, &report::TicketReport::progress, &progress, [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
    });
    connect(&progress, &QProgressDialog::canceled, m_report, &report::TicketReport::cancel);
    progress.show();
    // This runs inside Qt's preview or print call: an error is carried out of it and raised in preview().
    try {
        m_report->produce(printer);
    } catch (...) {
        if (!m_error)
            m_error = std::current_exception();
    }
    if (recording && m_report->wasCancelled())
        m_previewCancelled = true;
}

} // namespace tolvane::widgets
