#include "printpreviewwindow.h"

#include "core/command.h"
#include "core/texts.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tolvane::widgets {

using texts::PreviewCommand;

namespace {

constexpr int kMargin = 16;         // grey border around the pages, in pixels
constexpr int kGap = 16;            // between two pages, in pixels
constexpr int kShadow = 3;          // the paper's drop shadow, in pixels
constexpr size_t kRenderedPages = 6; // pages kept drawn: two rows of two side by side, and a page either way
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr double kMmPerInch = 25.4;

} // namespace

PageView::PageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setAccessibleName(texts::previewPages());
    setFocusPolicy(Qt::StrongFocus);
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
    m_rendered.clear();
    applyFit();
    showPage(m_current);
}

int PageView::pageCount() const
{
    return m_source ? std::max(1, m_source->pageCount()) : 0;
}

int PageView::columns() const
{
    // A report of one page shows it alone, whatever the chosen layout: fit width fills the view with it.
    return std::max(1, std::min(m_perRow, pageCount()));
}

int PageView::rowCount() const
{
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
    return {qRound(mm.width() * perMm), qRound(mm.height() * perMm)};
}

void PageView::setZoom(double zoom)
{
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
    const int left = contentWidth < viewport()->width() ? (viewport()->width() - contentWidth) / 2
                                                        : -horizontalScrollBar()->value();
    const qint64 top = kMargin + qint64(row) * (size.height() + kGap) - verticalScrollBar()->value();
    return {left + kMargin + column * (size.width() + kGap), int(top), size.width(), size.height()};
}

void PageView::showPage(int page)
{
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
    image.setDevicePixelRatio(ratio);
    m_rendered.push_front({page, std::move(image)});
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
    const int firstRow = std::max(0, (verticalScrollBar()->value() - kMargin) / std::max(1, rowHeight));
    const int count = pageCount();
    for (int page = firstRow * columns(); page < count; ++page) {
        const QRect rect = pageRect(page);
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
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setZoom(m_zoom * std::pow(kZoomStep, steps));
    event->accept();
}

PrintPreviewWindow::PrintPreviewWindow(report::PageSource *source, QPrinter *printer, QWidget *parent)
    : QMainWindow(parent)
    , m_printer(printer)
    , m_view(new PageView(this))
    , m_pageField(new QLineEdit(this))
    , m_zoomLabel(new QLabel(this))
    , m_statusLabel(new QLabel(this))
{
    setWindowTitle(texts::printPreview());
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(bar);

    m_pageField->setAccessibleName(texts::pageNumber());
    m_pageField->setObjectName(QStringLiteral("pageNumber"));
    m_pageField->setAlignment(Qt::AlignCenter);
    m_pageField->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000 / 000000")) + 16);
    m_zoomLabel->setAccessibleName(texts::zoom());
    m_zoomLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000%")) + 8);
    m_zoomLabel->setAlignment(Qt::AlignCenter);

    addCommand(int(PreviewCommand::FitWidth), {}, &PrintPreviewWindow::fitWidth);
    addCommand(int(PreviewCommand::FitPage), {}, &PrintPreviewWindow::fitPage);
    addCommand(int(PreviewCommand::ZoomIn), QKeySequence::ZoomIn, &PrintPreviewWindow::zoomIn);
    addCommand(int(PreviewCommand::ZoomOut), QKeySequence::ZoomOut, &PrintPreviewWindow::zoomOut);
    bar->addWidget(m_zoomLabel);
    bar->addSeparator();
    addCommand(int(PreviewCommand::FirstPage), Qt::Key_Home, &PrintPreviewWindow::firstPage);
    addCommand(int(PreviewCommand::PreviousPage), Qt::Key_PageUp, &PrintPreviewWindow::previousPage);
    bar->addWidget(m_pageField);
    addCommand(int(PreviewCommand::NextPage), Qt::Key_PageDown, &PrintPreviewWindow::nextPage);
    addCommand(int(PreviewCommand::LastPage), Qt::Key_End, &PrintPreviewWindow::lastPage);
    bar->addSeparator();
    QAction *one = addCommand(int(PreviewCommand::OnePage), {}, &PrintPreviewWindow::onePage);
    QAction *two = addCommand(int(PreviewCommand::TwoPages), {}, &PrintPreviewWindow::twoPages);
    auto *pagesGroup = new QActionGroup(this);
    for (QAction *action : {one, two}) {
        action->setCheckable(true);
        pagesGroup->addAction(action);
    }
    one->setChecked(true);
    bar->addSeparator();
    addCommand(int(PreviewCommand::Print), QKeySequence(Qt::CTRL | Qt::Key_P), &PrintPreviewWindow::printWithDialog);
    addCommand(int(PreviewCommand::SavePdf), {}, &PrintPreviewWindow::saveAsPdfWithDialog);
    addCommand(int(PreviewCommand::PageSetup), {}, &PrintPreviewWindow::pageSetup);
    bar->addSeparator();
    addCommand(int(PreviewCommand::Close), Qt::Key_Escape, &PrintPreviewWindow::closeWindow);
    for (QAction *action : std::as_const(m_commands)) {
        if (QWidget *button = bar->widgetForAction(action))
            button->setAccessibleName(action->text());
    }
    // The button that shows the commands a narrow window has no room for.
    if (auto *more = bar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(texts::moreCommands());

    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_statusLabel, 1);
    statusBar()->hide();

    setCentralWidget(m_view);
    connect(m_view, &PageView::currentPageChanged, this, core::guarded(this, &PrintPreviewWindow::showCurrentPage));
    connect(m_view, &PageView::zoomChanged, this, core::guarded(this, &PrintPreviewWindow::showZoom));
    connect(m_view, &PageView::failed, this, core::guarded(this, &PrintPreviewWindow::closeWindow));
    connect(m_pageField, &QLineEdit::returnPressed, this, core::guarded(this, &PrintPreviewWindow::goToTypedPage));
    m_view->setSource(source, printer->pageLayout());
    showZoom(m_view->zoom());
    showCurrentPage(m_view->currentPage());
    m_view->setFocus();
}

PrintPreviewWindow::~PrintPreviewWindow() = default;

void PrintPreviewWindow::setReportChoice(const QStringList &names)
{
    if (!m_reportChoice) {
        m_reportChoice = new QComboBox(this);
        m_reportChoice->setObjectName(QStringLiteral("reportChoice"));
        m_reportChoice->setAccessibleName(texts::reportChoice());
        auto *bar = findChild<QToolBar *>();
        QAction *first = bar->actions().value(0);
        bar->insertWidget(first, m_reportChoice);
        bar->insertSeparator(first);
        connect(m_reportChoice, &QComboBox::activated, this, &PrintPreviewWindow::reportChosen);
    }
    const QSignalBlocker quiet(m_reportChoice);
    m_reportChoice->clear();
    m_reportChoice->addItems(names);
    m_reportChoice->setCurrentIndex(0);
}

void PrintPreviewWindow::showSource(report::PageSource *source)
{
    m_printer->setPageLayout(source->pageLayout());
    m_view->setSource(source, m_printer->pageLayout());
    showCurrentPage(m_view->currentPage());
}

QAction *PrintPreviewWindow::addCommand(int command, const QKeySequence &shortcut, void (PrintPreviewWindow::*slot)())
{
    const QString text = texts::previewCommand(PreviewCommand(command));
    auto *action = new QAction(text, this);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setToolTip(text + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) + u')');
    }
    connect(action, &QAction::triggered, this, core::guarded(this, slot));
    findChild<QToolBar *>()->addAction(action);
    m_commands << action;
    return action;
}

