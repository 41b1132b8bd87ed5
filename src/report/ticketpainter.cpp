#include "ticketpainter.h"

#include "core/error.h"
#include "photo/bmp.h"
#include "qrcode.h"

#include <QColor>
#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace tolvane::report {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kScreenDpi = 96.0; // one picture pixel is one pixel of a 96-dpi screen

// Text baselines sit on a grid of 96-dpi screen pixels, a quarter of a pixel below its lines: a
// rasteriser that rounds a glyph's origin and one that floors it (as PDF viewers do) then put it
// on the same pixel row, so the preview's page and a rendering of the PDF at the same resolution
// agree. Photos sit on the lines themselves: a photo at its natural size is then a pixel-exact
// copy on screen and in a PDF viewer alike.
constexpr double kTextGridOffset = 0.25;

// Texts are laid out at a printer's resolution (see WrappedText).
constexpr double kLayoutDpi = 1200.0;

/// A device of the layout resolution, for QTextLayout to take its font sizes from.
const QImage &layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        const int dotsPerMetre = qRound(kLayoutDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    return device;
}

/// @p value (page device units, @p unitsPerPixel to a screen pixel) moved to the grid line nearest
/// to it, @p offset pixels below that line.
double onScreenGrid(double value, double unitsPerPixel, double offset = 0)
{
    return (std::floor(value / unitsPerPixel + 0.5) + offset) * unitsPerPixel;
}

// A line whose bottom passes its box by less than this many device units still counts as fitting:
// rounding in the font's metrics must not cost a line.
constexpr double kFitTolerance = 0.5;

// Laid-out texts a ticket painter keeps: far more than the distinct repeated values of a walk.
constexpr qsizetype kMaxLaidOutTexts = 2048;

// The smallest check-in symbol, quiet zone left out, that a phone reads off a printed ticket.
constexpr double kMinCodeMm = 14.0;

} // namespace

QImage decodePhoto(const QByteArray &value)
{
    return decodePhoto(value, QSize());
}

QImage decodePhoto(const QByteArray &value, QSize least)
{
    if (value.isEmpty())
        return {};
    try {
        return photo::readBmpReduced(photo::stripPhotoPrefix(value), least);
    } catch (const Error &) {
        return {}; // an unreadable photo leaves its box empty; the rest of the ticket still prints
    }
}

QByteArray checkInCodeData(const TicketData &data)
{
    const QStringList fields = TicketLayout::checkInCodeFields();
    if (data.texts.value(fields.first()).isEmpty())
        return {};
    QStringList values;
    for (const QString &field : fields)
        values << data.texts.value(field);
    return values.join(QLatin1Char(';')).toUtf8();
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
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

namespace {

/// The photo of @p value for a ticket: a photo larger than any box shows is read only in its
/// centred part, so a 4096 x 4096 photo costs what a portrait does. Null when unreadable.
QImage ticketPhoto(const QByteArray &value, QSize &size, QPoint &origin)
{
    if (value.isEmpty())
        return {};
    try {
        const QByteArray bytes = photo::stripPhotoPrefix(value);
        const QSize whole = photo::bmpSize(bytes);
        const QSize part(std::min(whole.width(), kTicketPhotoPart), std::min(whole.height(), kTicketPhotoPart));
        origin = QPoint((whole.width() - part.width()) / 2, (whole.height() - part.height()) / 2);
        return photo::readBmpPart(bytes, QRect(origin, part), &size);
    } catch (const Error &) {
        size = QSize();
        origin = QPoint();
        return {}; // as decodePhoto: the box stays empty
    }
}

} // namespace

PreparedTicket prepareTicket(const TicketData &data)
{
    PreparedTicket ticket{data.texts, {}, {}, {}, {}};
    ticket.photo = ticketPhoto(data.photo, ticket.photoSize, ticket.photoOrigin);
    const QrMatrix matrix = encodeQr(checkInCodeData(data));
    if (matrix.isEmpty())
        return ticket;
    QImage &symbol = ticket.code;
    symbol = QImage(matrix.size, matrix.size, QImage::Format_Mono);
    symbol.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)}); // index 0 dark, as a PDF mask wants
    symbol.fill(1);
    for (int y = 0; y < matrix.size; ++y) {
        uchar *line = symbol.scanLine(y);
        for (int x = 0; x < matrix.size; ++x) {
            if (matrix.dark(x, y))
                line[x >> 3] &= uchar(~(0x80 >> (x & 7)));
        }
    }
    return ticket;
}

void TicketPainter::paint(QPainter &painter, int index, const TicketData &data) const
{
    paint(painter, index, prepareTicket(data));
}

