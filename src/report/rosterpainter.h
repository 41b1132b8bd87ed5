#pragma once

#include "rosterlayout.h"
#include "ticketcanvas.h"
#include "ticketpainter.h"
#include "unshowntexts.h"

#include <QFont>
#include <QRectF>

#include <functional>

class QPainter;

namespace tolvane::report {

/// @brief Paints sign-in sheets of a layout with an unscaled QPainter in device units, origin at the paper's corner.
///
/// The same conventions as the ticket painter: fonts in points, the frame's thin pen, texts
/// wrapped inside their cells, photos drawn from their stored bytes.
class RosterPainter
{
public:
    /// The values of entry @p index (in the sheets' order): display texts by field and the photo.
    using RowSource = std::function<TicketData(int index)>;

    RosterPainter(const RosterLayout &layout, double dotsPerInch);

    /// Paints @p page: its heading, exam times, page number, the caption row and one row per entry.
    /// A cell's text whose lines overflow it shrinks as a whole, down to the smallest size, before
    /// it is cut there. With @p unshown, each entry whose texts cannot be shown in full is noted there.
    void paint(TicketCanvas &canvas, const RosterPage &page, const RowSource &rows,
               UnshownTexts *unshown = nullptr) const;
    void paint(QPainter &painter, const RosterPage &page, const RowSource &rows) const;

    QRectF toDevice(const QRectF &mm) const;
    static QFont font(double points, bool bold = false);

private:
    void paintRow(TicketCanvas &canvas, int row, const TicketData &data, UnshownTexts *unshown) const;
    /// Draws @p text laid out in @p font in @p box (millimetres), aligned by @p alignment; with
    /// @p floorPoints it shrinks to fit, as WrappedText does, and is cut at the box. Returns the laid-out text.
    WrappedText drawText(TicketCanvas &canvas, const QString &text, const QFont &font, const QRectF &box,
                         Qt::Alignment alignment, double floorPoints = 0) const;

    RosterLayout m_layout;
    double m_dotsPerMm;
};

} // namespace tolvane::report
