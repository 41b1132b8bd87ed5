/*
 * Lays out a source's pages in rows of one or two on a dark background and draws the ones that
 * scroll into view. Zoom, paper and viewport size decide the page size in pixels; scroll ranges,
 * page rectangles and the current page are all worked out from it. The setters and the resize
 * handler therefore bring the zoom and scroll bars up to date first and then call showPage().
 * Painting goes through pageImage(), which keeps a few drawn pages, so whatever changes a page's
 * look must empty that store. An error raised while drawing is held in m_error and stops further
 * drawing until it is taken.
 */
#include "pageview.h"

#include "core/texts.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tolvane::widgets {

namespace {

constexpr int kMargin = 16;         // grey border around the pages, in pixels
constexpr int kGap = 16;            // between two pages, in pixels
constexpr int kShadow = 3;          // the paper's drop shadow, in pixels
constexpr size_t kRenderedPages = 6; // pages kept drawn: two rows of two side by side, and a page either way
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr double kMmPerInch = 25.4;

} // namespace

PageView::PageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setAccessibleName(texts::previewPages());
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent() fills the exposed area itself before it draws the pages.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

void PageView::setSource(report::PageSource *source, const QPageLayout &paper)
{
    m_source = source;
    m_current = 0;
    setPaper(paper);
}

void PageView::setPaper(const QPageLayout &paper)
{
    m_paper = paper;
    // The size alone does not tell whether a kept page still matches: new paper of the same size
    // can carry other content, so everything is dropped.
    m_rendered.clear();
    applyFit();
    showPage(m_current);
}

int PageView::pageCount() const
{
    // A source that reports no pages still counts as one, so with a source set the last page index
    // is never negative.
    return m_source ? std::max(1, m_source->pageCount()) : 0;
}

int PageView::columns() const
{
    // A report of one page shows it alone, whatever the chosen layout: fit width fills the view with it.
    return std::max(1, std::min(m_perRow, pageCount()));
}

int PageView::rowCount() const
{
    // Rounds up: five pages in two columns give (5 + 2 - 1) / 2 = 3 rows. Without a source the
    // result is 0.
    return (pageCount() + columns() - 1) / columns();
}

double PageView::dotsPerInch() const
{
    return m_zoom * logicalDpiX();
}

QSize PageView::pageSize() const
{
    const QSizeF mm = m_paper.fullRect(QPageLayout::Millimeter).size();
    const double perMm = dotsPerInch() / kMmPerInch;
    // A4 at zoom 1.0 and 96 dots per inch gives 210 * 96 / 25.4 = 794 by 1123 pixels.
    return {qRound(mm.width() * perMm), qRound(mm.height() * perMm)};
}

void PageView::setZoom(double zoom)
{
    // Fitting ends even when the zoom stays the same; otherwise the next resize would replace the
    // zoom chosen here.
    m_fit = Fit::None;
    const double clamped = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (clamped == m_zoom)
        return;
    m_zoom = clamped;
    m_rendered.clear();
    updateScrollBars();
    showPage(m_current);
    Q_EMIT zoomChanged(m_zoom);
}

void PageView::setFit(Fit fit)
{
    m_fit = fit;
    applyFit();
    showPage(m_current);
}

void PageView::setPagesPerRow(int pages)
{
    m_perRow = std::clamp(pages, 1, 2);
    m_rendered.clear();
    applyFit();
    showPage(m_current);
}

void PageView::applyFit()
{
    if (m_fit != Fit::None) {
        const QSizeF mm = m_paper.fullRect(QPageLayout::Millimeter).size();
        const double perMmAtOne = logicalDpiX() / kMmPerInch;
        const QSize room = viewport()->size();
        // Margins and gaps keep their pixel size at any zoom, so they are taken off before
        // dividing. For one A4 column at 96 dots per inch, a viewport 1000 wide and 700 high gives
        // 968 / 793.7 = 1.22 for the width and 668 / 1122.5 = 0.60 for the height; Fit::Page takes
        // the smaller.
        const double width = (room.width() - 2 * kMargin - (columns() - 1) * kGap) / (columns() * mm.width() * perMmAtOne);
        const double height = (room.height() - 2 * kMargin) / (mm.height() * perMmAtOne);
        const double zoom = std::clamp(m_fit == Fit::Width ? width : std::min(width, height), kMinZoom, kMaxZoom);
        if (zoom != m_zoom) {
            m_zoom = zoom;
            m_rendered.clear();
            Q_EMIT zoomChanged(m_zoom);
        }
    }
    updateScrollBars();
}

