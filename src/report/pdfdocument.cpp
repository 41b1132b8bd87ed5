#include "pdfdocument.h"

#include "pdfsyntax.h"

#include "core/error.h"
#include "core/systemerror.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QPainter>
#include <QtEndian>

#include <zlib.h>

#include <cerrno>

namespace tolvane::report {

namespace {

/// Blocks of at most 100 entries, as a character map's syntax allows, of "<code> target" lines.
QByteArray mapBlocks(const QList<QByteArray> &entries, const char *begin, const char *end)
{
    QByteArray blocks;
    for (qsizetype i = 0; i < entries.size(); i += 100) {
        // The last block takes what is left: 250 entries give blocks of 100, 100 and 50, and an
        // empty list gives no block at all.
        const qsizetype block = std::min<qsizetype>(100, entries.size() - i);
        blocks += QByteArray::number(block) + ' ' + begin + '\n';
        for (qsizetype k = i; k < i + block; ++k)
            blocks += entries.at(k) + '\n';
        blocks += QByteArray(end) + '\n';
    }
    return blocks;
}

// Wraps ready-made blocks in the PostScript frame of a character map. The code space covers
// two-byte codes, so the entries in the body need four hex digits. Type 1 leads codes to character
// identifiers, type 2 leads them to text.
QByteArray characterMap(const QByteArray &name, const QByteArray &ordering, int type, const QByteArray &body)
{
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo <</Registry (Adobe) /Ordering ("
           + ordering + ") /Supplement 0>> def\n/CMapName " + pdfName(name) + " def\n/CMapType "
           + QByteArray::number(type) + " def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" + body
           + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

} // namespace

QImage opaqueRgb(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    // The ticket's ground is white: what shows through a transparent pixel is white.
    QImage rgb(image.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    QPainter painter(&rgb);
    painter.drawImage(0, 0, image);
    return rgb;
}

// A Format_Mono image becomes a one-bit stencil, which carries no colours of its own: its colour
// table is not looked at. Any other format, including the other one-bit one, is flattened to RGB.
PdfImage encodePdfImage(const QImage &image, int level)
{
    PdfImage encoded{image.width(), image.height(), false, false, {}};
    QByteArray samples;
    if (image.format() == QImage::Format_Mono) {
        encoded.stencil = true;
        // QImage pads its scan lines to four bytes while PDF rows end at the next whole byte, so
        // rows are copied one by one without the padding. A mono row 10 pixels wide takes 2 bytes
        // of its 4.
        const qsizetype rowBytes = (image.width() + 7) / 8;
        samples.reserve(rowBytes * image.height());
        for (int y = 0; y < image.height(); ++y)
            samples.append(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    } else {
        const QImage rgb = opaqueRgb(image);
        // The same padding is dropped here: 5 pixels take 15 bytes of a 16-byte scan line.
        const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
        samples.reserve(rowBytes * rgb.height());
        for (int y = 0; y < rgb.height(); ++y)
            samples.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rowBytes);
    }
    encoded.data = deflated(samples, level);
    return encoded;
}

PdfDocument::PdfDocument(QIODevice *out, QSizeF pageSizePoints, const QString &title)
    : m_out(out)
    , m_offsets{0}
    , m_pageSize(pageSizePoints)
    , m_title(title)
{
    // A binary comment after the header marks the file as binary for transfer programs.
    write("%PDF-1.6\n%\xE2\xE3\xCF\xD3\n");
    // These numbers are taken before any page is added because a page names its parent and its
    // font resources by number. The objects themselves are written in finish().
    m_catalog = newObject();
    m_pageTree = newObject();
    m_fontResources = newObject();
}

PdfDocument::~PdfDocument() = default;

// Only reserves a number, so that other objects can refer to this one before it is written. Entry
// 0 of the list belongs to the table's free entry, which makes the object number the index of its
// offset. Each reserved number must be given to beginObject() before the table is written, or its
// entry keeps offset 0.
int PdfDocument::newObject()
{
    m_offsets.append(0);
    return int(m_offsets.size() - 1);
}

void PdfDocument::beginObject(int object)
{
    // The offset is taken before the write below moves the position, so it points at the object's
    // number.
    m_offsets[object] = m_position;
    write(QByteArray::number(object) + " 0 obj\n");
}

void PdfDocument::write(const QByteArray &bytes)
{
    errno = 0;
    if (m_out->write(bytes) != bytes.size())
        throw Error(QStringLiteral("Could not write the PDF: %1").arg(core::writeFailureReason(*m_out, errno)));
    m_position += bytes.size();
}

// Completes an object opened with beginObject(). The data must already be encoded as the
// dictionary's filter says; the length counts the encoded bytes, without the line break before
// endstream.
void PdfDocument::writeStream(const QByteArray &dictionary, const QByteArray &data)
{
    write("<<" + dictionary + " /Length " + QByteArray::number(data.size()) + ">>\nstream\n");
    write(data);
    write("\nendstream\nendobj\n");
}

int PdfDocument::writeImage(const PdfImage &image)
{
    const int object = newObject();
    beginObject(object);
    QByteArray dictionary = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width) + " /Height "
                            + QByteArray::number(image.height);
    // A mask without a Decode entry paints where its bits are 0 and leaves the page showing where
    // they are 1.
    dictionary += image.stencil ? " /ImageMask true /BitsPerComponent 1" : " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    dictionary += image.jpeg ? " /Filter /DCTDecode" : " /Filter /FlateDecode";
    writeStream(dictionary, image.data);
    return object;
}

void PdfDocument::addPage(const QByteArray &content, const QList<PdfImage> &images, int level)
{
    QByteArray xobjects;
    // Images are written before the page's own objects, as objects cannot nest. The content refers
    // to them by their place in the list: /I0 is the first.
    for (qsizetype i = 0; i < images.size(); ++i)
        xobjects += " /I" + QByteArray::number(i) + ' ' + QByteArray::number(writeImage(images.at(i))) + " 0 R";

    // The content is in device units from the top-left corner, y down; PDF's space is points from the bottom-left.
    const double scale = 72.0 / kUnitsPerInch;
    // The negative scale and the shift by the page height turn the y axis over: y = 0 lands on the
    // top edge, and y = height * kUnitsPerInch / 72 lands on 0, the bottom edge. The matrix comes
    // before the content so that it applies to everything drawn.
    const QByteArray toDevice = pdfNumber(scale) + " 0 0 " + pdfNumber(-scale) + " 0 " + pdfNumber(m_pageSize.height())
                                + " cm\n";
    const int contents = newObject();
    beginObject(contents);
    writeStream(" /Filter /FlateDecode", deflated(toDevice + content, level));

    const int page = newObject();
    beginObject(page);
    write("<</Type /Page /Parent " + QByteArray::number(m_pageTree) + " 0 R /MediaBox [0 0 "
          + pdfNumber(m_pageSize.width()) + ' ' + pdfNumber(m_pageSize.height()) + "] /Contents "
          + QByteArray::number(contents) + " 0 R /Resources <</ProcSet [/PDF /Text /ImageB /ImageC] /Font "
          + QByteArray::number(m_fontResources) + " 0 R /XObject <<" + xobjects + ">>>>>>\nendobj\n");
    m_pages.append(page);
}

// Writes one embedded face as six linked objects: the composite font under the number given, its
// descendant, the descriptor, the font program and two character maps. Page content uses codes
// given per face, the encoding map turns a code into an identifier of the subset, and the other
// map turns it into text for searching and copying.
void PdfDocument::writeFont(int index, const PdfFonts::Face &face, int object)
{
    const PdfFontProgram font = subsetFont(face);

    // A subset's name carries a tag of six capitals, one per font of the document.
    QByteArray tag(6, 'A');
    // The index is written in base 26 from the right: 0 gives AAAAAA, 1 gives AAAAAB and 27 gives
    // AAAABB.
    for (int i = 5, n = index; i >= 0 && n > 0; --i, n /= 26)
        tag[i] = char('A' + n % 26);
    const QByteArray name = pdfName(tag + '+' + postScriptName(face.face));
    const QByteArray encodingName = "Tolvane-" + tag + "-H";

    // Metrics in thousandths of the em, from the face's head table and its design metrics.
    const QByteArray head = face.face.fontTable("head");
    // Reads a signed big-endian value; a missing or short table gives 0 and not a read past its
    // end.
    const auto headValue = [&head](int offset) {
        return offset + 2 <= head.size() ? qFromBigEndian<qint16>(head.constData() + offset) : qint16(0);
    };
    const double unitsPerEm = face.face.unitsPerEm() > 0 ? face.face.unitsPerEm() : 1000.0;
    const auto thousandths = [unitsPerEm](double units) { return pdfNumber(units * 1000.0 / unitsPerEm); };
    // The font box comes in design units, but ascent, descent and cap height come in pixels at the
    // face's size, hence a second scale. At a pixel size of 2000, an ascent of 1800 becomes 900.
    const double pixelScale = 1000.0 / face.face.pixelSize();

    const int descendant = newObject();
    const int descriptor = newObject();
    const int file = newObject();
    const int encoding = newObject();
    const int toUnicode = newObject();

    beginObject(object);
    write("<</Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding " + QByteArray::number(encoding)
          + " 0 R /DescendantFonts [" + QByteArray::number(descendant) + " 0 R] /ToUnicode "
          + QByteArray::number(toUnicode) + " 0 R>>\nendobj\n");

    // Widths and the page's codes by the program's character identifiers.
    QMap<quint32, double> widths;
    QList<QByteArray> cidEntries;
    for (qsizetype code = 0; code < face.glyphs.size(); ++code) {
        // Advances go in unscaled, so they must already be in thousandths of the em. Codes that
        // share an identifier leave one width, the last one.
        widths.insert(font.cids.at(code), face.advances.at(code));
        cidEntries.append('<' + hex16(quint32(code)) + "> " + QByteArray::number(font.cids.at(code)));
    }
    QByteArray w;
    // The sorted map lets neighbouring identifiers share one array: 1, 2 and 5 give a run starting
    // at 1 with two widths and a run starting at 5 with one. The inner loop moves the iterator, so
    // the outer one has no step.
    for (auto it = widths.constBegin(); it != widths.constEnd();) {
        const quint32 first = it.key();
        w += QByteArray::number(first) + " [";
        for (quint32 next = first; it != widths.constEnd() && it.key() == next; ++it, ++next)
            w += pdfNumber(it.value()) + ' ';
        w += "] ";
    }
    const QByteArray systemInfo = "<</Registry (Adobe) /Ordering (Identity) /Supplement 0>>";
    beginObject(descendant);
    // With TrueType outlines the identity map makes the identifier the glyph's index in the
    // subset; the entry does not apply to CFF outlines.
    write("<</Type /Font /Subtype " + QByteArray(font.cff ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont " + name
          + " /CIDSystemInfo " + systemInfo + " /FontDescriptor " + QByteArray::number(descriptor) + " 0 R /W [" + w
          + "]" + QByteArray(font.cff ? "" : " /CIDToGIDMap /Identity") + ">>\nendobj\n");

    beginObject(descriptor);
    // Qt gives the descent as a positive distance, while PDF expects a negative one below the
    // baseline.
    write("<</Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [" + thousandths(headValue(36)) + ' '
          + thousandths(headValue(38)) + ' ' + thousandths(headValue(40)) + ' ' + thousandths(headValue(42))
          + "] /ItalicAngle 0 /Ascent " + pdfNumber(face.face.ascent() * pixelScale) + " /Descent "
          + pdfNumber(-face.face.descent() * pixelScale) + " /CapHeight "
          + pdfNumber(face.face.capHeight() * pixelScale) + " /StemV 80 "
          + QByteArray(font.cff ? "/FontFile3 " : "/FontFile2 ") + QByteArray::number(file) + " 0 R>>\nendobj\n");

    beginObject(file);
    // Length1 is the size of the font program before compression; writeStream() adds the
    // compressed size.
    writeStream((font.cff ? " /Subtype /OpenType" : " /Length1 " + QByteArray::number(font.program.size()))
                    + " /Filter /FlateDecode",
                deflated(font.program, Z_BEST_COMPRESSION));

    // The page's codes were numbered as glyphs were first used; this map leads each to the
    // glyph that the subset gave it.
    beginObject(encoding);
    writeStream(" /Type /CMap /CMapName " + pdfName(encodingName) + " /CIDSystemInfo " + systemInfo
                    + " /Filter /FlateDecode",
                deflated(characterMap(encodingName, "Identity", 1, mapBlocks(cidEntries, "begincidchar", "endcidchar")),
                         Z_BEST_COMPRESSION));

    // Code → text, for the codes that stand for characters of their own.
    QList<int> codes = face.text.keys();
    // Sorting keeps the entries in code order, whatever order the keys come in.
    std::sort(codes.begin(), codes.end());
    QList<QByteArray> textEntries;
    for (const int code : std::as_const(codes))
        textEntries.append('<' + hex16(quint32(code)) + "> <" + utf16Hex(face.text.value(code)) + '>');
    beginObject(toUnicode);
    writeStream(" /Filter /FlateDecode",
                deflated(characterMap("Adobe-Identity-UCS", "UCS", 2, mapBlocks(textEntries, "beginbfchar", "endbfchar")),
                         Z_BEST_COMPRESSION));
}

void PdfDocument::writeInvisibleFont(int object)
{
    // One glyph that draws nothing, a thousandth of the size wide: a text shown in it takes the
    // place of glyphs drawn as outlines or pictures, so a reader can select and copy them.
    const int glyph = newObject();
    beginObject(object);
    // The encoding knows code 32 only, so text shown in this font has to be made of that code.
    write("<</Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs <</g "
          + QByteArray::number(glyph)
          + " 0 R>> /Encoding <</Type /Encoding /Differences [32 /g]>> /FirstChar 32 /LastChar 32 /Widths [1000] "
            "/Resources <<>>>>\nendobj\n");
    beginObject(glyph);
    // The procedure states an advance and an empty box and then paints nothing.
    writeStream({}, "1000 0 0 0 0 0 d1");
}

void PdfDocument::finish(const PdfFonts &fonts)
{
    if (m_pages.isEmpty())
        addPage({}, {}, Z_DEFAULT_COMPRESSION); // a PDF has at least one page

    QByteArray resources;
    for (qsizetype i = 0; i < fonts.faces().size(); ++i) {
        const PdfFonts::Face &face = fonts.faces().at(i);
        // Faces that are not embedded or had no glyph used get no font object.
        if (!fonts.embedded(int(i)) || face.glyphs.isEmpty())
            continue;
        const int object = newObject();
        // The name keeps the face's own index when others are skipped: with face 1 unused, the
        // names are /F0 and /F2.
        resources += " /F" + QByteArray::number(i) + ' ' + QByteArray::number(object) + " 0 R";
        writeFont(int(i), face, object);
    }
    if (fonts.usesInvisibleFont()) {
        const int object = newObject();
        resources += " /FI " + QByteArray::number(object) + " 0 R";
        writeInvisibleFont(object);
    }
    // This one dictionary serves every page, so it waits until each font has its number.
    beginObject(m_fontResources);
    write("<<" + resources + ">>\nendobj\n");

    QByteArray kids;
    for (const int page : std::as_const(m_pages))
        kids += QByteArray::number(page) + " 0 R ";
    beginObject(m_pageTree);
    write("<</Type /Pages /Count " + QByteArray::number(m_pages.size()) + " /Kids [" + kids + "]>>\nendobj\n");
    beginObject(m_catalog);
    write("<</Type /Catalog /Pages " + QByteArray::number(m_pageTree) + " 0 R>>\nendobj\n");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int info = newObject();
    beginObject(info);
    // Doubled quotes in the format stand for single ones, so the stamp ends in +00'00', matching
    // the UTC time taken above.
    write("<</Producer " + pdfTextString(QStringLiteral("Tolvane")) + " /CreationDate ("
          + now.toString(QStringLiteral("'D:'yyyyMMddHHmmss'+00''00'''")).toLatin1() + ')'
          + (m_title.isEmpty() ? QByteArray() : " /Title " + pdfTextString(m_title)) + ">>\nendobj\n");

    // The file's identifier: a digest of when it was made, what it is called and how long it is.
    QCryptographicHash digest(QCryptographicHash::Md5);
    digest.addData(now.toString(Qt::ISODateWithMs).toUtf8());
    digest.addData(m_title.toUtf8());
    digest.addData(QByteArray::number(m_position));
    const QByteArray id = '<' + digest.result().toHex().toUpper() + '>';

    // Readers find the table through this offset, so it is taken before the table's first byte is
    // written.
    const qint64 xref = m_position;
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size()) + "\n0000000000 65535 f \n";
    // A table entry is exactly 20 bytes: ten digits and the ten characters after them. The space
    // before the line break is part of that length, because readers reach an entry by multiplying.
    for (qsizetype i = 1; i < m_offsets.size(); ++i)
        table += QByteArray::number(m_offsets.at(i)).rightJustified(10, '0') + " 00000 n \n";
    write(table);
    // The size counts entry 0 as well, so it is one more than the highest object number. Both
    // halves of the identifier are equal in a newly made file.
    write("trailer\n<</Size " + QByteArray::number(m_offsets.size()) + " /Root " + QByteArray::number(m_catalog)
          + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [" + id + ' ' + id + "]>>\nstartxref\n"
          + QByteArray::number(xref) + "\n%%EOF\n");
}

} // namespace tolvane::report