void TicketPainter::paint(QPainter &painter, int index, const PreparedTicket &ticket) const
{
    paintAt(painter, m_layout.bandOrigin(index), ticket);
}

void TicketPainter::paintAt(QPainter &painter, QPointF bandOriginMm, const PreparedTicket &data) const
{
    PainterCanvas canvas(painter);
    paintAt(canvas, bandOriginMm, data);
}

void TicketPainter::paintAt(TicketCanvas &canvas, QPointF bandOriginMm, const PreparedTicket &data) const
{
    canvas.save();
    canvas.fillWhite(toDevice(QRectF(bandOriginMm, m_layout.bandSize())));
    const QRectF frameDevice = toDevice(m_layout.frame().translated(bandOriginMm));

    for (const TicketElement &element : m_layout.elements()) {
        const QRectF rectMm = element.rect.translated(bandOriginMm);
        switch (element.kind) {
        case ElementKind::Shape:
            canvas.frame(toDevice(rectMm), std::max(1.0, kFramePenMm * m_dotsPerMm));
            // Whatever the frame holds stays inside it: nothing reaches a neighbouring ticket.
            canvas.clip(frameDevice);
            break;
        case ElementKind::Label:
        case ElementKind::DataText: {
            const QString text =
                element.kind == ElementKind::Label ? element.text : data.texts.value(element.field);
            if (!text.isEmpty())
                paintText(canvas, element, bandOriginMm, text);
            break;
        }
        case ElementKind::DataImage:
            paintPhoto(canvas, rectMm, data.photo, data.photoSize, data.photoOrigin);
            break;
        }
    }
    paintCheckInCode(canvas, m_layout.checkInCodeBox().translated(bandOriginMm), data.code);
    canvas.restore();
}

const WrappedText &TicketPainter::laidOut(const TicketElement &element, const QString &text) const
{
    const QString key = element.name + QChar(0) + text;
    auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd()) {
        if (m_texts.size() >= kMaxLaidOutTexts)
            m_texts.clear();
        const QSizeF box = toDevice(m_layout.textBox(element)).size();
        // A text too tall or too long for its box shrinks as a whole before anything of it is cut.
        it = m_texts.insert(key, WrappedText(text, fontFor(element), box, Qt::AlignLeft | Qt::AlignTop,
                                             m_dotsPerMm * kMmPerInch, kFloorPoints));
    }
    return *it;
}

void TicketPainter::paintText(TicketCanvas &canvas, const TicketElement &element, QPointF bandOriginMm,
                              const QString &text) const
{
    const QRectF box = toDevice(m_layout.textBox(element).translated(bandOriginMm));
    const WrappedText &wrapped = laidOut(element, text);
    if (!wrapped.cut()) {
        canvas.text(wrapped, box.topLeft());
        return;
    }
    canvas.save();
    canvas.clip(box);
    canvas.text(wrapped, box.topLeft());
    canvas.restore();
}

QList<UnshownText> TicketPainter::unshown(const QHash<QString, QString> &texts) const
{
    QList<UnshownText> found;
    for (const TicketElement &element : m_layout.elements()) {
        if (element.kind != ElementKind::DataText)
            continue;
        const QString text = texts.value(element.field);
        if (text.isEmpty())
            continue;
        const WrappedText &wrapped = laidOut(element, text);
        if (wrapped.cut() || !wrapped.missing().isEmpty())
            found.append({element.field, wrapped.missing(), wrapped.cut()});
    }
    return found;
}

WrappedText::WrappedText(const QString &text, const QFont &font, QSizeF size, Qt::Alignment alignment,
                         double dotsPerInch, double floorPoints)
    : m_scale(dotsPerInch / kLayoutDpi)
    , m_pointSize(font.pointSizeF())
{
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    // Unicode line breaking: between two Chinese characters and at spaces; a run with no
    // break opportunity that is wider than the box breaks anywhere.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Unhinted advances, as a PDF places its glyphs.
    option.setUseDesignMetrics(true);
    const QSizeF box = size / m_scale;
    QFont sized = font;
    double used = 0;
    for (;;) {
        m_layout = std::make_shared<QTextLayout>(text, sized, &layoutDevice());
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        double y = 0;
        bool full = false;
        int lines = 0;
        int started = 0; // lines that start inside the box
        m_fitting = 0;
        used = 0;
        for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, y));
            ++lines;
            if (y < box.height())
                ++started;
            y += line.height();
            // A line that would reach past the box's bottom is cut, with every line after it.
            if (full || (y - box.height()) * m_scale > kFitTolerance) {
                full = true;
            } else {
                ++m_fitting;
                used = y;
            }
        }
        m_layout->endLayout();
        if (m_fitting == lines || floorPoints <= 0)
            break;
        const double smaller = m_pointSize - kShrinkStep;
        if (smaller < floorPoints - 1e-9) {
            // At the floor and still too tall: the lines that start in the box are drawn and cut there.
            m_cut = true;
            m_fitting = started;
            used = std::min(y, box.height());
            break;
        }
        m_pointSize = smaller;
        sized.setPointSizeF(m_pointSize);
    }
    if (alignment & Qt::AlignVCenter)
        m_top = std::max(0.0, (box.height() - used) / 2);
    m_missing = uncoveredCharacters(*m_layout);
}

