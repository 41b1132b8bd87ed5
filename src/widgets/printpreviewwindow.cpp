/*
 * Sets a toolbar, a page field and a status line around a PageView and turns the zoom and paging
 * commands into calls on that view. The view answers through its signals, which refresh the page
 * field and zoom label, so the numbers shown follow the view's state and not the request. Printing
 * and PDF saving are passed to handlers set by the owner and do nothing while none is set. The
 * printer also carries the page layout between page set-up, the view and printing, so it must
 * outlive the window.
 */
#include "printpreviewwindow.h"

#include "core/command.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>

namespace tolvane::widgets {

using texts::PreviewCommand;

PrintPreviewWindow::PrintPreviewWindow(report::PageSource *source, QPrinter *printer, QWidget *parent)
    : QMainWindow(parent)
    , m_printer(printer)
    , m_toolBar(new QToolBar(this))
    , m_view(new PageView(this))
    , m_pageField(new QLineEdit(this))
    , m_zoomLabel(new QLabel(this))
    , m_statusLabel(new QLabel(this))
{
    setWindowTitle(texts::printPreview());
    // Closing hides the window without deleting it, so a holder can still use it afterwards, as
    // TicketPreview does to fetch the view's error.
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_toolBar->setObjectName(QStringLiteral("previewToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(m_toolBar);

    m_pageField->setAccessibleName(texts::pageNumber());
    m_pageField->setObjectName(QStringLiteral("pageNumber"));
    m_pageField->setAlignment(Qt::AlignCenter);
    // Sized for six digits on both sides and fixed, so the buttons beside the field stay put while
    // the page numbers change.
    m_pageField->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000 / 000000")) + 16);
    m_zoomLabel->setAccessibleName(texts::zoom());
    m_zoomLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000%")) + 8);
    m_zoomLabel->setAlignment(Qt::AlignCenter);

    addCommand(PreviewCommand::FitWidth, {}, &PrintPreviewWindow::fitWidth);
    addCommand(PreviewCommand::FitPage, {}, &PrintPreviewWindow::fitPage);
    addCommand(PreviewCommand::ZoomIn, QKeySequence::ZoomIn, &PrintPreviewWindow::zoomIn);
    addCommand(PreviewCommand::ZoomOut, QKeySequence::ZoomOut, &PrintPreviewWindow::zoomOut);
    m_toolBar->addWidget(m_zoomLabel);
    m_toolBar->addSeparator();
    addCommand(PreviewCommand::FirstPage, Qt::Key_Home, &PrintPreviewWindow::firstPage);
    addCommand(PreviewCommand::PreviousPage, Qt::Key_PageUp, &PrintPreviewWindow::previousPage);
    m_toolBar->addWidget(m_pageField);
    addCommand(PreviewCommand::NextPage, Qt::Key_PageDown, &PrintPreviewWindow::nextPage);
    addCommand(PreviewCommand::LastPage, Qt::Key_End, &PrintPreviewWindow::lastPage);
    m_toolBar->addSeparator();
    QAction *one = addCommand(PreviewCommand::OnePage, {}, &PrintPreviewWindow::onePage);
    QAction *two = addCommand(PreviewCommand::TwoPages, {}, &PrintPreviewWindow::twoPages);
    // An action group is exclusive by default, so checking one action unchecks the other. The
    // initial setChecked emits toggled but not triggered, so it does not call onePage().
    auto *pagesGroup = new QActionGroup(this);
    for (QAction *action : {one, two}) {
        action->setCheckable(true);
        pagesGroup->addAction(action);
    }
    one->setChecked(true);
    m_toolBar->addSeparator();
    addCommand(PreviewCommand::Print, QKeySequence(Qt::CTRL | Qt::Key_P), &PrintPreviewWindow::printWithDialog);
    addCommand(PreviewCommand::SavePdf, {}, &PrintPreviewWindow::saveAsPdfWithDialog);
    addCommand(PreviewCommand::PageSetup, {}, &PrintPreviewWindow::pageSetup);
    m_toolBar->addSeparator();
    addCommand(PreviewCommand::Close, Qt::Key_Escape, &PrintPreviewWindow::closeWindow);
    // Runs after the last addCommand, when each action is in the toolbar and has its button.
    for (QAction *action : std::as_const(m_commands)) {
        if (QWidget *button = m_toolBar->widgetForAction(action))
            button->setAccessibleName(action->text());
    }
    // The button that shows the commands a narrow window has no room for.
    if (auto *more = m_toolBar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(texts::moreCommands());

    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    // Shown literally: the default automatic detection could take a text containing tags for rich
    // text.
    m_statusLabel->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_statusLabel, 1);
    // Hidden until setStatusText brings a text, so an empty bar takes no height from the pages.
    statusBar()->hide();

    setCentralWidget(m_view);
    connect(m_view, &PageView::currentPageChanged, this, core::guarded(this, &PrintPreviewWindow::showCurrentPage));
    connect(m_view, &PageView::zoomChanged, this, core::guarded(this, &PrintPreviewWindow::showZoom));
    connect(m_view, &PageView::failed, this, core::guarded(this, &PrintPreviewWindow::closeWindow));
    connect(m_pageField, &QLineEdit::returnPressed, this, core::guarded(this, &PrintPreviewWindow::goToTypedPage));
    // The signals are connected before the source is set, so a failure reported during setSource
    // already closes the window. The two calls that follow fill the labels even if the view saw no
    // change to report.
    m_view->setSource(source, printer->pageLayout());
    showZoom(m_view->zoom());
    showCurrentPage(m_view->currentPage());
    m_view->setFocus();
}

PrintPreviewWindow::~PrintPreviewWindow() = default;

void PrintPreviewWindow::setReportChoice(const QStringList &names)
{
    // The box is made on the first call and reused later, so repeated calls replace the names
    // without adding a second box or connection.
    if (!m_reportChoice) {
        m_reportChoice = new QComboBox(this);
        m_reportChoice->setObjectName(QStringLiteral("reportChoice"));
        m_reportChoice->setAccessibleName(texts::reportChoice());
        // Both insertions go before the same action, which gives the order box, separator, first
        // command.
        QAction *first = m_toolBar->actions().value(0);
        m_toolBar->insertWidget(first, m_reportChoice);
        m_toolBar->insertSeparator(first);
        connect(m_reportChoice, &QComboBox::activated, this, &PrintPreviewWindow::reportChosen);
    }
    // Clearing and refilling changes the current index, and the blocker keeps those changes from
    // listeners.
    const QSignalBlocker quiet(m_reportChoice);
    m_reportChoice->clear();
    m_reportChoice->addItems(names);
    m_reportChoice->setCurrentIndex(0);
}

void PrintPreviewWindow::showSource(report::PageSource *source)
{
    // The view gets the layout read back from the printer, so it shows the paper the printer
    // really took, even if that differs from what the source asked for.
    m_printer->setPageLayout(source->pageLayout());
    m_view->setSource(source, m_printer->pageLayout());
    // Going from "1 / 12" to "1 / 3" need not count as a change of page, so the field is refreshed
    // here directly.
    showCurrentPage(m_view->currentPage());
}

// The order of calls sets the order of the buttons, while the action is filed under the command's
// number for command() to find. A standard key such as ZoomIn converts to a single sequence, the
// first of the platform's bindings, and that one is shown in the tooltip.
QAction *PrintPreviewWindow::addCommand(PreviewCommand command, const QKeySequence &shortcut,
                                       void (PrintPreviewWindow::*slot)())
{
    const QString text = texts::previewCommand(command);
    auto *action = new QAction(text, this);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setToolTip(text + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) + u')');
    }
    connect(action, &QAction::triggered, this, core::guarded(this, slot));
    m_toolBar->addAction(action);
    m_commands.at(std::size_t(command)) = action;
    return action;
}

void PrintPreviewWindow::showCurrentPage(int page)
{
    // Pages count from 0 in the view and from 1 in the field: index 4 of 12 pages reads "5 / 12".
    m_pageField->setText(QStringLiteral("%1 / %2").arg(page + 1).arg(m_view->pageCount()));
}

void PrintPreviewWindow::showZoom(double zoom)
{
    // Zoom is a factor, so 1.25 reads "125%".
    m_zoomLabel->setText(QStringLiteral("%1%").arg(qRound(zoom * 100)));
}

void PrintPreviewWindow::goToTypedPage()
{
    // The field shows "n / N"; the first number typed is the page wanted.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\d+")).match(m_pageField->text());
    // Text without digits, or a number too large for int, leaves ok false and the view does not
    // move. From "7 / 12" the match is 7, so index 6 is requested.
    bool ok = false;
    const int page = match.captured().toInt(&ok);
    if (ok)
        m_view->showPage(page - 1);
    // Writes the view's actual page back, which also replaces whatever was typed with the "n / N"
    // form.
    showCurrentPage(m_view->currentPage());
}

void PrintPreviewWindow::step(int rows)
{
    // With two pages to a row, one step from index 4 asks for index 6. The result is not clamped
    // here: a step back from index 0 asks for -2.
    m_view->showPage(m_view->currentPage() + rows * m_view->pagesPerRow());
}

void PrintPreviewWindow::zoomIn()
{
    // Multiplying here and dividing in zoomOut() by the same factor makes the steps proportional,
    // so one undoes the other.
    m_view->setZoom(m_view->zoom() * PageView::kZoomStep);
}

void PrintPreviewWindow::zoomOut()
{
    m_view->setZoom(m_view->zoom() / PageView::kZoomStep);
}

void PrintPreviewWindow::fitWidth()
{
    m_view->setFit(PageView::Fit::Width);
}

void PrintPreviewWindow::fitPage()
{
    m_view->setFit(PageView::Fit::Page);
}

void PrintPreviewWindow::firstPage()
{
    m_view->showPage(0);
}

void PrintPreviewWindow::previousPage()
{
    step(-1);
}

void PrintPreviewWindow::nextPage()
{
    step(1);
}

void PrintPreviewWindow::lastPage()
{
    m_view->showPage(m_view->pageCount() - 1);
}

void PrintPreviewWindow::onePage()
{
    m_view->setPagesPerRow(1);
}

void PrintPreviewWindow::twoPages()
{
    m_view->setPagesPerRow(2);
}

void PrintPreviewWindow::print()
{
    if (m_printHandler)
        m_printHandler(m_printer);
}

void PrintPreviewWindow::printWithDialog()
{
    // The dialog stores the operator's choices in m_printer itself, so print() finds them there.
    QPrintDialog dialog(m_printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print();
}

void PrintPreviewWindow::saveAsPdf(const QString &path)
{
    if (m_saveHandler)
        m_saveHandler(path);
}

void PrintPreviewWindow::addToolWidget(QWidget *widget)
{
    // Inserting before Close keeps the order of calls: adding A and then B ends the toolbar with
    // A, separator, B, separator, Close.
    QAction *close = command(PreviewCommand::Close);
    m_toolBar->insertWidget(close, widget);
    m_toolBar->insertSeparator(close);
}

void PrintPreviewWindow::setStatusText(const QString &text, const QString &details)
{
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(details);
    // Repeated as the accessible description so that the details do not depend on hovering with a
    // pointer.
    m_statusLabel->setAccessibleDescription(details);
    statusBar()->setVisible(!text.isEmpty());
}

void PrintPreviewWindow::saveAsPdfWithDialog()
{
    QString path = QFileDialog::getSaveFileName(this, texts::previewCommand(PreviewCommand::SavePdf), QString(),
                                                QStringLiteral("PDF (*.pdf)"), nullptr,
                                                QFileDialog::DontUseNativeDialog);
    // An empty path means that the operator cancelled.
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    saveAsPdf(path);
}

void PrintPreviewWindow::pageSetup()
{
    QPageSetupDialog dialog(m_printer, this);
    // The dialog changes the printer's layout, and the view has to be given it separately; after a
    // cancel it keeps its paper.
    if (dialog.exec() == QDialog::Accepted)
        m_view->setPaper(m_printer->pageLayout());
}

void PrintPreviewWindow::closeWindow()
{
    close();
}

void PrintPreviewWindow::closeEvent(QCloseEvent *event)
{
    // The base class decides first, and only an accepted close is announced. TicketPreview ends
    // its event loop on this signal.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace tolvane::widgets
