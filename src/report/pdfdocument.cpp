#include "pdfdocument.h"

#include "core/error.h"

#include <QIODevice>
#include <QPainter>
#include <QtEndian>

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>
#include <zlib.h>

#include <memory>

namespace tolvane::report {

namespace {

QByteArray deflated(const QByteArray &data, int level)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), level)
        != Z_OK)
        throw Error(QStringLiteral("Could not compress the PDF's data"));
    out.truncate(qsizetype(size));
    return out;
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 3);
}

/// The characters @p text as UTF-16 code units in hexadecimal (a ToUnicode map's destination).
QByteArray unicodeHex(const QString &text)
{
    QByteArray hex;
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

/// A PDF text string: UTF-16 with its byte-order mark, in hexadecimal.
QByteArray textString(const QString &text)
{
    return "<FEFF" + unicodeHex(text) + '>';
}

QByteArray glyphHex(quint32 glyph)
{
    return QByteArray::number(glyph, 16).rightJustified(4, '0').toUpper();
}

hb_blob_t *fontTable(hb_face_t *, hb_tag_t tag, void *face)
{
    const char name[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    auto table = std::make_unique<QByteArray>(static_cast<const QRawFont *>(face)->fontTable(name));
    if (table->isEmpty())
        return nullptr;
    const char *data = table->constData();
    const auto size = unsigned(table->size());
    return hb_blob_create(data, size, HB_MEMORY_MODE_READONLY, table.release(),
                          [](void *bytes) { delete static_cast<QByteArray *>(bytes); });
}

using FacePtr = std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)>;

/// The font file behind @p face, mapped rather than read: a CJK face's outlines run to tens of
/// megabytes, of which a subset touches a little. Null where fontconfig does not know the face.
FacePtr mappedFace(const QRawFont &face)
{
    FacePtr none(nullptr, hb_face_destroy);
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    const QByteArray family = face.familyName().toUtf8();
    const QByteArray style = face.styleName().toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    FcPatternAddString(pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8 *>(style.constData()));
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr), FcObjectSetDestroy);
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                         FcFontSetDestroy);
    if (!fonts || fonts->nfont < 1)
        return none;
    FcChar8 *file = nullptr;
    int index = 0;
    if (FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &file) != FcResultMatch)
        return none;
    FcPatternGetInteger(fonts->fonts[0], FC_INDEX, 0, &index);
    const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(
        hb_blob_create_from_file_or_fail(reinterpret_cast<const char *>(file)), hb_blob_destroy);
    if (!blob)
        return none;
    FacePtr mapped(hb_face_create(blob.get(), unsigned(index)), hb_face_destroy);
    // The file must hold the face Qt laid the text out with, glyph for glyph.
    const QByteArray maxp = face.fontTable("maxp");
    if (maxp.size() < 6 || hb_face_get_glyph_count(mapped.get()) != qFromBigEndian<quint16>(maxp.constData() + 4))
        return none;
    return mapped;
}

/// The subset of @p face that draws @p glyphs, glyph numbers kept, as an OpenType file.
/// HarfBuzz's subsetter does this for TrueType and CFF outlines alike; keeping the numbers lets
/// pages name glyphs by their number in the whole face before the subset is made.
QByteArray subsetFont(const QRawFont &face, const QList<quint32> &glyphs)
{
    FacePtr source = mappedFace(face);
    if (!source)
        source.reset(hb_face_create_for_tables(fontTable, const_cast<QRawFont *>(&face), nullptr));
    const std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(hb_subset_input_create_or_fail(),
                                                                                        hb_subset_input_destroy);
    if (!input)
        throw Error(QStringLiteral("Could not subset the font %1").arg(face.familyName()));
    hb_set_t *set = hb_subset_input_glyph_set(input.get());
    hb_set_add(set, 0);
    for (const quint32 glyph : glyphs)
        hb_set_add(set, glyph);
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    const FacePtr subset(hb_subset_or_fail(source.get(), input.get()), hb_face_destroy);
    if (!subset)
        throw Error(QStringLiteral("Could not subset the font %1").arg(face.familyName()));
    const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(hb_face_reference_blob(subset.get()),
                                                                       hb_blob_destroy);
    unsigned int size = 0;
    const char *data = hb_blob_get_data(blob.get(), &size);
    return QByteArray(data, qsizetype(size));
}