QList<char32_t> uncoveredCharacters(const QTextLayout &layout)
{
    const auto hasGlyphZero = [](const QList<QGlyphRun> &runs) {
        for (const QGlyphRun &run : runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            if (std::find(glyphs.cbegin(), glyphs.cend(), 0u) != glyphs.cend())
                return true;
        }
        return false;
    };
    QList<char32_t> missing;
    // Most texts have every glyph: one look at the whole text settles them.
    if (!hasGlyphZero(layout.glyphRuns()))
        return missing;
    const QString text = layout.text();
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int length = pair ? 2 : 1;
        const char32_t character = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (hasGlyphZero(layout.glyphRuns(int(i), length)) && !missing.contains(character))
            missing.append(character);
        i += length;
    }
    return missing;
}

void WrappedText::forEachLine(QPointF topLeft, const std::function<void(const QTextLine &, QPointF)> &draw) const
{
    const QPointF origin = m_scale != 1.0 ? QPointF() : topLeft;
    const double unitsPerPixel = kLayoutDpi * m_scale / kScreenDpi;
    for (int i = 0; i < m_fitting; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const double baseline = topLeft.y() + (m_top + line.y() + line.ascent()) * m_scale;
        const double shift = onScreenGrid(baseline, unitsPerPixel, kTextGridOffset) - baseline;
        draw(line, origin + QPointF(0, m_top + shift / m_scale));
    }
}

void WrappedText::draw(QPainter &painter, QPointF topLeft) const
{
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // At the layout's own resolution (a printer) the lines are drawn as they are: a transform
    // would cost a PDF a change of state around every text.
    const bool scaled = m_scale != 1.0;
    if (scaled) {
        painter.save();
        painter.translate(topLeft);
        painter.scale(m_scale, m_scale);
    }
    forEachLine(topLeft, [&painter](const QTextLine &line, QPointF origin) { line.draw(&painter, origin); });
    if (scaled)
        painter.restore();
}

void drawWrappedText(QPainter &painter, const QString &text, const QFont &font, const QRectF &box,
                     Qt::Alignment alignment)
{
    WrappedText(text, font, box.size(), alignment, painter.device()->logicalDpiY()).draw(painter, box.topLeft());
}

