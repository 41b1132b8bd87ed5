#pragma once

#include "pdffonts.h"
#include "ticketcanvas.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>

#include <memory>

class QGlyphRun;
class QTextLayout;
class QTextLine;

namespace tolvane::report {

/// @brief A ticket canvas that builds PDF pages for a PdfDocument: the content's operators, the images shown, the glyphs used.
///
/// A text's glyphs are turned into operators once per laid-out text and line (one show
/// operator per run of a font, at the positions the layout chose), then placed wherever the
/// text is drawn again. A face that cannot be embedded has its glyphs drawn as outlines, or as
/// pictures where they have none (colour emoji); a line whose glyphs do not stand one for one
/// for its characters carries its text for copying. Images are kept as they are; whoever
/// writes the page encodes them. The fonts used are collected here, on the thread that draws.
class PdfPageCanvas : public TicketCanvas
{
public:
    /// @brief One page drawn: its content in device units (y down) and the images it names "/I<index>".
    struct Page
    {
        QByteArray content;
        QList<QImage> images;
    };

    /// A canvas for pages of a PdfDocument; texts must be laid out at the document's units.
    PdfPageCanvas();
    ~PdfPageCanvas() override;

    /// The page drawn since the last call, leaving the canvas on a new, empty page.
    Page takePage();
    /// The fonts of every page drawn so far, for PdfDocument::finish().
    const PdfFonts &fonts() const { return m_fonts; }

    void save() override;
    void restore() override;
    void fillWhite(const QRectF &rect) override;
    void frame(const QRectF &rect, double penWidth) override;
    void clip(const QRectF &rect) override;
    void text(const WrappedText &text, QPointF topLeft) override;
    void image(const QRectF &target, const QImage &image, const QRectF &source) override;
    void symbol(const QRectF &target, const QImage &symbol) override;

private:
    /// @brief A glyph drawn as a picture: the image and where it lies from its run's start.
    struct GlyphImage
    {
        QImage image;
        QRectF target;
    };
    /// @brief One font's glyphs of a line, ready to be placed: where it starts from the line's origin and how it shows.
    struct Run
    {
        QPointF start;
        QByteArray fontSelect; // "/F<n> <size> Tf" for glyphs shown in an embedded font
        QByteArray show;       // the glyphs' show operators
        QByteArray paths;      // outlines drawn and boxes for missing glyphs, filled, from the start
        QList<GlyphImage> images;
        double left = 0;  // the leftmost glyph's left edge, from the line's origin
        double right = 0; // the rightmost glyph's advance's end
        double size = 0;
        bool underline = false;
        double underlineOffset = 0; // below the baseline
        double underlineWidth = 0;
    };
    /// @brief One line's runs, and the text it carries for copying where its glyphs do not.
    struct Line
    {
        QList<Run> runs;
        QString actualText;          // empty where every glyph maps to its own characters
        QByteArray actualTextString; // actualText as a PDF text string, made once
        bool shows = false;          // whether some run shows glyphs of a font
    };
    struct LaidOut
    {
        std::weak_ptr<QTextLayout> layout; // tells a layout gone (and its address reused) from the key's own
        QHash<int, Line> lines;            // by line number
    };

    const Line &lineOf(const std::shared_ptr<QTextLayout> &layout, const QTextLine &line);
    Line makeLine(const QTextLayout &layout, const QTextLine &line);
    Run shownRun(const QGlyphRun &glyphRun, int font, const QString &lineText, bool oneForOne);
    static Run drawnRun(const QGlyphRun &glyphRun, bool coloured);
    /// Appends the coordinates of @p at to the page's content.
    void appendPoint(QPointF at);
    void place(const QImage &image, const QRectF &target);

    PdfFonts m_fonts;
    Page m_page;
    QHash<const QTextLayout *, LaidOut> m_laidOut;

    // Primitives for the sign-in sheets.
public:
    void outline(const QRectF &rect, double penWidth) override;
};

} // namespace tolvane::report
