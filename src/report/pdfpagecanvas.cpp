#include "pdfpagecanvas.h"

#include "pdfsyntax.h"
#include "ticketpainter.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace tolvane::report {

namespace {

// Texts whose operators a canvas keeps: the captions and the repeated values of a walk, and more.
constexpr qsizetype kMaxLaidOutTexts = 2048;

QByteArray point(QPointF at)
{
    return pdfNumber(at.x()) + ' ' + pdfNumber(at.y());
}

QByteArray rectangle(const QRectF &rect)
{
    return point(rect.topLeft()) + ' ' + pdfNumber(rect.width()) + ' ' + pdfNumber(rect.height()) + " re";
}

/// The operators that trace @p path moved by @p offset, without painting it.
QByteArray pathOperators(const QPainterPath &path, QPointF offset)
{
    QByteArray operators;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF at = QPointF(element) + offset;
        if (element.isMoveTo()) {
            operators += point(at) + " m ";
        } else if (element.isLineTo()) {
            operators += point(at) + " l ";
        } else if (element.isCurveTo() && i + 2 < path.elementCount()) {
            operators += point(at) + ' ' + point(QPointF(path.elementAt(i + 1)) + offset) + ' '
                         + point(QPointF(path.elementAt(i + 2)) + offset) + " c ";
            i += 2;
        }
    }
    return operators;
}

/// A box where a character no font covers stands, for a font whose glyph 0 draws nothing: a
/// frame within the glyph's advance, @p offset its origin, filled as a ring.
QByteArray missingBox(const QRawFont &font, QPointF offset, double advance)
{
    const double width = advance > 0 ? advance : font.pixelSize() * 0.6;
    const double height = font.ascent() * 0.75;
    const double line = std::max(font.pixelSize() / 16, 1.0);
    const QRectF outer(offset.x() + width * 0.1, offset.y() - height, width * 0.8, height);
    return rectangle(outer) + ' ' + rectangle(outer.adjusted(line, line, -line, -line)) + " f* ";
}

/// Where Qt's painter underlines text in @p font: how thick, and how far below the baseline
/// (a whole-unit offset, within the descent).
std::pair<double, double> underlineOf(const QRawFont &font)
{
    const double width = std::max(std::round(font.lineThickness()), 1.0);
    double offset = std::ceil(font.underlinePosition()) + width / 2;
    if (font.underlinePosition() <= font.descent())
        offset = std::min(offset, font.descent() - width / 2);
    return {width, offset};
}

/// The characters of @p text, one string each (a surrogate pair is one character).
QStringList charactersOf(const QString &text)
{
    QStringList characters;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        characters.append(text.mid(i, length));
        i += length;
    }
    return characters;
}

/// Whether @p text reads left to right throughout, so its characters' order is the order of their places.
bool inReadingOrder(const QString &text)
{
    for (const QChar c : text) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirRLE
            || direction == QChar::DirRLO || direction == QChar::DirRLI)
            return false;
    }
    return true;
}

/// The characters of @p text (line @p line's) ordered by where they stand, left to right: a
/// reader lays a span's text out left to right over the glyphs and, as for any glyphs, turns a
/// right-to-left stretch back character by character to the order in which it is read. So the
/// clusters go by their places, and a right-to-left cluster's characters (a letter and its
/// vowel marks) go backwards, to come out forwards.
QString visualOrder(const QTextLine &line, const QString &text)
{
    struct Cluster
    {
        double x;
        QString text;
    };
    QList<Cluster> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0; start < text.size();) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        const int from = line.textStart() + int(start);
        const int to = line.textStart() + int(end);
        QString cluster = text.mid(start, end - start);
        if (!inReadingOrder(cluster)) {
            QStringList characters = charactersOf(cluster);
            std::reverse(characters.begin(), characters.end());
            cluster = characters.join(QString());
        }
        clusters.append({(line.cursorToX(from) + line.cursorToX(to)) / 2, cluster});
        start = end;
    }
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster &a, const Cluster &b) { return a.x < b.x; });
    QString ordered;
    for (const Cluster &cluster : std::as_const(clusters))
        ordered += cluster.text;
    return ordered;
}

