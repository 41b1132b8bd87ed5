#include "ticketpainter.h"

#include "core/error.h"
#include "photo/bmp.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tolvane::report {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kScreenDpi = 96.0; // one picture pixel is one pixel of a 96-dpi screen

// Texts grow to their text: a box far larger than any value keeps them from being cut.
constexpr double kUnclippedExtent = 1.0e6;

} // namespace

QImage decodePhoto(const QByteArray &value)
{
    if (value.isEmpty())
        return {};
    try {
        return photo::readBmp(photo::stripPhotoPrefix(value));
    } catch (const Error &) {
        return {}; // an unreadable photo leaves its box empty; the rest of the ticket still prints
    }
}

QSizeF naturalPhotoSize(QSize pixels)
{
    return {pixels.width() * kMmPerInch / kScreenDpi, pixels.height() * kMmPerInch / kScreenDpi};
}

TicketPainter::TicketPainter(const TicketLayout &layout, double dotsPerInch)
    : m_layout(layout)
    , m_dotsPerMm(dotsPerInch / kMmPerInch)
{
}

QRectF TicketPainter::toDevice(const QRectF &mm) const
{
    return {mm.x() * m_dotsPerMm, mm.y() * m_dotsPerMm, mm.width() * m_dotsPerMm, mm.height() * m_dotsPerMm};
}

QRectF TicketPainter::photoTarget(const QRectF &boxMm, QSize pixels) const
{
    const QSizeF sizeMm = naturalPhotoSize(pixels);
    QRectF target(QPointF(), sizeMm);
    target.moveCenter(boxMm.center());
    return toDevice(target);
}

QFont TicketPainter::fontFor(const TicketElement &element)
{
    QFont font;
    font.setFamilies(TicketLayout::fontFamilies(element.bold));
    font.setPointSizeF(element.pointSize);
    font.setBold(element.bold);
    font.setUnderline(element.underline);
    return font;
}

void TicketPainter::paint(QPainter &painter, int index, const TicketData &data) const
{
    paintAt(painter, m_layout.bandOrigin(index), data);
}

void TicketPainter::paintAt(QPainter &painter, QPointF bandOriginMm, const TicketData &data) const
{
    painter.save();
    painter.fillRect(toDevice(QRectF(bandOriginMm, m_layout.bandSize())), Qt::white);

    for (const TicketElement &element : m_layout.elements()) {
        const QRectF rectMm = element.rect.translated(bandOriginMm);
        switch (element.kind) {
        case ElementKind::Shape: {
            QPen pen(Qt::black, std::max(1.0, kFramePenMm * m_dotsPerMm), Qt::SolidLine, Qt::SquareCap,
                     Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::white);
            painter.drawRect(toDevice(rectMm));
            break;
        }
        case ElementKind::Label:
        case ElementKind::DataText: {
            const QString text =
                element.kind == ElementKind::Label ? element.text : data.texts.value(element.field);
            if (text.isEmpty())
                break;
            painter.setFont(fontFor(element));
            painter.setPen(Qt::black);
            painter.setBrush(Qt::NoBrush);
            const QRectF device = toDevice(rectMm);
            painter.drawText(QRectF(device.topLeft(), QSizeF(kUnclippedExtent, kUnclippedExtent)),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
            break;
        }
        case ElementKind::DataImage:
            paintPhoto(painter, rectMm, data.photo);
            break;
        }
    }
    painter.restore();
}

void TicketPainter::paintPhoto(QPainter &painter, const QRectF &boxMm, const QByteArray &value) const
{
    const QImage image = decodePhoto(value);
    if (image.isNull())
        return;
    // Clip by choosing the visible part of the picture instead of a clip region: the
    // result is the same and a printer or PDF gets a plain image.
    const QRectF target = photoTarget(boxMm, image.size());
    const QRectF visible = target.intersected(toDevice(boxMm));
    if (visible.isEmpty())
        return;
    const double scaleX = image.width() / target.width();
    const double scaleY = image.height() / target.height();
    const QRectF source((visible.x() - target.x()) * scaleX, (visible.y() - target.y()) * scaleY,
                        visible.width() * scaleX, visible.height() * scaleY);
    painter.drawImage(visible, image, source);
}

} // namespace tolvane::report