/// Whether OpenType file @p font has a table tagged @p tag.
bool hasTable(const QByteArray &font, const char (&tag)[5])
{
    if (font.size() < 12)
        return false;
    const int tables = qFromBigEndian<quint16>(font.constData() + 4);
    for (int i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
        if (font.mid(12 + 16 * i, 4) == QByteArray(tag, 4))
            return true;
    }
    return false;
}

/// The face's PostScript name from its name table, else its family and style run together.
QByteArray postScriptName(const QRawFont &face)
{
    const QByteArray table = face.fontTable("name");
    const auto at = [&table](qsizetype offset) {
        return offset + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + offset) : quint16(0);
    };
    const int count = at(2);
    const int strings = at(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + 12 * i;
        if (at(record + 6) != 6)
            continue;
        const int platform = at(record);
        const qsizetype length = at(record + 8);
        const qsizetype offset = strings + at(record + 10);
        if (offset + length > table.size())
            continue;
        const QByteArray raw = table.mid(offset, length);
        QByteArray name;
        if (platform == 1) {
            name = raw;
        } else if (platform == 3 || platform == 0) {
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                name += raw.at(k + 1);
        }
        name.replace(' ', "");
        if (!name.isEmpty())
            return name;
    }
    QString name = face.familyName() + u'-' + face.styleName();
    return name.remove(u' ').toLatin1();
}

} // namespace