/// Whether the glyphs of @p run are those of @p characters' own, one for one in order.
bool oneForOne(const QGlyphRun &run, const QStringList &characters)
{
    const QList<quint32> glyphs = run.glyphIndexes();
    if (run.isRightToLeft() || glyphs.size() != characters.size())
        return false;
    const QRawFont font = run.rawFont();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QList<quint32> own = font.glyphIndexesForString(characters.at(i));
        if (own.size() != 1 || own.first() != glyphs.at(i) || glyphs.at(i) == 0)
            return false;
    }
    return true;
}

/// Glyph @p glyph of @p run's font painted alone, and where it lies from its origin; a null
/// image for a glyph that paints nothing.
std::pair<QImage, QRectF> glyphPicture(const QGlyphRun &run, quint32 glyph)
{
    const QRectF bounds = run.rawFont().boundingRect(glyph);
    if (bounds.isEmpty())
        return {};
    QImage image(QSize(int(std::ceil(bounds.width())), int(std::ceil(bounds.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A copy of the laid-out run paints as the layout would; a run made afresh around the same
    // raw font paints no colour glyphs.
    QGlyphRun one = run;
    one.setGlyphIndexes({glyph});
    one.setPositions({-bounds.topLeft()});
    {
        QPainter painter(&image);
        painter.drawGlyphRun(QPointF(), one);
    }
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) != 0)
                return {image, QRectF(bounds.topLeft(), QSizeF(image.size()))};
        }
    }
    return {};
}

} // namespace

PdfPageCanvas::PdfPageCanvas() = default;

PdfPageCanvas::~PdfPageCanvas() = default;

PdfPageCanvas::Page PdfPageCanvas::takePage()
{
    return std::exchange(m_page, Page());
}

void PdfPageCanvas::appendPoint(QPointF at)
{
    m_page.content += pdfNumber(at.x());
    m_page.content += ' ';
    m_page.content += pdfNumber(at.y());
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
    m_page.content += pdfNumber(penWidth) + " w 2 J 0 j 0 G 1 g " + rectangle(rect) + " B\n";
}

void PdfPageCanvas::clip(const QRectF &rect)
{
    m_page.content += rectangle(rect) + " W n\n";
}

void PdfPageCanvas::text(const WrappedText &text, QPointF topLeft)
{
    Q_ASSERT(text.scale() == 1.0); // laid out at the page's own units
    m_page.content += "0 g 0 G\n";
    text.forEachLine(topLeft, [this, &text](const QTextLine &textLine, QPointF origin) {
        const Line &line = lineOf(text.layout(), textLine);
        if (line.runs.isEmpty())
            return;
        if (!line.actualText.isEmpty()) {
            m_page.content += "/Span <</ActualText ";
            m_page.content += line.actualTextString;
            m_page.content += ">> BDC\n";
        }
        // Underlines of one line lie at the lowest of their fonts' positions, as thick as the
        // thickest, as Qt's text engine joins them.
        double underlineY = 0;
        double underlineWidth = 0;
        double left = line.runs.first().left;
        double right = line.runs.first().right;
        double size = 0;
        for (const Run &run : line.runs) {
            const QPointF at = origin + run.start;
            // The page's space has y down; the text matrix turns the glyphs upright again.
            // Appended piece by piece: every line of every ticket passes here.
            if (!run.show.isEmpty()) {
                m_page.content += "BT ";
                m_page.content += run.fontSelect;
                m_page.content += " 1 0 0 -1 ";
                appendPoint(at);
                m_page.content += " Tm ";
                m_page.content += run.show;
                m_page.content += " ET\n";
            }
            if (!run.paths.isEmpty()) {
                m_page.content += "q 1 0 0 1 ";
                appendPoint(at);
                m_page.content += " cm ";
                m_page.content += run.paths;
                m_page.content += "Q\n";
            }
            for (const GlyphImage &glyph : run.images)
                place(glyph.image, glyph.target.translated(at));
            if (run.underline) {
                underlineY = std::max(underlineY, at.y() + run.underlineOffset);
                underlineWidth = std::max(underlineWidth, run.underlineWidth);
            }
            left = std::min(left, run.left);
            right = std::max(right, run.right);
            size = std::max(size, run.size);
        }
        if (!line.actualText.isEmpty()) {
            if (!line.shows && right > left && size > 0) {
                // Nothing shown in a font: an invisible text over the line's width gives the
                // copied characters their place.
                m_fonts.useInvisibleFont();
                const QPointF at(origin.x() + left, origin.y() + line.runs.first().start.y());
                m_page.content += "BT /FI " + pdfNumber(size) + " Tf " + pdfNumber((right - left) / size * 100.0)
                                  + " Tz 1 0 0 -1 " + point(at) + " Tm <20> Tj ET\n";
            }
            m_page.content += "EMC\n";
        }
        for (const Run &run : line.runs) {
            if (!run.underline)
                continue;
            // Qt's painter starts and ends an underline on whole units, across the run's glyphs
            // whichever way they read.
            m_page.content += "0 J " + pdfNumber(underlineWidth) + " w " + pdfNumber(std::floor(origin.x() + run.left))
                              + ' ' + pdfNumber(underlineY) + " m " + pdfNumber(std::floor(origin.x() + run.right))
                              + ' ' + pdfNumber(underlineY) + " l S\n";
        }
    });
}

