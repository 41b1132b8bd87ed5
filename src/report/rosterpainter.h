#pragma once

#include "rosterlayout.h"
#include "ticketpainter.h"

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
    void paint(QPainter &painter, const RosterPage &page, const RowSource &rows) const;

    QRectF toDevice(const QRectF &mm) const;
    static QFont font(double points, bool bold = false);

private:
    void paintRow(QPainter &painter, int row, const TicketData &data) const;

    RosterLayout m_layout;
    double m_dotsPerMm;
};

} // namespace tolvane::report
