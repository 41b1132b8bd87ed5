#include "ticketreport.h"

#include "db/dataset.h"
#include "core/error.h"
#include "pageprinter.h"
#include "paintingthread.h"
#include "pdfdocument.h"
#include "pdfwriting.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPaintEngine>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <deque>
#include <future>
#include <memory>

namespace tolvane::report {

namespace {

constexpr double kMetresPerInch = 0.0254;
// Tickets whose photos and codes are prepared ahead of the one being drawn into a PDF: enough to
// keep the preparing thread busy, few enough that their photos take little memory.
constexpr int kTicketsPreparedAhead = 8;

} // namespace

TicketReport::TicketReport(db::Dataset *dataset, QObject *parent)
    : QObject(parent)
    , m_dataset(dataset)
{
    setObjectName(QStringLiteral("QuickRep1"));
}

TicketReport::~TicketReport() = default;

void TicketReport::setUpPrinter(QPrinter &printer)
{
    printer.setPageLayout(TicketLayout().pageLayout());
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);
    printer.setPaperSource(QPrinter::Auto);
}

void TicketReport::cancel()
{
    if (m_busy)
        m_cancelRequested = true;
}

TicketData TicketReport::currentTicket() const
{
    TicketData data;
    for (const TicketElement &element : m_layout.elements()) {
        if (element.kind == ElementKind::DataText)
            data.texts.insert(element.field, m_dataset->displayText(element.field));
    }
    data.photo = m_dataset->photoWithoutKeeping();
    return data;
}

namespace {

/// @brief Walk state shared by both production entries: which page the painter is on and which pages print.
struct PageCursor
{
    PageRange range;
    const std::function<void()> &newPage;
    int painterPage = -1; // page the painter currently draws on; -1 before the first printed ticket

    /// Whether ticket on @p page is printed; moves the painter to that page first when needed.
    bool enter(int page)
    {
        if (!range.contains(page))
            return false;
        if (painterPage >= 0 && page != painterPage)
            newPage();
        painterPage = page;
        return true;
    }
};

} // namespace

bool TicketReport::produce(QPainter &painter, double dotsPerInch, const std::function<void()> &newPage)
{
    PageCursor cursor{{}, newPage};
    const TicketPainter ticketPainter(m_layout, dotsPerInch);
    return produceTickets([&cursor](int page) { return cursor.enter(page); },
                          [&](int index, const TicketData &data) { ticketPainter.paint(painter, index, data); });
}

bool TicketReport::produce(QPagedPaintDevice *device)
{
    if (m_busy)
        return false;
    const int dpi = device->logicalDpiX();
    const TicketPainter ticketPainter(m_layout, dpi);
    // The painter and everything it draws live on the painting thread; this thread walks the
    // dataset and prepares each ticket (photo decoded, code encoded) meanwhile.
    QPainter painter;
    PaintingThread painting;
    const auto endJob = [this, device, &painter](bool failed) {
        return [this, device, &painter, failed] {
            // Nothing of a failed or cancelled job reaches the printer, and no partial file stays.
            if ((failed || m_cancelled) && painter.isActive())
                abortPrintJob(device, painter);
            if (painter.isActive())
                painter.end();
        };
    };
    painting.post([device, dpi, &painter] {
        if (!painter.begin(device))
            throw Error(QStringLiteral("The printer could not be started"));
        // Layout coordinates count from the paper's corner; the device's origin is its paint rectangle's corner.
        painter.translate(-device->pageLayout().paintRectPixels(dpi).topLeft());
    });
    // The printer's answer comes before the walk: one that cannot start leaves the dataset as it was.
    painting.drain();
    bool done = false;
    try {
        const std::function<void()> newPage = [&painting, device] { painting.post([device] { device->newPage(); }); };
        PageCursor cursor{requestedPages(device), newPage};
        done = produceTickets([&cursor](int page) { return cursor.enter(page); },
                              [&](int index, const TicketData &data) {
                                  painting.post([&ticketPainter, &painter, index, ticket = prepareTicket(data)] {
                                      ticketPainter.paint(painter, index, ticket);
                                  });
                              });
    } catch (...) {
        painting.finish(endJob(true), false);
        throw;
    }
    // m_cancelled is read by the painting thread only after the walk has set it.
    painting.finish(endJob(false));
    return done;
}

