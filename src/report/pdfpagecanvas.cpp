#include "pdfpagecanvas.h"

#include "pdfdocument.h"
#include "ticketpainter.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

namespace tolvane::report {

namespace {

// Texts whose operators a canvas keeps: the captions and the repeated values of a walk, and more.
constexpr qsizetype kMaxLaidOutTexts = 2048;

QByteArray number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

QByteArray rectangle(const QRectF &rect)
{
    return number(rect.x()) + ' ' + number(rect.y()) + ' ' + number(rect.width()) + ' ' + number(rect.height()) + " re";
}

QByteArray glyphHex(quint32 glyph)
{
    return QByteArray::number(glyph, 16).rightJustified(4, '0');
}

} // namespace

PdfPageCanvas::PdfPageCanvas(PdfDocument &document)
    : m_document(document)
{
}

PdfPageCanvas::~PdfPageCanvas() = default;

PdfPageCanvas::Page PdfPageCanvas::takePage()
{
    return std::exchange(m_page, Page());
}

void PdfPageCanvas::save()
{
    m_page.content += "q\n";
}

void PdfPageCanvas::restore()
{
    m_page.content += "Q\n";
}

void PdfPageCanvas::fillWhite(const QRectF &rect)
{
    m_page.content += "1 g " + rectangle(rect) + " f\n";
}

void PdfPageCanvas::frame(const QRectF &rect, double penWidth)
{
    // Square caps and mitred joins, as the painter's pen draws the frame.
    m_page.content += number(penWidth) + " w 2 J 0 j 0 G 1 g " + rectangle(rect) + " B\n";
}

void PdfPageCanvas::clip(const QRectF &rect)
{
    m_page.content += rectangle(rect) + " W n\n";
}

void PdfPageCanvas::text(const WrappedText &text, QPointF topLeft)
{
    Q_ASSERT(text.scale() == 1.0); // laid out at the page's own units
    m_page.content += "0 g 0 G\n";
    text.forEachLine(topLeft, [this, &text](const QTextLine &line, QPointF origin) {
        const QList<Run> &runs = runsOf(text.layout(), line);
        // Underlines of one line lie at the lowest of their fonts' positions, as thick as the
        // thickest, as Qt's text engine joins them.
        double underlineY = 0;
        double underlineWidth = 0;
        for (const Run &run : runs) {
            const QPointF at = origin + run.start;
            // The page's space has y down; the text matrix turns the glyphs upright again.
            m_page.content += "BT " + run.fontSelect + " 1 0 0 -1 " + number(at.x()) + ' ' + number(at.y()) + " Tm "
                              + run.show + " ET\n";
            if (run.underline) {
                underlineY = std::max(underlineY, at.y() + run.underlineOffset);
                underlineWidth = std::max(underlineWidth, run.underlineWidth);
            }
        }
        for (const Run &run : runs) {
            if (!run.underline)
                continue;
            // Qt's painter starts and ends an underline on whole units.
            const double left = std::floor(origin.x() + run.start.x());
            const double right = std::floor(origin.x() + run.start.x() + run.width);
            m_page.content += "0 J " + number(underlineWidth) + " w " + number(left) + ' ' + number(underlineY) + " m "
                              + number(right) + ' ' + number(underlineY) + " l S\n";
        }
    });
}

const QList<PdfPageCanvas::Run> &PdfPageCanvas::runsOf(const std::shared_ptr<QTextLayout> &layout,
                                                       const QTextLine &line)
{
    auto it = m_laidOut.find(layout.get());
    if (it != m_laidOut.end() && it->layout.lock() != layout)
        it->lines.clear(); // another text laid out where a dropped one was
    if (it == m_laidOut.end()) {
        if (m_laidOut.size() >= kMaxLaidOutTexts)
            m_laidOut.clear();
        it = m_laidOut.insert(layout.get(), LaidOut{});
    }
    it->layout = layout;
    auto runs = it->lines.find(line.lineNumber());
    if (runs == it->lines.end())
        runs = it->lines.insert(line.lineNumber(), makeRuns(*layout, line));
    return *runs;
}

QList<PdfPageCanvas::Run> PdfPageCanvas::makeRuns(const QTextLayout &layout, const QTextLine &line)
{
    const QString lineText = layout.text().mid(line.textStart(), line.textLength());
    QList<Run> runs;
    for (const QGlyphRun &glyphRun : line.glyphRuns()) {
        const QList<quint32> glyphs = glyphRun.glyphIndexes();
        const QList<QPointF> positions = glyphRun.positions();
        if (glyphs.isEmpty())
            continue;
        const QRawFont font = glyphRun.rawFont();
        const double size = font.pixelSize();
        const int index = m_document.fontFor(font);

        // Which characters each glyph shows, for the document's map back to text.
        QHash<quint32, QString> shown;
        for (qsizetype i = 0; i < lineText.size();) {
            const qsizetype length = lineText.at(i).isHighSurrogate() && i + 1 < lineText.size() ? 2 : 1;
            const QString character = lineText.mid(i, length);
            const QList<quint32> mapped = font.glyphIndexesForString(character);
            if (mapped.size() == 1 && mapped.first() != 0 && !shown.contains(mapped.first()))
                shown.insert(mapped.first(), character);
            i += length;
        }
        const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            m_document.useGlyph(index, glyphs.at(i), shown.value(glyphs.at(i)), advances.at(i).x() * 1000.0 / size);

        // One show operator for the run: a number between two glyphs moves the next one to where
        // the layout put it, when the font's own advance would not.
        QByteArray show = "[<";
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            if (i > 0) {
                const double moved = positions.at(i).x() - positions.at(i - 1).x();
                const double adjustment = (advances.at(i - 1).x() - moved) * 1000.0 / size;
                if (std::abs(adjustment) > 0.01)
                    show += "> " + number(adjustment) + " <";
            }
            show += glyphHex(glyphs.at(i));
        }
        show += ">] TJ";

        Run run;
        run.start = positions.first();
        run.fontSelect = "/F" + QByteArray::number(index) + ' ' + number(size) + " Tf";
        run.show = show;
        run.width = positions.last().x() + advances.last().x() - positions.first().x();
        if (glyphRun.underline()) {
            // Where Qt's painter underlines: a whole-unit offset below the baseline, within the descent.
            run.underline = true;
            run.underlineWidth = std::max(std::round(font.lineThickness()), 1.0);
            run.underlineOffset = std::ceil(font.underlinePosition()) + run.underlineWidth / 2;
            if (font.underlinePosition() <= font.descent())
                run.underlineOffset = std::min(run.underlineOffset, font.descent() - run.underlineWidth / 2);
        }
        runs.append(run);
    }
    return runs;
}

