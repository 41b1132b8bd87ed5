#pragma once

#include "ticketcanvas.h"
#include "ticketlayout.h"
#include "unshowntexts.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QTextLayout;
class QTextLine;

namespace tolvane::report {

/// @brief The values one ticket prints: display text by column name and the photo bytes; empty for a blank ticket.
struct TicketData
{
    QHash<QString, QString> texts;
    QByteArray photo;
};

/// @brief A ticket ready to paint: its texts, its decoded photo and its check-in symbol (one pixel
/// a module, dark at colour index 0; null for no code). Made without a painter, on any thread.
struct PreparedTicket
{
    QHash<QString, QString> texts;
    /// The photo, or of a photo larger than any box shows its centred part, at photoOrigin.
    QImage photo;
    QImage code;
    /// The whole photo's size, which sets where it lies.
    QSize photoSize;
    QPoint photoOrigin;
};

/// The most pixels a side of a ticket's photo box can show: of a larger photo only the centred
/// part of this size is read (the photo prints at its natural size, centred on its box).
inline constexpr int kTicketPhotoPart = 512;

/// The ticket of @p data made ready to paint: the photo decoded, the check-in code encoded.
/// Throws Error when the code's data exceed what a symbol holds.
PreparedTicket prepareTicket(const TicketData &data);

/// The photo of a photo value (BMP bytes, with or without the stored prefix); a null image
/// for an empty or unreadable value, so that a bad photo leaves its box empty instead of
/// breaking off the page.
QImage decodePhoto(const QByteArray &value);
/// As decodePhoto(), reduced to no fewer pixels than @p least (readBmpReduced): a thumbnail's photo.
QImage decodePhoto(const QByteArray &value, QSize least);

/// What the ticket's check-in code holds: the exam number and the identity-card number joined
/// by ";", in UTF-8; empty, for no code, when the exam number is empty.
QByteArray checkInCodeData(const TicketData &data);

/// Size in millimetres of @p pixels shown at their natural size, one picture pixel being
/// one screen pixel of 1/96 inch.
QSizeF naturalPhotoSize(QSize pixels);

/// @brief A text laid out once in a box and drawn as often as needed: the lines that fit its
/// height, wrapped at its width.
///
/// Laying out (shaping) is the dear part of drawing a text; a report that prints the same
/// captions and many of the same values on every ticket lays each out once.
///
/// The layout is made at one resolution for every device and drawn scaled: fonts come in
/// whole device pixels, so a 22-point text laid out on a 96-dpi screen would be 29 pixels
/// high where the printer's is 29.33, and could even wrap elsewhere. Laid out once at the
/// printer's resolution, the preview shows the printed lines, glyph for glyph.
class WrappedText
{
public:
    /// Lays @p text out in @p font in a box of @p size (device units of a @p dotsPerInch device),
    /// as drawWrappedText() describes. With a @p floorPoints, a text whose wrapped lines overflow
    /// the box is laid out again, the whole text half a point smaller each time, until its lines
    /// fit or it reaches that size; there the lines that start in the box are drawn, for the
    /// canvas to cut at the box (cut() tells).
    WrappedText(const QString &text, const QFont &font, QSizeF size, Qt::Alignment alignment, double dotsPerInch,
                double floorPoints = 0);
    /// Draws the lines that fit with the box's top-left corner at @p topLeft (device units).
    void draw(QPainter &painter, QPointF topLeft) const;
    /// Calls @p draw for each line that fits, with the point draw() would draw it at: device
    /// units where scale() is 1, else layout units from @p topLeft, to be scaled by scale().
    void forEachLine(QPointF topLeft, const std::function<void(const QTextLine &, QPointF)> &draw) const;
    /// Device units per layout unit.
    double scale() const { return m_scale; }
    /// The laid-out text, shared by every copy.
    const std::shared_ptr<QTextLayout> &layout() const { return m_layout; }
    /// The size the text was laid out at, in points: the font's own, or smaller where it was shrunk.
    double pointSize() const { return m_pointSize; }
    /// Whether the text was shrunk to the floor and still overflows its box.
    bool cut() const { return m_cut; }
    /// The characters no installed font covers (drawn as boxes), each once, in text order.
    const QList<char32_t> &missing() const { return m_missing; }

private:
    std::shared_ptr<QTextLayout> m_layout; // shared: copies of a laid-out text draw the same lines
    double m_scale = 1;                    // device units per layout unit
    int m_fitting = 0;
    double m_top = 0; // where the first line starts below the box's top, in layout units
    double m_pointSize = 0;
    bool m_cut = false;
    QList<char32_t> m_missing;
};

/// The characters of @p layout (laid out) that no font covers: those whose cluster holds glyph 0
/// after the font fallback, each once, in text order.
QList<char32_t> uncoveredCharacters(const QTextLayout &layout);

/// The smallest size a ticket's text is shrunk to before it is cut, in points.
inline constexpr double kFloorPoints = 5.0;
/// The step a text shrinks by, in points.
inline constexpr double kShrinkStep = 0.5;

/// Lays @p text out in @p font, from @p box's left edge to its right edge, wrapping there (between
/// Chinese characters, at spaces, anywhere in a run too long for a line), and draws the lines
/// that fit in the box's height, aligned by @p alignment (horizontally; Qt::AlignVCenter centres
/// the lines drawn in the box's height). @p box is in @p painter's device units.
void drawWrappedText(QPainter &painter, const QString &text, const QFont &font, const QRectF &box,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

/// Draws the picture of photo value @p value scaled to cover @p box (device units) and centred,
/// its overhang cut off; a null or unreadable value draws nothing.
void drawPhotoCovering(QPainter &painter, const QRectF &box, const QByteArray &value);
/// Draws @p image scaled to cover @p box (device units) and centred, its overhang cut off, onto @p canvas.
void drawPhotoCovering(TicketCanvas &canvas, const QRectF &box, const QImage &image);

/// The size of a captured portrait, the photo every thumbnail is made for.
inline constexpr QSize kPortraitSize{120, 160};

/// Part @p part of @p image scaled smoothly to @p size, at a cost that follows @p size more than
/// the part: a 4096 x 4096 photo gives its thumbnail in a few milliseconds.
QImage scaledPart(const QImage &image, const QRect &part, QSize size);

/// Millimetres of the frame's outline: the thin pen is 0.26 mm (one pixel at 96 dpi), never
/// thinner than one device pixel.
inline constexpr double kFramePenMm = 0.26;

/// @brief Paints tickets of a layout with a QPainter whose unit is the device unit and whose origin is the page's top-left corner.
///
/// Fonts are set in points, so the painter must be unscaled and its device's logical
/// resolution must be the one given here (it is, for printers, PDF writers and images
/// whose dots per metre are set).
class TicketPainter
{
public:
    TicketPainter(const TicketLayout &layout, double dotsPerInch);

    double dotsPerMm() const { return m_dotsPerMm; }
    const TicketLayout &layout() const { return m_layout; }

    /// Paints ticket @p index of the page at its band: the band's white ground, the frame,
    /// the captions, the values of @p data, its photo and its check-in code. Texts keep their left edge and wrap at
    /// the frame's right edge; a text whose lines would reach the element below shrinks as a
    /// whole, down to the smallest size, and only there is cut at its box; nothing is drawn
    /// outside the frame.
    void paint(QPainter &painter, int index, const TicketData &data) const;
    void paint(QPainter &painter, int index, const PreparedTicket &ticket) const;
    /// Paints one ticket with its band's top-left corner at @p bandOriginMm.
    void paintAt(QPainter &painter, QPointF bandOriginMm, const PreparedTicket &ticket) const;
    void paintAt(TicketCanvas &canvas, QPointF bandOriginMm, const PreparedTicket &ticket) const;

    /// Device rectangle of a rectangle in millimetres.
    QRectF toDevice(const QRectF &mm) const;
    /// Device rectangle the photo @p pixels takes in a box given in millimetres: natural size,
    /// centred; may stand out of the box (the box clips it).
    QRectF photoTarget(const QRectF &boxMm, QSize pixels) const;

    static QFont fontFor(const TicketElement &element);

    /// The data texts of @p texts that this painter cannot show in full: characters no font
    /// covers, or a text cut at its box even at the smallest size. In the layout's order.
    QList<UnshownText> unshown(const QHash<QString, QString> &texts) const;

private:
    /// Lays @p text out from the element's left edge to the frame's right edge, wrapping there,
    /// and draws the lines that fit above the element below.
    void paintText(TicketCanvas &canvas, const TicketElement &element, QPointF bandOriginMm, const QString &text) const;
    /// @p text laid out for @p element's box, from the painter's store of laid-out texts.
    const WrappedText &laidOut(const TicketElement &element, const QString &text) const;
    void paintPhoto(TicketCanvas &canvas, const QRectF &boxMm, const QImage &image, QSize wholeSize = QSize(),
                    QPoint origin = QPoint()) const;
    /// Draws the QR symbol @p symbol centred in @p boxMm (its quiet zone included), in whole
    /// device pixels per module where that keeps the symbol at least 14 mm wide.
    void paintCheckInCode(TicketCanvas &canvas, const QRectF &boxMm, const QImage &symbol) const;

    TicketLayout m_layout;
    double m_dotsPerMm;
    // Laid-out texts by element and text; the captions and the many repeated values (sex,
    // college, exam time) are laid out once a walk. Emptied when full, which bounds it.
    mutable QHash<QString, WrappedText> m_texts;
};

} // namespace tolvane::report
