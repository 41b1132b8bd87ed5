#include "pageprinter.h"

#include "core/error.h"
#include "pagesource.h"

#include <QFile>
#include <QPaintEngine>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

namespace tolvane::report {

PageRange requestedPages(QPagedPaintDevice *device)
{
    // A printer leaves the page range to the application: the report skips the other pages.
    if (auto *printer = dynamic_cast<QPrinter *>(device)) {
        if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0)
            return {printer->fromPage(), printer->toPage()};
    }
    return {};
}

void abortPrintJob(QPagedPaintDevice *device, QPainter &painter)
{
    // A preview records through a picture engine in place of the printer's own: it has no job to abort.
    const QPaintEngine *engine = device->paintEngine();
    if (engine && engine->type() == QPaintEngine::Picture)
        return;
    if (auto *printer = dynamic_cast<QPrinter *>(device)) {
        const QString file = printer->outputFileName();
        printer->abort();
        painter.end();
        if (!file.isEmpty())
            QFile::remove(file);
    }
}

bool printPages(PageSource &source, QPagedPaintDevice *device, const std::function<bool(int, int)> &pageDone)
{
    QPainter painter;
    if (!painter.begin(device))
        throw Error(QStringLiteral("The printer could not be started"));
    const int dpi = device->logicalDpiX();
    // Layout coordinates count from the paper's corner; the device's origin is its paint rectangle's corner.
    painter.translate(-device->pageLayout().paintRectPixels(dpi).topLeft());
    const PageRange range = requestedPages(device);
    const int total = source.pageCount();
    bool first = true;
    try {
        for (int page = 0; page < total; ++page) {
            if (!range.contains(page))
                continue;
            if (!first)
                device->newPage();
            first = false;
            source.paintPage(painter, page, dpi);
            if (pageDone && !pageDone(page + 1, total)) {
                abortPrintJob(device, painter);
                return false;
            }
        }
    } catch (...) {
        abortPrintJob(device, painter);
        throw;
    }
    return true;
}

} // namespace tolvane::report