const PdfPageCanvas::Line &PdfPageCanvas::lineOf(const std::shared_ptr<QTextLayout> &layout, const QTextLine &line)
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
    auto made = it->lines.find(line.lineNumber());
    if (made == it->lines.end())
        made = it->lines.insert(line.lineNumber(), makeLine(*layout, line));
    return *made;
}

PdfPageCanvas::Line PdfPageCanvas::makeLine(const QTextLayout &layout, const QTextLine &textLine)
{
    const QString lineText = layout.text().mid(textLine.textStart(), textLine.textLength());
    const QStringList characters = charactersOf(lineText);
    const QList<QGlyphRun> glyphRuns = textLine.glyphRuns();
    Line line;
    // Where glyphs stand one for one for the line's characters, the fonts' maps give the text
    // back; anything else (runs of several fonts, right-to-left, ligatures, marks, drawn
    // glyphs) carries the line's text as typed.
    bool carriesText = glyphRuns.size() > 1;
    for (const QGlyphRun &glyphRun : glyphRuns) {
        if (glyphRun.glyphIndexes().isEmpty())
            continue;
        const int font = m_fonts.fontFor(glyphRun.rawFont());
        if (!m_fonts.embedded(font)) {
            carriesText = true;
            line.runs.append(drawnRun(glyphRun, m_fonts.coloured(font)));
            continue;
        }
        const bool own = glyphRuns.size() == 1 && oneForOne(glyphRun, characters);
        carriesText = carriesText || !own;
        line.runs.append(shownRun(glyphRun, font, lineText, own));
        line.shows = true;
    }
    if (carriesText) {
        line.actualText = inReadingOrder(lineText) ? lineText : visualOrder(textLine, lineText);
        line.actualTextString = pdfTextString(line.actualText);
    }
    return line;
}

