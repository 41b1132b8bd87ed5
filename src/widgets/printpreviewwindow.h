#pragma once

#include "pageview.h"

#include "core/texts.h"

#include <QMainWindow>

#include <array>
#include <cstddef>
#include <functional>

class QAction;
class QComboBox;
class QKeySequence;
class QLabel;
class QLineEdit;
class QPrinter;
class QToolBar;

namespace tolvane::widgets {

/// The number of the preview's commands.
inline constexpr std::size_t kPreviewCommandCount = std::size_t(texts::PreviewCommand::Close) + 1;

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
    /// The toolbar's action for @p command.
    QAction *command(texts::PreviewCommand command) const { return m_commands.at(std::size_t(command)); }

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
    QAction *addCommand(texts::PreviewCommand command, const QKeySequence &shortcut,
                        void (PrintPreviewWindow::*slot)());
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
    QToolBar *m_toolBar;
    PageView *m_view;
    QLineEdit *m_pageField;
    QLabel *m_zoomLabel;
    QComboBox *m_reportChoice = nullptr;
    QLabel *m_statusLabel;
    std::array<QAction *, kPreviewCommandCount> m_commands{}; // by command
    PrintHandler m_printHandler;
    SaveHandler m_saveHandler;
};

} // namespace tolvane::widgets
