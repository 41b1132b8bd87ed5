#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace tolvane::report {

class WrappedText;

/// @brief What a ticket is drawn onto, in device units from the page's top-left corner: a
/// painter on any device, or a PDF page built by hand.
class TicketCanvas
{
public:
    virtual ~TicketCanvas() = default;

    /// Saves the clip, to be put back by restore().
    virtual void save() = 0;
    virtual void restore() = 0;
    /// Paints @p rect white.
    virtual void fillWhite(const QRectF &rect) = 0;
    /// Paints @p rect white and outlines it in black, the pen @p penWidth wide, square-capped and mitred.
    virtual void frame(const QRectF &rect, double penWidth) = 0;
    /// Cuts everything drawn after it, until restore(), to @p rect.
    virtual void clip(const QRectF &rect) = 0;
    /// Draws the lines of @p text that fit, its box's top-left corner at @p topLeft.
    virtual void text(const WrappedText &text, QPointF topLeft) = 0;
    /// Draws part @p source of @p image (pixels) into @p target, losslessly.
    virtual void image(const QRectF &target, const QImage &image, const QRectF &source) = 0;
    /// Draws one-bit @p symbol into @p target, pixel for pixel as black squares, unsmoothed.
    virtual void symbol(const QRectF &target, const QImage &symbol) = 0;
    /// Outlines @p rect in black, the pen @p penWidth wide, square-capped and mitred, leaving its inside as it is.
    virtual void outline(const QRectF &rect, double penWidth) = 0;
    /// Draws part @p source of @p image scaled into @p target, smoothed where the device scales
    /// it (a thumbnail); a PDF keeps the pixels and leaves the scaling to its reader.
    virtual void thumbnail(const QRectF &target, const QImage &image, const QRectF &source)
    {
        this->image(target, image, source);
    }
};

/// @brief A ticket canvas that draws with a QPainter.
class PainterCanvas : public TicketCanvas
{
public:
    explicit PainterCanvas(QPainter &painter)
        : m_painter(painter)
    {
    }

    void save() override;
    void restore() override;
    void fillWhite(const QRectF &rect) override;
    void frame(const QRectF &rect, double penWidth) override;
    void clip(const QRectF &rect) override;
    void text(const WrappedText &text, QPointF topLeft) override;
    void image(const QRectF &target, const QImage &image, const QRectF &source) override;
    void symbol(const QRectF &target, const QImage &symbol) override;
    void outline(const QRectF &rect, double penWidth) override;
    void thumbnail(const QRectF &target, const QImage &image, const QRectF &source) override;

private:
    QPainter &m_painter;
};

} // namespace tolvane::report
