#pragma once

#include "ticketcanvas.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>

#include <memory>

class QTextLayout;
class QTextLine;

namespace tolvane::report {

class PdfDocument;

/// @brief A ticket canvas that builds PDF pages for a PdfDocument: the content's operators, the images shown, the glyphs used.
///
/// A text's glyphs are turned into operators once per laid-out text and line (one show
/// operator per run of a font, with the advances the layout chose), then placed wherever the
/// text is drawn again. Images are kept as they are; whoever writes the page encodes them.
class PdfPageCanvas : public TicketCanvas
{
public:
    /// @brief One page drawn: its content in device units (y down) and the images it names "/I<index>".
    struct Page
    {
        QByteArray content;
        QList<QImage> images;
    };

    /// A canvas for pages of @p document, whose fonts it notes the glyphs of; texts must be laid out at the document's units.
    explicit PdfPageCanvas(PdfDocument &document);
    ~PdfPageCanvas() override;

    /// The page drawn since the last call, leaving the canvas on a new, empty page.
    Page takePage();

    void save() override;
    void restore() override;
    void fillWhite(const QRectF &rect) override;
    void frame(const QRectF &rect, double penWidth) override;
    void clip(const QRectF &rect) override;
    void text(const WrappedText &text, QPointF topLeft) override;
    void image(const QRectF &target, const QImage &image, const QRectF &source) override;
    void symbol(const QRectF &target, const QImage &symbol) override;

private:
    /// @brief One font's glyphs of a line, ready to be placed: where it starts from the line's origin and how it shows.
    struct Run
    {
        QPointF start;
        QByteArray fontSelect; // "/F<n> <size> Tf"
        QByteArray show;       // the glyphs' show operator
        double width = 0; // from the first glyph's origin to the last one's advance
        bool underline = false;
        double underlineOffset = 0; // below the baseline
        double underlineWidth = 0;
    };
    struct LaidOut
    {
        std::weak_ptr<QTextLayout> layout; // tells a layout gone (and its address reused) from the key's own
        QHash<int, QList<Run>> lines;        // by line number
    };

    const QList<Run> &runsOf(const std::shared_ptr<QTextLayout> &layout, const QTextLine &line);
    QList<Run> makeRuns(const QTextLayout &layout, const QTextLine &line);
    void place(const QImage &image, const QRectF &target);

    PdfDocument &m_document;
    Page m_page;
    QHash<const QTextLayout *, LaidOut> m_laidOut;

    // Primitives for the sign-in sheets.
public:
    void outline(const QRectF &rect, double penWidth) override;
};

} // namespace tolvane::report
