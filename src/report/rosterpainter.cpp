#include "rosterpainter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tolvane::report {

namespace {

constexpr double kMmPerInch = 25.4;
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

QFont RosterPainter::font(double points, bool bold)
{
    QFont font;
    font.setFamilies(TicketLayout::fontFamilies(bold));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void RosterPainter::paint(QPainter &painter, const RosterPage &page, const RowSource &rows) const
{
    painter.save();
    drawWrappedText(painter, page.heading, font(kHeadingPoints, true), toDevice(m_layout.headingRect()),
                    Qt::AlignHCenter | Qt::AlignVCenter);
    if (!page.examTimes.isEmpty())
        drawWrappedText(painter, RosterLayout::examTimesCaption() + page.examTimes, font(kTextPoints),
                        toDevice(m_layout.examTimesRect()), Qt::AlignLeft | Qt::AlignVCenter);
    drawWrappedText(painter, RosterLayout::pageNumber(page.page, page.pages), font(kTextPoints),
                    toDevice(m_layout.pageNumberRect()), Qt::AlignRight | Qt::AlignVCenter);

    painter.setPen(QPen(Qt::black, std::max(1.0, kFramePenMm * m_dotsPerMm), Qt::SolidLine, Qt::SquareCap,
                        Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const QList<RosterColumn> &columns = m_layout.columns();
    for (int c = 0; c < columns.size(); ++c) {
        const QRectF cell = m_layout.cellRect(-1, c);
        painter.drawRect(toDevice(cell));
        // Regular weight: the bold face's shared radical glyphs would make "身" read back as "⾝".
        drawWrappedText(painter, columns[c].caption, font(kTextPoints),
                        toDevice(cell.adjusted(kCellPadding, 0, -kCellPadding, 0)), Qt::AlignHCenter | Qt::AlignVCenter);
    }
    for (int row = 0; row < page.count; ++row)
        paintRow(painter, row, rows(page.first + row));
    painter.restore();
}

void RosterPainter::paintRow(QPainter &painter, int row, const TicketData &data) const
{
    const QList<RosterColumn> &columns = m_layout.columns();
    const QPen rule = painter.pen();
    for (int c = 0; c < columns.size(); ++c) {
        const QRectF cell = m_layout.cellRect(row, c);
        painter.setPen(rule);
        painter.drawRect(toDevice(cell));
        switch (columns[c].cell) {
        case RosterCell::Text: {
            const QString text = data.texts.value(columns[c].field);
            if (!text.isEmpty())
                drawWrappedText(painter, text, font(kTextPoints),
                                toDevice(cell.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding)),
                                Qt::AlignHCenter | Qt::AlignVCenter);
            break;
        }
        case RosterCell::Photo:
            drawPhotoCovering(painter, toDevice(m_layout.photoBox(row)), data.photo);
            break;
        case RosterCell::Signature:
            break; // the empty cell is the box the candidate signs in
        }
    }
}

} // namespace tolvane::report
