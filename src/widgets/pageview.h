#pragma once

#include "report/pagesource.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPageLayout>

#include <deque>
#include <exception>
#include <utility>

namespace tolvane::widgets {

/// @brief The scrolling page area of the print preview: draws only the pages in view, each asked of its source by number.
class PageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Fit { Width, Page, None };
    /// The factor of one zoom step, by command or by the wheel.
    static constexpr double kZoomStep = 1.25;

    explicit PageView(QWidget *parent = nullptr);

    /// Shows @p source's pages on @p paper (not owned; must outlive the view).
    void setSource(report::PageSource *source, const QPageLayout &paper);
    /// The paper the pages are shown on (page set-up may change it).
    void setPaper(const QPageLayout &paper);

    /// 1.0 shows the paper at its real size on this screen.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    Fit fit() const { return m_fit; }
    /// Keeps the zoom at which the width or the whole page fits the view, as the view's size changes.
    void setFit(Fit fit);

    int pagesPerRow() const { return m_perRow; }
    /// One page, or two side by side.
    void setPagesPerRow(int pages);

    int pageCount() const;
    /// The page at the top of the view (0-based).
    int currentPage() const { return m_current; }
    /// Scrolls page @p page (clamped) to the top of the view.
    void showPage(int page);

    /// Where page @p page lies in the viewport's coordinates, at the current zoom and scroll.
    QRect pageRect(int page) const;
    /// Page @p page as drawn for the view: white paper at @p dotsPerInch with the source's drawing on it.
    QImage renderPage(int page, double dotsPerInch) const;

    /// The error a page's drawing raised, once; the view stops drawing after one.
    std::exception_ptr takeError() { return std::exchange(m_error, nullptr); }

Q_SIGNALS:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);
    /// Drawing a page raised an error (see takeError()).
    void failed();
    /// Page @p page has been drawn for the view.
    void pageDrawn(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    /// Size of one page in device-independent pixels at the current zoom.
    QSize pageSize() const;
    double dotsPerInch() const;
    int rowCount() const;
    /// Pages side by side: the chosen number, but no more than the report has.
    int columns() const;
    void applyFit();
    void updateScrollBars();
    const QImage &pageImage(int page);

    struct Rendered
    {
        int page;
        QImage image;
    };

    report::PageSource *m_source = nullptr;
    QPageLayout m_paper;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Page;
    int m_perRow = 1;
    int m_current = 0;
    bool m_scrolling = false; // the view scrolls itself to a page: the current page is set already
    std::deque<Rendered> m_rendered; // the last pages drawn at the current zoom, newest first
    std::exception_ptr m_error;
};

} // namespace tolvane::widgets
