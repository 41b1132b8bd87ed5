#pragma once

#include "report/pagesource.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QMainWindow>
#include <QPageLayout>
#include <QPointer>

#include <deque>
#include <exception>
#include <functional>
#include <utility>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;

namespace tolvane::widgets {

/// @brief The scrolling page area of the print preview: draws only the pages in view, each asked of its source by number.
class PageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Fit { Width, Page, None };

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

/// @brief The print preview window (`QRPreview`): pages drawn on demand, zoom, paging, print, PDF and page set-up.
///
/// Printing goes through the print handler, which produces the report onto the window's printer;
/// saving as PDF goes through the save handler, which writes the file. Their errors propagate to
/// the caller of print() or saveAsPdf().
class PrintPreviewWindow : public QMainWindow
{
    Q_OBJECT
public:
    using PrintHandler = std::function<void(QPrinter *)>;

    /// A window over @p source's pages (not owned), printing through @p printer (not owned).
    PrintPreviewWindow(report::PageSource *source, QPrinter *printer, QWidget *parent = nullptr);
    ~PrintPreviewWindow() override;

    using SaveHandler = std::function<void(const QString &path)>;

    void setPrintHandler(PrintHandler handler) { m_printHandler = std::move(handler); }
    void setSaveHandler(SaveHandler handler) { m_saveHandler = std::move(handler); }
    /// Puts @p widget at the toolbar's end, before the close command.
    void addToolWidget(QWidget *widget);
    /// Shows @p text in the status bar, with the longer @p details as its tooltip; empty hides it.
    void setStatusText(const QString &text, const QString &details = {});
    /// The status bar's text.
    QLabel *statusLabel() const { return m_statusLabel; }
    QPrinter *printer() const { return m_printer; }
    PageView *view() const { return m_view; }
    /// The page-number field, showing "n / N".
    QLineEdit *pageField() const { return m_pageField; }
    /// The toolbar command for @p text (its button text and accessible name).
    QAction *command(const QString &text) const;

    /// Offers the reports @p names in a choice at the toolbar's start, the first one chosen;
    /// reportChosen() tells when the operator picks another.
    void setReportChoice(const QStringList &names);
    /// The choice of reports; nullptr when none is offered.
    QComboBox *reportChoice() const { return m_reportChoice; }
    /// Shows @p source's pages (not owned) from its first page, on its own paper, which the
    /// printer takes too.
    void showSource(report::PageSource *source);

    /// Prints through the handler onto the printer as it is set up, without a dialog.
    void print();
    /// Asks for a printer in the print dialog, then prints.
    void printWithDialog();
    /// Writes the pages to the PDF file @p path through the save handler.
    void saveAsPdf(const QString &path);
    /// Asks for a file name, then saves as PDF.
    void saveAsPdfWithDialog();
    /// The page set-up dialog for the printer; the preview shows the paper chosen.
    void pageSetup();

Q_SIGNALS:
    /// The window has closed.
    void closed();
    /// The operator chose report @p index of the choice.
    void reportChosen(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *addCommand(int command, const QKeySequence &shortcut, void (PrintPreviewWindow::*slot)());
    void showCurrentPage(int page);
    void showZoom(double zoom);
    void goToTypedPage();
    void step(int rows);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    void onePage();
    void twoPages();
    void closeWindow();

    QPrinter *m_printer;
    PageView *m_view;
    QLineEdit *m_pageField;
    QLabel *m_zoomLabel;
    QComboBox *m_reportChoice = nullptr;
    QLabel *m_statusLabel;
    QList<QAction *> m_commands;
    PrintHandler m_printHandler;
    SaveHandler m_saveHandler;
};

} // namespace tolvane::widgets