QImage scaledPart(const QImage &image, const QRect &part, QSize size)
{
    // A view of the part, without a copy of its pixels.
    const QImage view(image.constScanLine(part.y()) + qsizetype(part.x()) * (image.depth() / 8), part.width(),
                      part.height(), image.bytesPerLine(), image.format());
    // Picked pixels first, to four times the size, then averaged: the cost follows the thumbnail,
    // not the photo, and the result is as smooth as an average over the whole part.
    const QSize picked = size * 4;
    const QImage near = part.width() > picked.width() && part.height() > picked.height()
        ? view.scaled(picked, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        : view;
    return near.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void drawPhotoCovering(TicketCanvas &canvas, const QRectF &box, const QImage &image)
{
    if (image.isNull() || box.isEmpty())
        return;
    // The picture's part with the box's proportions, centred: the thumbnail fills its box.
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF part(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part);
    // No thumbnail gets more pixels than a 120 x 160 portrait has across the same box: a larger
    // photo is scaled down here, before a PDF encodes it or a screen scales it at every paint.
    const double portrait = std::max(box.width() / kPortraitSize.width(), box.height() / kPortraitSize.height());
    const QSize most(qCeil(box.width() / portrait), qCeil(box.height() / portrait));
    const QRect whole = source.toAlignedRect().intersected(image.rect());
    if (whole.width() <= most.width() || whole.height() <= most.height() || image.depth() % 8 != 0) {
        canvas.thumbnail(box, image, source);
        return;
    }
    const QImage reduced = scaledPart(image, whole, most);
    canvas.thumbnail(box, reduced, QRectF(reduced.rect()));
}

void drawPhotoCovering(QPainter &painter, const QRectF &box, const QByteArray &value)
{
    PainterCanvas canvas(painter);
    drawPhotoCovering(canvas, box, decodePhoto(value));
}

void TicketPainter::paintPhoto(TicketCanvas &canvas, const QRectF &boxMm, const QImage &image, QSize wholeSize,
                               QPoint origin) const
{
    if (image.isNull())
        return;
    // Of a large photo the image holds a part (at origin) of the whole (wholeSize).
    const QSize whole = wholeSize.isValid() ? wholeSize : image.size();
    // Clip by choosing the visible part of the picture instead of a clip region: the
    // result is the same and a printer or PDF gets a plain image.
    const QRectF natural = photoTarget(boxMm, whole);
    // The photo moves onto the screen grid, and its box with it: a photo of the box's own size stays whole.
    const double unitsPerPixel = m_dotsPerMm * kMmPerInch / kScreenDpi;
    const QPointF shift =
        QPointF(onScreenGrid(natural.x(), unitsPerPixel), onScreenGrid(natural.y(), unitsPerPixel)) - natural.topLeft();
    const QRectF target = natural.translated(shift);
    const QRectF visible = target.intersected(toDevice(boxMm).translated(shift));
    if (visible.isEmpty())
        return;
    const double scaleX = whole.width() / target.width();
    const double scaleY = whole.height() / target.height();
    const QRectF source = QRectF((visible.x() - target.x()) * scaleX, (visible.y() - target.y()) * scaleY,
                                 visible.width() * scaleX, visible.height() * scaleY)
                              .translated(-origin);
    if (whole == image.size() && source.toRect() == image.rect())
        canvas.image(target, image, image.rect()); // the whole image: a PDF takes it as it is, without a copy
    else
        canvas.image(visible, image, source);
}

void TicketPainter::paintCheckInCode(TicketCanvas &canvas, const QRectF &boxMm, const QImage &symbol) const
{
    if (symbol.isNull())
        return;
    const int modules = symbol.width();
    const QRectF box = toDevice(boxMm);
    double module = box.width() / (modules + 2 * kQrQuietZone);
    // Whole pixels per module make every module the same size on a raster, which readers like;
    // the symbol stays centred, so the quiet zone only grows.
    const double whole = std::floor(module);
    const bool wholePixels = whole >= 1 && whole * modules >= kMinCodeMm * m_dotsPerMm;
    if (wholePixels)
        module = whole;
    const double side = module * modules;
    QPointF origin(box.center().x() - side / 2, box.center().y() - side / 2);
    if (wholePixels)
        origin = QPointF(std::round(origin.x()), std::round(origin.y()));

    // One one-bit picture, a pixel per module, scaled without smoothing: a printer or PDF gets a
    // single small image mask instead of a rectangle per run of dark modules, and a screen the
    // same squares. No white ground of its own: the frame's fill is white, and a text reaching
    // the square would show.
    canvas.symbol(QRectF(origin, QSizeF(side, side)), symbol);
}

void PainterCanvas::save()
{
    m_painter.save();
}

void PainterCanvas::restore()
{
    m_painter.restore();
}

void PainterCanvas::fillWhite(const QRectF &rect)
{
    m_painter.fillRect(rect, Qt::white);
}

void PainterCanvas::frame(const QRectF &rect, double penWidth)
{
    m_painter.setPen(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_painter.setBrush(Qt::white);
    m_painter.drawRect(rect);
}

void PainterCanvas::clip(const QRectF &rect)
{
    m_painter.setClipRect(rect);
}

void PainterCanvas::text(const WrappedText &text, QPointF topLeft)
{
    text.draw(m_painter, topLeft);
}

void PainterCanvas::image(const QRectF &target, const QImage &image, const QRectF &source)
{
    // Lossless: a PDF gets the photo's pixels exactly, compressed with Flate, not re-encoded as JPEG.
    m_painter.setRenderHint(QPainter::LosslessImageRendering);
    if (source == QRectF(image.rect()))
        m_painter.drawImage(target, image);
    else
        m_painter.drawImage(target, image, source);
}

void PainterCanvas::symbol(const QRectF &target, const QImage &symbol)
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.setPen(Qt::black);
    m_painter.drawImage(target, symbol);
    m_painter.restore();
}

void PainterCanvas::outline(const QRectF &rect, double penWidth)
{
    m_painter.setPen(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(rect);
}

void PainterCanvas::thumbnail(const QRectF &target, const QImage &image, const QRectF &source)
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
    m_painter.drawImage(target, image, source);
    m_painter.restore();
}

} // namespace tolvane::report