bool TicketReport::writePdf(const QString &path, PageRange range)
{
    if (m_busy)
        return false;
    m_unshown.clear();
    PdfFile file(path, m_layout.pageLayout(), m_photoFormat);
    const TicketPainter ticketPainter(m_layout, PdfDocument::kUnitsPerInch);
    // Three stages, each on its own thread: this one walks the dataset and builds each page's
    // content; a preparing thread decodes the photos and encodes the check-in codes of the
    // tickets ahead of it; the file's writing thread encodes the page's images and writes it.
    // What this thread draws waits in order (a ticket or a page's end) until its ticket is ready.
    struct Step
    {
        int index = -1; // the ticket drawn, or -1 for the end of a page
        std::future<PreparedTicket> ticket;
    };
    std::deque<Step> steps;
    const auto drawNext = [&] {
        Step step = std::move(steps.front());
        steps.pop_front();
        if (step.index < 0)
            file.endPage();
        else
            ticketPainter.paintAt(file.canvas(), m_layout.bandOrigin(step.index), step.ticket.get());
    };
    PaintingThread preparing(kTicketsPreparedAhead); // stopped before the steps that wait for it
    const std::function<void()> endPage = [&steps] { steps.push_back({}); };
    PageCursor cursor{range, endPage};
    const bool done = produceTickets([&cursor](int page) { return cursor.enter(page); },
                                     [&](int index, const TicketData &data) {
                                         if (!data.texts.isEmpty()) {
                                             m_unshown.countRecord();
                                             m_unshown.add(data.texts.value(QStringLiteral("Name")),
                                                           data.texts.value(QStringLiteral("IDCard")),
                                                           ticketPainter.unshown(data.texts));
                                         }
                                         auto promise = std::make_shared<std::promise<PreparedTicket>>();
                                         steps.push_back({index, promise->get_future()});
                                         preparing.post([promise, data] {
                                             try {
                                                 promise->set_value(prepareTicket(data));
                                             } catch (...) {
                                                 promise->set_exception(std::current_exception());
                                             }
                                         });
                                         while (steps.size() > std::size_t(kTicketsPreparedAhead))
                                             drawNext();
                                     });
    if (!done || m_cancelled)
        return done;
    while (!steps.empty())
        drawNext();
    if (cursor.painterPage >= 0)
        file.endPage();
    file.finish();
    return true;
}

template<typename Pages>
std::unique_ptr<Pages> TicketReport::settledSnapshot(const std::function<std::unique_ptr<Pages>(db::Dataset *)> &take)
{
    db::Dataset *dataset = m_dataset.data();
    if (dataset && dataset->isActive())
        dataset->first(); // settles a pending edit: a changed record is saved, an unchanged one dropped
    std::unique_ptr<Pages> pages = take(dataset);
    if (dataset && dataset->isActive() && !dataset->isEmpty())
        dataset->last();
    return pages;
}

std::unique_ptr<TicketPages> TicketReport::snapshotPages()
{
    return settledSnapshot<TicketPages>(
        [this](db::Dataset *dataset) { return std::make_unique<TicketPages>(m_layout, dataset); });
}

std::unique_ptr<RosterPages> TicketReport::snapshotRosters()
{
    return settledSnapshot<RosterPages>(
        [](db::Dataset *dataset) { return std::make_unique<RosterPages>(RosterLayout(), dataset); });
}

bool TicketReport::produceTickets(const std::function<bool(int)> &enterPage,
                                  const std::function<void(int, const TicketData &)> &paintTicket)
{
    if (m_busy)
        return false;
    const QScopedValueRollback busy(m_busy, true);
    m_cancelRequested = false;
    m_cancelled = false;
    db::Dataset *dataset = m_dataset.data();

    if (dataset && dataset->isActive())
        dataset->first(); // settles a pending edit: a changed record is saved, an unchanged one dropped
    if (!dataset || !dataset->isActive() || dataset->eof()) {
        Q_EMIT started(1);
        if (enterPage(0))
            paintTicket(0, TicketData());
        Q_EMIT progress(1, 1);
        Q_EMIT produced(0, 1);
        return true;
    }

    const int total = dataset->recordCount();
    Q_EMIT started(total);
    int index = 0;
    for (;;) {
        if (enterPage(m_layout.pageOf(index)))
            paintTicket(index, currentTicket());
        ++index;
        Q_EMIT progress(index, std::max(total, index));
        dataset->next();
        if (dataset->eof())
            break;
        // The window keeps painting; the operator's input is held off by the production's modal window.
        QCoreApplication::processEvents();
        if (m_cancelRequested) {
            m_cancelled = true;
            Q_EMIT cancelled(index);
            return true;
        }
        // A command run meanwhile may have closed or emptied the dataset: the report ends there.
        if (!dataset->isActive() || dataset->eof())
            break;
    }
    Q_EMIT produced(index, m_layout.pageCount(index));
    return true;
}

QList<QImage> TicketReport::renderPages(int dpi)
{
    const QSizeF pageMm = m_layout.pageSize();
    const QSize pixels(qRound(pageMm.width() * dpi / 25.4), qRound(pageMm.height() * dpi / 25.4));
    const int dotsPerMetre = qRound(dpi / kMetresPerInch);
    const auto blankPage = [&] {
        QImage page(pixels, QImage::Format_RGB32);
        page.setDotsPerMeterX(dotsPerMetre);
        page.setDotsPerMeterY(dotsPerMetre);
        page.fill(Qt::white);
        return page;
    };

    QList<QImage> pages{blankPage()};
    QPainter painter(&pages.last());
    const bool done = produce(painter, dpi, [&] {
        painter.end();
        pages.append(blankPage());
        painter.begin(&pages.last());
    });
    painter.end();
    if (!done)
        return {};
    return pages;
}

} // namespace tolvane::report