PdfImage encodePdfImage(const QImage &image, int level)
{
    PdfImage encoded{image.width(), image.height(), false, {}};
    QByteArray samples;
    if (image.format() == QImage::Format_Mono) {
        encoded.stencil = true;
        const qsizetype rowBytes = (image.width() + 7) / 8;
        samples.reserve(rowBytes * image.height());
        for (int y = 0; y < image.height(); ++y)
            samples.append(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
    } else {
        QImage rgb;
        if (image.hasAlphaChannel()) {
            // The ticket's ground is white: what shows through a transparent pixel is white.
            rgb = QImage(image.size(), QImage::Format_RGB888);
            rgb.fill(Qt::white);
            QPainter painter(&rgb);
            painter.drawImage(0, 0, image);
        } else {
            rgb = image.convertToFormat(QImage::Format_RGB888);
        }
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
    m_catalog = newObject();
    m_pageTree = newObject();
    m_fontResources = newObject();
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::newObject()
{
    m_offsets.append(0);
    return int(m_offsets.size() - 1);
}

void PdfDocument::beginObject(int object)
{
    m_offsets[object] = m_position;
    write(QByteArray::number(object) + " 0 obj\n");
}

void PdfDocument::write(const QByteArray &bytes)
{
    if (m_out->write(bytes) != bytes.size())
        throw Error(QStringLiteral("Could not write the PDF: %1").arg(m_out->errorString()));
    m_position += bytes.size();
}

void PdfDocument::writeStream(const QByteArray &dictionary, const QByteArray &data)
{
    write("<<" + dictionary + " /Length " + QByteArray::number(data.size()) + ">>\nstream\n");
    write(data);
    write("\nendstream\nendobj\n");
}

int PdfDocument::fontFor(const QRawFont &font)
{
    const QString key = font.familyName() + QChar(0) + font.styleName() + QChar(0)
                        + QString::number(font.weight()) + QChar(0) + QString::number(int(font.style()));
    auto it = m_fontIndex.constFind(key);
    if (it != m_fontIndex.constEnd())
        return *it;
    m_fonts.append(Font{font, {}, {}});
    return *m_fontIndex.insert(key, int(m_fonts.size() - 1));
}

void PdfDocument::useGlyph(int index, quint32 glyph, const QString &text, double advance)
{
    Font &font = m_fonts[index];
    if (font.advances.contains(glyph))
        return;
    font.advances.insert(glyph, advance);
    if (!text.isEmpty())
        font.text.insert(glyph, text);
}

int PdfDocument::writeImage(const PdfImage &image)
{
    const int object = newObject();
    beginObject(object);
    QByteArray dictionary = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width) + " /Height "
                            + QByteArray::number(image.height);
    dictionary += image.stencil ? " /ImageMask true /BitsPerComponent 1" : " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    dictionary += " /Filter /FlateDecode";
    writeStream(dictionary, image.data);
    return object;
}

void PdfDocument::addPage(const QByteArray &content, const QList<PdfImage> &images, int level)
{
    QByteArray xobjects;
    for (qsizetype i = 0; i < images.size(); ++i)
        xobjects += " /I" + QByteArray::number(i) + ' ' + QByteArray::number(writeImage(images.at(i))) + " 0 R";

    // The content is in device units from the top-left corner, y down; PDF's space is points from the bottom-left.
    const double scale = 72.0 / kUnitsPerInch;
    const QByteArray toDevice = number(scale) + " 0 0 " + number(-scale) + " 0 " + number(m_pageSize.height()) + " cm\n";
    const int contents = newObject();
    beginObject(contents);
    writeStream(" /Filter /FlateDecode", deflated(toDevice + content, level));

    const int page = newObject();
    beginObject(page);
    write("<</Type /Page /Parent " + QByteArray::number(m_pageTree) + " 0 R /MediaBox [0 0 "
          + number(m_pageSize.width()) + ' ' + number(m_pageSize.height()) + "] /Contents "
          + QByteArray::number(contents) + " 0 R /Resources <</ProcSet [/PDF /Text /ImageB /ImageC] /Font "
          + QByteArray::number(m_fontResources) + " 0 R /XObject <<" + xobjects + ">>>>>>\nendobj\n");
    m_pages.append(page);
}

void PdfDocument::writeFont(int index, const Font &font, int object)
{
    QList<quint32> glyphs = font.advances.keys();
    std::sort(glyphs.begin(), glyphs.end());
    const QByteArray program = subsetFont(font.face, glyphs);
    const bool cff = hasTable(program, "CFF ");

    // A subset's name carries a tag of six capitals, one per font of the document.
    QByteArray tag(6, 'A');
    for (int i = 5, n = index; i >= 0 && n > 0; --i, n /= 26)
        tag[i] = char('A' + n % 26);
    const QByteArray name = tag + '+' + postScriptName(font.face);

    // Metrics in thousandths of the em, from the face's head table and its design metrics.
    const QByteArray head = font.face.fontTable("head");
    const auto headValue = [&head](int offset) {
        return offset + 2 <= head.size() ? qFromBigEndian<qint16>(head.constData() + offset) : qint16(0);
    };
    const double unitsPerEm = font.face.unitsPerEm() > 0 ? font.face.unitsPerEm() : 1000.0;
    const auto thousandths = [unitsPerEm](double units) { return number(units * 1000.0 / unitsPerEm); };
    const double pixelScale = 1000.0 / font.face.pixelSize();

    const int descendant = newObject();
    const int descriptor = newObject();
    const int file = newObject();
    const int toUnicode = newObject();

    beginObject(object);
    write("<</Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts ["
          + QByteArray::number(descendant) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R>>\nendobj\n");

    QByteArray widths;
    for (qsizetype i = 0; i < glyphs.size();) {
        qsizetype end = i;
        widths += QByteArray::number(glyphs.at(i)) + " [";
        while (end < glyphs.size() && glyphs.at(end) == glyphs.at(i) + quint32(end - i)) {
            widths += number(font.advances.value(glyphs.at(end))) + ' ';
            ++end;
        }
        widths += "] ";
        i = end;
    }
    beginObject(descendant);
    write("<</Type /Font /Subtype " + QByteArray(cff ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont /" + name
          + " /CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>> /FontDescriptor "
          + QByteArray::number(descriptor) + " 0 R /W [" + widths + "]"
          + QByteArray(cff ? "" : " /CIDToGIDMap /Identity") + ">>\nendobj\n");

    beginObject(descriptor);
    write("<</Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" + thousandths(headValue(36)) + ' '
          + thousandths(headValue(38)) + ' ' + thousandths(headValue(40)) + ' ' + thousandths(headValue(42))
          + "] /ItalicAngle 0 /Ascent " + number(font.face.ascent() * pixelScale) + " /Descent "
          + number(-font.face.descent() * pixelScale) + " /CapHeight " + number(font.face.capHeight() * pixelScale)
          + " /StemV 80 " + QByteArray(cff ? "/FontFile3 " : "/FontFile2 ") + QByteArray::number(file) + " 0 R>>\nendobj\n");

    beginObject(file);
    writeStream((cff ? " /Subtype /OpenType" : " /Length1 " + QByteArray::number(program.size()))
                    + " /Filter /FlateDecode",
                deflated(program, Z_DEFAULT_COMPRESSION));

    // Glyph → text, in blocks of at most 100 as the map's syntax allows.
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const QList<quint32> mapped = font.text.keys();
    for (qsizetype i = 0; i < mapped.size(); i += 100) {
        const qsizetype block = std::min<qsizetype>(100, mapped.size() - i);
        map += QByteArray::number(block) + " beginbfchar\n";
        for (qsizetype k = i; k < i + block; ++k)
            map += '<' + glyphHex(mapped.at(k)) + "> <" + unicodeHex(font.text.value(mapped.at(k))) + ">\n";
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    beginObject(toUnicode);
    writeStream(" /Filter /FlateDecode", deflated(map, Z_DEFAULT_COMPRESSION));
}

void PdfDocument::finish()
{
    if (m_pages.isEmpty())
        addPage({}, {}, Z_DEFAULT_COMPRESSION); // a PDF has at least one page

    QByteArray fonts;
    QList<int> fontObjects;
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        fontObjects.append(newObject());
        fonts += " /F" + QByteArray::number(i) + ' ' + QByteArray::number(fontObjects.last()) + " 0 R";
    }
    for (qsizetype i = 0; i < m_fonts.size(); ++i)
        writeFont(int(i), m_fonts.at(i), fontObjects.at(i));
    beginObject(m_fontResources);
    write("<<" + fonts + ">>\nendobj\n");

    QByteArray kids;
    for (const int page : std::as_const(m_pages))
        kids += QByteArray::number(page) + " 0 R ";
    beginObject(m_pageTree);
    write("<</Type /Pages /Count " + QByteArray::number(m_pages.size()) + " /Kids [" + kids + "]>>\nendobj\n");
    beginObject(m_catalog);
    write("<</Type /Catalog /Pages " + QByteArray::number(m_pageTree) + " 0 R>>\nendobj\n");
    const int info = newObject();
    beginObject(info);
    write("<</Producer " + textString(QStringLiteral("Tolvane"))
          + (m_title.isEmpty() ? QByteArray() : " /Title " + textString(m_title)) + ">>\nendobj\n");

    const qint64 xref = m_position;
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size()) + "\n0000000000 65535 f \n";
    for (qsizetype i = 1; i < m_offsets.size(); ++i)
        table += QByteArray::number(m_offsets.at(i)).rightJustified(10, '0') + " 00000 n \n";
    write(table);
    write("trailer\n<</Size " + QByteArray::number(m_offsets.size()) + " /Root " + QByteArray::number(m_catalog)
          + " 0 R /Info " + QByteArray::number(info) + " 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
}

} // namespace tolvane::report