void PageView::updateScrollBars()
{
    const QSize page = pageSize();
    const int rows = rowCount();
    // Summed in 64 bits because a long report at high zoom can exceed an int; the range is then
    // cut to INT_MAX, and to 0 when the content fits.
    const qint64 width = qint64(columns()) * page.width() + (columns() - 1) * kGap + 2 * kMargin;
    const qint64 height = qint64(rows) * page.height() + qint64(std::max(0, rows - 1)) * kGap + 2 * kMargin;
    const QSize room = viewport()->size();
    horizontalScrollBar()->setRange(0, int(std::clamp<qint64>(width - room.width(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(room.width());
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - room.height(), 0, INT_MAX)));
    verticalScrollBar()->setPageStep(room.height());
}

QRect PageView::pageRect(int page) const
{
    const QSize size = pageSize();
    const int row = page / columns();
    const int column = page % columns();
    const int contentWidth = columns() * size.width() + (columns() - 1) * kGap + 2 * kMargin;
    // Content narrower than the viewport is centred: 826 pixels in 1000 start at 87, and the page
    // itself at 103 after the margin. Wider content follows the scroll bar.
    const int left = contentWidth < viewport()->width() ? (viewport()->width() - contentWidth) / 2
                                                        : -horizontalScrollBar()->value();
    const qint64 top = kMargin + qint64(row) * (size.height() + kGap) - verticalScrollBar()->value();
    return {left + kMargin + column * (size.width() + kGap), int(top), size.width(), size.height()};
}

void PageView::showPage(int page)
{
    // With no source the count is 0, and clamping to an upper bound of -1 would be undefined.
    if (!m_source)
        return;
    const int count = pageCount();
    const int target = std::clamp(page, 0, count - 1);
    const int row = target / columns();
    const bool changed = target != m_current;
    m_current = target;
    {
        m_scrolling = true;
        const auto done = qScopeGuard([this] { m_scrolling = false; });
        // The top margin is left out of the value, so it stays visible above the row. The scroll
        // bar limits the value to its range, so a row near the end may not reach the top.
        // m_scrolling keeps scrollContentsBy() from then replacing the requested page, or the
        // right-hand page of a pair, with one derived from the position.
        verticalScrollBar()->setValue(row * (pageSize().height() + kGap));
    }
    viewport()->update();
    if (changed)
        Q_EMIT currentPageChanged(m_current);
}

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (m_scrolling || !m_source)
        return;
    // The operator scrolled: the current page is the one whose row is nearest the top.
    const int rowHeight = pageSize().height() + kGap;
    // Adding half a row rounds to the nearest: with rows of 1139 pixels, position 500 gives row 0
    // and 600 gives row 1. The first page of that row becomes current.
    const int row = std::clamp((verticalScrollBar()->value() + rowHeight / 2) / std::max(1, rowHeight), 0,
                               rowCount() - 1);
    const int page = std::min(row * columns(), pageCount() - 1);
    if (page != m_current) {
        m_current = page;
        Q_EMIT currentPageChanged(m_current);
    }
}

QImage PageView::renderPage(int page, double dotsPerInch) const
{
    // Needs a source to be set. The result is not kept; pageImage() does that for the view.
    const QSizeF mm = m_paper.fullRect(QPageLayout::Millimeter).size();
    const double perMm = dotsPerInch / kMmPerInch;
    QImage image(qRound(mm.width() * perMm), qRound(mm.height() * perMm), QImage::Format_RGB32);
    const int dotsPerMetre = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_source->paintPage(painter, page, dotsPerInch);
    return image;
}

const QImage &PageView::pageImage(int page)
{
    const qreal ratio = devicePixelRatioF();
    const QSize wanted = pageSize() * ratio;
    for (const Rendered &rendered : m_rendered) {
        if (rendered.page == page && rendered.image.size() == wanted)
            return rendered.image;
    }
    QImage image = renderPage(page, dotsPerInch() * ratio);
    // Drawn in device pixels for sharpness; the ratio makes drawImage() place it at its
    // device-independent size.
    image.setDevicePixelRatio(ratio);
    m_rendered.push_front({page, std::move(image)});
    // The oldest drawing goes first, however recently it was used. The returned reference lasts
    // only until its entry is dropped here or the store is cleared.
    if (m_rendered.size() > kRenderedPages)
        m_rendered.pop_back();
    Q_EMIT pageDrawn(page);
    return m_rendered.front().image;
}

void PageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    if (!m_source || m_error)
        return;
    const int rowHeight = pageSize().height() + kGap;
    // With rows of 1139 pixels, row 1 becomes the first at position 1155, exactly where its pages
    // begin.
    const int firstRow = std::max(0, (verticalScrollBar()->value() - kMargin) / std::max(1, rowHeight));
    const int count = pageCount();
    for (int page = firstRow * columns(); page < count; ++page) {
        const QRect rect = pageRect(page);
        // Page tops never decrease with the number, so nothing after this page can be visible. A
        // page outside the exposed area is merely skipped, as its neighbour may still need
        // painting.
        if (rect.top() > viewport()->height())
            break;
        if (!rect.intersects(event->rect()))
            continue;
        painter.fillRect(rect.translated(kShadow, kShadow), palette().color(QPalette::Shadow));
        try {
            painter.drawImage(rect.topLeft(), pageImage(page));
        } catch (...) {
            // A page that cannot be read (a photo the server no longer gives) ends the preview.
            m_error = std::current_exception();
            // Queued so that the signal goes out after painting has finished; m_error is already
            // set for takeError() by then.
            QMetaObject::invokeMethod(this, &PageView::failed, Qt::QueuedConnection);
            return;
        }
    }
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    applyFit();
    showPage(m_current);
}

void PageView::wheelEvent(QWheelEvent *event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // A common wheel notch is 120 units, so two notches zoom by 1.25 * 1.25 = 1.5625, and finer
    // devices give fractional steps. Turning back divides by the same factor.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setZoom(m_zoom * std::pow(kZoomStep, steps));
    event->accept();
}

} // namespace tolvane::widgets
