#pragma once

#include <functional>

class QPagedPaintDevice;
class QPainter;

namespace tolvane::report {

class PageSource;

/// @brief Pages a print run asks for, 1-based and inclusive; last 0 means to the end.
struct PageRange
{
    int first = 1;
    int last = 0;
    bool contains(int page) const { return page + 1 >= first && (last == 0 || page + 1 <= last); }
};

/// The pages a printer's dialog chose; every page for other devices.
PageRange requestedPages(QPagedPaintDevice *device);

/// Stops a printer's job that @p painter draws, so nothing of it is printed, and removes its
/// output file; nothing for other devices or a preview's recording.
void abortPrintJob(QPagedPaintDevice *device, QPainter &painter);

/// Prints @p source's pages onto @p device (a printer, a PDF writer), within the printer's page
/// range, at the device's resolution. @p pageDone(done, total) runs after each page and says
/// whether to go on. A stop or an error aborts a printer's job (no partial job, no partial
/// file) and the error propagates. Returns whether every page was printed.
bool printPages(PageSource &source, QPagedPaintDevice *device, const std::function<bool(int, int)> &pageDone = {});

} // namespace tolvane::report