PdfPageCanvas::Run PdfPageCanvas::shownRun(const QGlyphRun &glyphRun, int font, const QString &lineText, bool own)
{
    const QList<quint32> glyphs = glyphRun.glyphIndexes();
    const QList<QPointF> positions = glyphRun.positions();
    const QRawFont face = glyphRun.rawFont();
    const double size = face.pixelSize();
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);

    // Which characters each glyph shows, for the map back to text: its own character where the
    // glyphs are the characters', else a character whose only glyph it is (looked up only then).
    QHash<quint32, QString> shown;
    const QStringList characters = charactersOf(lineText);
    for (const QString &character : own ? QStringList() : characters) {
        const QList<quint32> mapped = face.glyphIndexesForString(character);
        if (mapped.size() == 1 && mapped.first() != 0 && !shown.contains(mapped.first()))
            shown.insert(mapped.first(), character);
    }

    Run run;
    run.start = positions.first();
    run.size = size;
    run.fontSelect = "/F" + QByteArray::number(font) + ' ' + pdfNumber(size) + " Tf";
    run.left = positions.first().x();
    run.right = run.left;
    // One show operator for each stretch of glyphs on one baseline: a number between two glyphs
    // moves the next one to where the layout put it, when the font's own advance would not. A
    // glyph off the baseline (a mark, a stacked letter) starts a new stretch where it lies.
    QPointF stretchStart = run.start;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPointF at = positions.at(i);
        const int code = m_fonts.useGlyph(font, glyphs.at(i), own ? characters.at(i) : shown.value(glyphs.at(i)),
                                          advances.at(i).x() * 1000.0 / size);
        if (i == 0 || std::abs(at.y() - positions.at(i - 1).y()) > 0.001) {
            if (i > 0) {
                run.show += "> ] TJ " + pdfNumber(at.x() - stretchStart.x()) + ' '
                                 + pdfNumber(stretchStart.y() - at.y()) + " Td ";
                stretchStart = at;
            }
            run.show += "[<";
        } else {
            const double moved = at.x() - positions.at(i - 1).x();
            const double adjustment = (advances.at(i - 1).x() - moved) * 1000.0 / size;
            if (std::abs(adjustment) > 0.01)
                run.show += "> " + pdfNumber(adjustment) + " <";
        }
        run.show += hex16(quint32(code));
        if (glyphs.at(i) == 0 && face.pathForGlyph(0).isEmpty())
            run.paths += missingBox(face, at - run.start, advances.at(i).x());
        run.left = std::min(run.left, at.x());
        run.right = std::max(run.right, at.x() + advances.at(i).x());
    }
    run.show += ">] TJ";
    run.underline = glyphRun.underline();
    std::tie(run.underlineWidth, run.underlineOffset) = underlineOf(face);
    return run;
}

PdfPageCanvas::Run PdfPageCanvas::drawnRun(const QGlyphRun &glyphRun, bool coloured)
{
    const QList<quint32> glyphs = glyphRun.glyphIndexes();
    const QList<QPointF> positions = glyphRun.positions();
    const QRawFont face = glyphRun.rawFont();
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs, QRawFont::UseDesignMetrics);
    Run run;
    run.start = positions.first();
    run.size = face.pixelSize();
    run.left = run.start.x();
    run.right = run.left;
    Qt::FillRule rule = Qt::WindingFill;
    QByteArray boxes;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QPointF offset = positions.at(i) - run.start;
        // A colour face is never asked for outlines: once asked, Qt paints its glyphs no more.
        const QPainterPath path = coloured ? QPainterPath() : face.pathForGlyph(glyphs.at(i));
        if (!path.isEmpty()) {
            run.paths += pathOperators(path, offset);
            rule = path.fillRule();
        } else if (glyphs.at(i) == 0) {
            boxes += missingBox(face, offset, advances.at(i).x());
        } else if (auto [image, bounds] = glyphPicture(glyphRun, glyphs.at(i)); !image.isNull()) {
            // No outline (a colour or bitmap glyph): a picture at the page's resolution.
            run.images.append({image, bounds.translated(offset)});
        }
        run.left = std::min(run.left, positions.at(i).x());
        run.right = std::max(run.right, positions.at(i).x() + advances.at(i).x());
    }
    if (!run.paths.isEmpty())
        run.paths += rule == Qt::OddEvenFill ? "f* " : "f ";
    run.paths += boxes;
    run.underline = glyphRun.underline();
    std::tie(run.underlineWidth, run.underlineOffset) = underlineOf(face);
    return run;
}

void PdfPageCanvas::place(const QImage &image, const QRectF &target)
{
    // An image fills the unit square, its first row at the top: stretched over the target, y flipped.
    m_page.content += "q " + pdfNumber(target.width()) + " 0 0 " + pdfNumber(-target.height()) + ' ' + pdfNumber(target.x())
                      + ' ' + pdfNumber(target.bottom()) + " cm /I" + QByteArray::number(m_page.images.size())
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
    m_page.content += pdfNumber(penWidth) + " w 2 J 0 j 0 G " + rectangle(rect) + " S\n";
}

} // namespace tolvane::report
