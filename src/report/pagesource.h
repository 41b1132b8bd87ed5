#pragma once

#include <QPageLayout>

class QPainter;

namespace tolvane::report {

/// @brief A report as a preview shows it: a number of pages, their paper, and any one page drawn on request.
class PageSource
{
public:
    virtual ~PageSource() = default;

    virtual int pageCount() const = 0;
    /// The paper the pages are designed for: size, orientation and margins.
    virtual QPageLayout pageLayout() const = 0;
    /// Draws page @p page (0-based) with @p painter, which is unscaled, in device units at
    /// @p dotsPerInch, with its origin at the paper's top-left corner, on a white page.
    virtual void paintPage(QPainter &painter, int page, double dotsPerInch) = 0;
};

} // namespace tolvane::report