void PdfPageCanvas::place(const QImage &image, const QRectF &target)
{
    // An image fills the unit square, its first row at the top: stretched over the target, y flipped.
    m_page.content += "q " + number(target.width()) + " 0 0 " + number(-target.height()) + ' ' + number(target.x())
                      + ' ' + number(target.bottom()) + " cm /I" + QByteArray::number(m_page.images.size())
                      + " Do Q\n";
    m_page.images.append(image);
}

void PdfPageCanvas::image(const QRectF &target, const QImage &image, const QRectF &source)
{
    // A viewer covers an image up to the pixel after the one its right and bottom edges fall in:
    // a photo whose edges lie on pixel boundaries (as ticket photos do on a screen's grid) would
    // spread over one more column and row. A hundredth of a unit short, it keeps its own.
    constexpr double kShort = 0.01;
    place(source == QRectF(image.rect()) ? image : image.copy(source.toRect()), target.adjusted(0, 0, -kShort, -kShort));
}

void PdfPageCanvas::symbol(const QRectF &target, const QImage &symbol)
{
    m_page.content += "0 g\n";
    place(symbol, target);
}

// Primitives for the sign-in sheets.

void PdfPageCanvas::outline(const QRectF &rect, double penWidth)
{
    // Square caps and mitred joins, as the painter's pen draws a cell's rules.
    m_page.content += number(penWidth) + " w 2 J 0 j 0 G " + rectangle(rect) + " S\n";
}

} // namespace tolvane::report
