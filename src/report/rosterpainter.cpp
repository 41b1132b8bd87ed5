#include "rosterpainter.h"

#include <QPainter>

#include <algorithm>

namespace tolvane::report {

namespace {

constexpr double kMmPerInch = 25.4;
// 18 points are 6.35 mm, against a heading box 10 mm high.
constexpr double kHeadingPoints = 18.0;
constexpr double kTextPoints = 10.5;
// Room between a cell's rule and its text.
constexpr double kCellPadding = 1.0;

} // namespace

RosterPainter::RosterPainter(const RosterLayout &layout, double dotsPerInch)
    : m_layout(layout)
    , m_dotsPerMm(dotsPerInch / kMmPerInch)
{
}

QRectF RosterPainter::toDevice(const QRectF &mm) const
{
    return {mm.x() * m_dotsPerMm, mm.y() * m_dotsPerMm, mm.width() * m_dotsPerMm, mm.height() * m_dotsPerMm};
}

// Without hinting, glyph widths are not rounded to the device's pixel grid, so line breaks depend
// less on the resolution.
QFont RosterPainter::font(double points, bool bold)
{
    QFont font;
    font.setFamilies(TicketLayout::fontFamilies(bold));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Passes no UnshownTexts, so painting with a QPainter does not collect entries whose texts were
// cut.
void RosterPainter::paint(QPainter &painter, const RosterPage &page, const RowSource &rows) const
{
    PainterCanvas canvas(painter);
    paint(canvas, page, rows);
}

WrappedText RosterPainter::drawText(TicketCanvas &canvas, const QString &text, const QFont &font, const QRectF &box,
                                    Qt::Alignment alignment, double floorPoints) const
{
    const QRectF device = toDevice(box);
    // Multiplying back gives the dots per inch the painter was built with, so the font's points
    // and the box share one scale. At 300 dpi a millimetre is 300 / 25.4 = 11.81 units.
    WrappedText wrapped(text, font, device.size(), alignment, m_dotsPerMm * kMmPerInch, floorPoints);
    // The clip is set only for text that overflows, and save() and restore() keep it from reaching
    // the next cell.
    if (wrapped.cut()) {
        canvas.save();
        canvas.clip(device);
    }
    canvas.text(wrapped, device.topLeft());
    if (wrapped.cut())
        canvas.restore();
    return wrapped;
}

void RosterPainter::paint(TicketCanvas &canvas, const RosterPage &page, const RowSource &rows,
                          UnshownTexts *unshown) const
{
    canvas.save();
    drawText(canvas, page.heading, font(kHeadingPoints, true), m_layout.headingRect(),
             Qt::AlignHCenter | Qt::AlignVCenter);
    if (!page.examTimes.isEmpty())
        drawText(canvas, RosterLayout::examTimesCaption() + page.examTimes, font(kTextPoints),
                 m_layout.examTimesRect(), Qt::AlignLeft | Qt::AlignVCenter);
    drawText(canvas, RosterLayout::pageNumber(page.page, page.pages), font(kTextPoints), m_layout.pageNumberRect(),
             Qt::AlignRight | Qt::AlignVCenter);

    const QList<RosterColumn> &columns = m_layout.columns();
    // The pen never gets thinner than one device unit, so the rules stay visible at low
    // resolutions.
    const double pen = std::max(1.0, kFramePenMm * m_dotsPerMm);
    for (int c = 0; c < columns.size(); ++c) {
        const QRectF cell = m_layout.cellRect(-1, c);
        canvas.outline(toDevice(cell), pen);
        // Regular weight: the bold face's shared radical glyphs would make "身" read back as "⾝".
        drawText(canvas, columns[c].caption, font(kTextPoints), cell.adjusted(kCellPadding, 0, -kCellPadding, 0),
                 Qt::AlignHCenter | Qt::AlignVCenter);
    }
    // The row number restarts on each page while the entry index runs on: with ten rows a page,
    // row 0 of a room's second page is entry first = 10 if that room starts the list.
    for (int row = 0; row < page.count; ++row)
        paintRow(canvas, row, rows(page.first + row), unshown);
    canvas.restore();
}

void RosterPainter::paintRow(TicketCanvas &canvas, int row, const TicketData &data, UnshownTexts *unshown) const
{
    const QList<RosterColumn> &columns = m_layout.columns();
    const double pen = std::max(1.0, kFramePenMm * m_dotsPerMm);
    QList<UnshownText> notShown;
    for (int c = 0; c < columns.size(); ++c) {
        const QRectF cell = m_layout.cellRect(row, c);
        canvas.outline(toDevice(cell), pen);
        switch (columns[c].cell) {
        case RosterCell::Text: {
            const QString text = data.texts.value(columns[c].field);
            if (text.isEmpty())
                break;
            const WrappedText wrapped =
                drawText(canvas, text, font(kTextPoints),
                         cell.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding),
                         Qt::AlignHCenter | Qt::AlignVCenter, kFloorPoints);
            if (wrapped.cut() || !wrapped.missing().isEmpty())
                notShown.append({columns[c].field, wrapped.missing(), wrapped.cut()});
            break;
        }
        case RosterCell::Photo:
            // Read at twice a portrait's pixels at most: the thumbnail is scaled to a portrait's.
            drawPhotoCovering(canvas, toDevice(m_layout.photoBox(row)), decodePhoto(data.photo, kPortraitSize * 2));
            break;
        case RosterCell::Signature:
            break; // the empty cell is the box the candidate signs in
        }
    }
    if (unshown) {
        unshown->countRecord();
        unshown->add(data.texts.value(QStringLiteral("Name")), data.texts.value(QStringLiteral("IDCard")), notShown);
    }
}

} // namespace tolvane::report