QAction *PrintPreviewWindow::command(const QString &text) const
{
    for (QAction *action : m_commands) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void PrintPreviewWindow::showCurrentPage(int page)
{
    m_pageField->setText(QStringLiteral("%1 / %2").arg(page + 1).arg(m_view->pageCount()));
}

void PrintPreviewWindow::showZoom(double zoom)
{
    m_zoomLabel->setText(QStringLiteral("%1%").arg(qRound(zoom * 100)));
}

void PrintPreviewWindow::goToTypedPage()
{
    // The field shows "n / N"; the first number typed is the page wanted.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\d+")).match(m_pageField->text());
    bool ok = false;
    const int page = match.captured().toInt(&ok);
    if (ok)
        m_view->showPage(page - 1);
    showCurrentPage(m_view->currentPage());
}

void PrintPreviewWindow::step(int rows)
{
    m_view->showPage(m_view->currentPage() + rows * m_view->pagesPerRow());
}

void PrintPreviewWindow::zoomIn()
{
    m_view->setZoom(m_view->zoom() * kZoomStep);
}

void PrintPreviewWindow::zoomOut()
{
    m_view->setZoom(m_view->zoom() / kZoomStep);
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
    auto *bar = findChild<QToolBar *>();
    QAction *close = command(texts::previewCommand(PreviewCommand::Close));
    bar->insertWidget(close, widget);
    bar->insertSeparator(close);
}

void PrintPreviewWindow::setStatusText(const QString &text, const QString &details)
{
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(details);
    m_statusLabel->setAccessibleDescription(details);
    statusBar()->setVisible(!text.isEmpty());
}

void PrintPreviewWindow::saveAsPdfWithDialog()
{
    QString path = QFileDialog::getSaveFileName(this, texts::previewCommand(PreviewCommand::SavePdf), QString(),
                                                QStringLiteral("PDF (*.pdf)"), nullptr,
                                                QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    saveAsPdf(path);
}

void PrintPreviewWindow::pageSetup()
{
    QPageSetupDialog dialog(m_printer, this);
    if (dialog.exec() == QDialog::Accepted)
        m_view->setPaper(m_printer->pageLayout());
}

void PrintPreviewWindow::closeWindow()
{
    close();
}

void PrintPreviewWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace tolvane::widgets
