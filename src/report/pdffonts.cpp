#include "pdffonts.h"

#include "core/error.h"

#include <QtEndian>

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>

#include <optional>

namespace tolvane::report {

namespace {

using Blob = std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>;

/// The length of table @p tag of @p face (0 when it has none).
unsigned tableLength(hb_face_t *face, const char *tag)
{
    const Blob table(hb_face_reference_table(face, hb_tag_from_string(tag, 4)), hb_blob_destroy);
    return hb_blob_get_length(table.get());
}

/// The font file behind @p face, mapped rather than read: a CJK face's outlines run to tens of
/// megabytes, of which a subset touches a little. Null where fontconfig does not know the face,
/// or its file is not the one Qt laid the text out with (a Type 1 face has no OpenType tables).
std::shared_ptr<hb_face_t> mappedFace(const QRawFont &face)
{
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    const QByteArray family = face.familyName().toUtf8();
    const QByteArray style = face.styleName().toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    FcPatternAddString(pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8 *>(style.constData()));
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr), FcObjectSetDestroy);
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                         FcFontSetDestroy);
    const QByteArray maxp = face.fontTable("maxp");
    if (!fonts || maxp.size() < 6)
        return {};
    const unsigned glyphCount = qFromBigEndian<quint16>(maxp.constData() + 4);
    // A family may come as several files (OpenType and Type 1 of one design): take the one
    // whose face holds the same glyphs.
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8 *file = nullptr;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        const Blob blob(hb_blob_create_from_file_or_fail(reinterpret_cast<const char *>(file)), hb_blob_destroy);
        if (!blob)
            continue;
        std::shared_ptr<hb_face_t> mapped(hb_face_create(blob.get(), unsigned(index) & 0xFFFF), hb_face_destroy);
        if (hb_face_get_glyph_count(mapped.get()) == glyphCount && tableLength(mapped.get(), "head") > 0)
            return mapped;
    }
    return {};
}

constexpr const char *kColourTables[] = {"CBDT", "sbix", "COLR", "SVG ", "EBDT"};

/// Whether @p face has colour or bitmap glyphs, which a PDF font cannot show.
bool hasColourGlyphs(const QRawFont &face, hb_face_t *file)
{
    for (const char *tag : kColourTables) {
        if (file ? tableLength(file, tag) > 0 : !face.fontTable(tag).isEmpty())
            return true;
    }
    return false;
}

/// Whether the glyphs of @p face are outlines a subset can carry: TrueType or CFF.
bool embeddable(hb_face_t *face)
{
    return (tableLength(face, "glyf") > 0 && tableLength(face, "loca") > 0) || tableLength(face, "CFF ") > 0
           || tableLength(face, "CFF2") > 0;
}

/// @brief Reads a CFF table's numbers: big-endian integers, INDEX structures and DICT operands.
class CffReader
{
public:
    explicit CffReader(QByteArray data)
        : m_data(std::move(data))
    {
    }

    std::optional<quint32> uint(qsizetype at, int size) const
    {
        if (at < 0 || size < 1 || size > 4 || at + size > m_data.size())
            return std::nullopt;
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | quint8(m_data.at(at + i));
        return value;
    }

    /// The bounds of INDEX @p at's first item, and where the INDEX ends.
    std::optional<std::pair<std::pair<qsizetype, qsizetype>, qsizetype>> firstOfIndex(qsizetype at) const
    {
        const auto count = uint(at, 2);
        if (!count)
            return std::nullopt;
        if (*count == 0)
            return std::make_pair(std::make_pair(at + 2, at + 2), at + 2);
        const auto offSize = uint(at + 2, 1);
        if (!offSize)
            return std::nullopt;
        const qsizetype offsets = at + 3;
        const qsizetype data = offsets + qsizetype(*count + 1) * *offSize - 1;
        const auto first = uint(offsets, int(*offSize));
        const auto second = uint(offsets + *offSize, int(*offSize));
        const auto last = uint(offsets + qsizetype(*count) * *offSize, int(*offSize));
        if (!first || !second || !last)
            return std::nullopt;
        return std::make_pair(std::make_pair(data + *first, data + *second), data + *last);
    }

    /// The operands of DICT operators in [begin, end), by operator (escaped ones as 1200 + second byte).
    QHash<int, QList<double>> dict(qsizetype begin, qsizetype end) const
    {
        QHash<int, QList<double>> operators;
        QList<double> operands;
        for (qsizetype at = begin; at < end && at < m_data.size();) {
            const int b0 = quint8(m_data.at(at));
            if (b0 <= 21) {
                int op = b0;
                ++at;
                if (b0 == 12) {
                    op = 1200 + int(uint(at, 1).value_or(0));
                    ++at;
                }
                operators.insert(op, std::exchange(operands, {}));
            } else if (b0 == 28) {
                operands.append(qint16(uint(at + 1, 2).value_or(0)));
                at += 3;
            } else if (b0 == 29) {
                operands.append(qint32(uint(at + 1, 4).value_or(0)));
                at += 5;
            } else if (b0 == 30) {
                // A real number: nibbles up to the end marker; its value matters not here.
                ++at;
                while (at < m_data.size() && (quint8(m_data.at(at)) & 0x0F) != 0x0F && (quint8(m_data.at(at)) >> 4) != 0x0F)
                    ++at;
                ++at;
                operands.append(0);
            } else if (b0 >= 32 && b0 <= 246) {
                operands.append(b0 - 139);
                at += 1;
            } else if (b0 >= 247 && b0 <= 250) {
                operands.append((b0 - 247) * 256 + int(uint(at + 1, 1).value_or(0)) + 108);
                at += 2;
            } else if (b0 >= 251 && b0 <= 254) {
                operands.append(-(b0 - 251) * 256 - int(uint(at + 1, 1).value_or(0)) - 108);
                at += 2;
            } else {
                ++at;
            }
        }
        return operators;
    }

private:
    QByteArray m_data;
};

/// Gives glyph i of the CID-keyed CFF table @p cff character identifier i, so that a reader
/// finds a glyph by its number whether it looks identifiers up in the charset or takes them as
/// glyph numbers. The charset is rewritten in place in its own format: numbering the glyphs in
/// order takes no more bytes than any other numbering. A CFF without identifiers is left as is.
void numberCharacterIdsInOrder(char *cff, qsizetype size, quint32 glyphCount)
{
    const CffReader reader(QByteArray::fromRawData(cff, size));
    const auto headerSize = reader.uint(2, 1);
    const auto names = headerSize ? reader.firstOfIndex(*headerSize) : std::nullopt;
    const auto top = names ? reader.firstOfIndex(names->second) : std::nullopt;
    if (!top)
        throw Error(QStringLiteral("The subset font's CFF table is cut short"));
    const QHash<int, QList<double>> dict = reader.dict(top->first.first, top->first.second);
    constexpr int kRos = 1230;
    constexpr int kCharset = 15;
    if (!dict.contains(kRos))
        return;
    const qsizetype charset = qsizetype(dict.value(kCharset).value(0, 0));
    const auto format = reader.uint(charset, 1);
    if (!format || glyphCount < 2)
        return;
    const auto put16 = [cff](qsizetype at, quint32 value) {
        cff[at] = char(value >> 8);
        cff[at + 1] = char(value);
    };
    const quint32 rest = glyphCount - 1; // glyphs after glyph 0, which has no entry
    if (*format == 0) {
        if (charset + 1 + 2 * qsizetype(rest) > size)
            throw Error(QStringLiteral("The subset font's CFF charset is cut short"));
        for (quint32 glyph = 1; glyph < glyphCount; ++glyph)
            put16(charset + 1 + 2 * qsizetype(glyph - 1), glyph);
    } else if (*format == 1) {
        // Ranges of at most 256 glyphs: as many as any numbering of these glyphs needs at least.
        qsizetype at = charset + 1;
        for (quint32 first = 1; first < glyphCount; first += 256) {
            if (at + 3 > size)
                throw Error(QStringLiteral("The subset font's CFF charset is cut short"));
            put16(at, first);
            cff[at + 2] = char(std::min<quint32>(255, glyphCount - 1 - first));
            at += 3;
        }
    } else if (*format == 2) {
        if (charset + 5 > size)
            throw Error(QStringLiteral("The subset font's CFF charset is cut short"));
        put16(charset + 1, 1);
        put16(charset + 3, rest - 1);
    }
}

/// Where table @p tag of OpenType file @p font lies: its offset and length, both 0 when it has none.
std::pair<qsizetype, qsizetype> tableOf(const QByteArray &font, const char (&tag)[5])
{
    if (font.size() < 12)
        return {};
    const int tables = qFromBigEndian<quint16>(font.constData() + 4);
    for (int i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
        const char *record = font.constData() + 12 + 16 * i;
        if (QByteArray(record, 4) != QByteArray(tag, 4))
            continue;
        const quint32 offset = qFromBigEndian<quint32>(record + 8);
        const quint32 length = qFromBigEndian<quint32>(record + 12);
        if (qint64(offset) + length > font.size())
            return {};
        return {qsizetype(offset), qsizetype(length)};
    }
    return {};
}

} // namespace

int PdfFonts::fontFor(const QRawFont &font)
{
    const QString key = font.familyName() + QChar(0) + font.styleName() + QChar(0)
                        + QString::number(font.weight()) + QChar(0) + QString::number(int(font.style()));
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd())
        return *it;
    Face face{font, mappedFace(font), false, {}, {}, {}, {}};
    face.coloured = hasColourGlyphs(font, face.file.get());
    if (face.file && (face.coloured || !embeddable(face.file.get())))
        face.file.reset();
    m_faces.append(face);
    return *m_index.insert(key, int(m_faces.size() - 1));
}

bool PdfFonts::embedded(int index) const
{
    return m_faces.at(index).file != nullptr;
}

int PdfFonts::useGlyph(int index, quint32 glyph, const QString &text, double advance)
{
    Face &face = m_faces[index];
    if (face.glyphs.isEmpty()) {
        // Code 0 is glyph 0 in every font, so a missing character shows the face's own box.
        face.glyphs.append(0);
        face.advances.append(0);
        face.codes.insert(0, 0);
    }
    const auto it = face.codes.constFind(glyph);
    if (it != face.codes.constEnd()) {
        if (glyph == 0)
            face.advances[0] = advance;
        return *it;
    }
    if (face.glyphs.size() > 0xFFFF)
        throw Error(QStringLiteral("The font %1 has more glyphs than a PDF font can hold").arg(face.face.familyName()));
    const int code = int(face.glyphs.size());
    face.glyphs.append(glyph);
    face.advances.append(advance);
    face.codes.insert(glyph, code);
    if (!text.isEmpty())
        face.text.insert(code, text);
    return code;
}

PdfFontProgram subsetFont(const PdfFonts::Face &face)
{
    const QString family = face.face.familyName();
    const auto failed = [&family] { return Error(QStringLiteral("Could not subset the font %1").arg(family)); };
    if (!face.file)
        throw failed();
    const std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(hb_subset_input_create_or_fail(),
                                                                                        hb_subset_input_destroy);
    if (!input)
        throw failed();
    hb_set_t *set = hb_subset_input_glyph_set(input.get());
    for (const quint32 glyph : face.glyphs)
        hb_set_add(set, glyph);
    hb_set_add(set, 0);
    // A PDF reader places glyphs by the page's numbers: layout tables and hinting would only
    // add bytes (and substitution tables would pull in glyphs no page shows).
    hb_set_t *dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char *tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "kerx", "DSIG", "vhea",
                            "vmtx", "VORG"})
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    // Glyph 0 keeps its outline: the box that shows a character no font covers.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NOTDEF_OUTLINE | HB_SUBSET_FLAGS_NO_HINTING);
    const std::unique_ptr<hb_subset_plan_t, decltype(&hb_subset_plan_destroy)> plan(
        hb_subset_plan_create_or_fail(face.file.get(), input.get()), hb_subset_plan_destroy);
    if (!plan)
        throw failed();
    const hb_map_t *newGlyphs = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    const std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> subset(hb_subset_plan_execute_or_fail(plan.get()),
                                                                         hb_face_destroy);
    if (!subset)
        throw failed();
    const Blob blob(hb_face_reference_blob(subset.get()), hb_blob_destroy);
    unsigned int size = 0;
    const char *data = hb_blob_get_data(blob.get(), &size);

    PdfFontProgram font;
    font.program = QByteArray(data, qsizetype(size));
    const auto [cff, cffLength] = tableOf(font.program, "CFF ");
    font.cff = cffLength > 0 || tableOf(font.program, "CFF2").second > 0;
    // An empty program would show nothing and say nothing: the file is not written.
    if (!font.cff && tableOf(font.program, "glyf").second == 0)
        throw Error(QStringLiteral("The subset of the font %1 holds no outlines").arg(family));

    const quint32 glyphCount = hb_face_get_glyph_count(subset.get());
    if (cffLength > 0)
        numberCharacterIdsInOrder(font.program.data() + cff, cffLength, glyphCount);
    font.cids.reserve(face.glyphs.size());
    for (const quint32 glyph : face.glyphs) {
        const hb_codepoint_t mapped = hb_map_get(newGlyphs, glyph);
        if (mapped == HB_MAP_VALUE_INVALID || mapped >= glyphCount)
            throw failed();
        font.cids.append(mapped);
    }
    return font;
}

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
        QString name;
        if (platform == 1) {
            name = QString::fromLatin1(raw);
        } else if (platform == 3 || platform == 0) {
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                name += QChar(qFromBigEndian<quint16>(raw.constData() + k));
        }
        name.remove(u' ');
        if (!name.isEmpty())
            return name.toUtf8();
    }
    QString name = face.familyName() + u'-' + face.styleName();
    return name.remove(u' ').toUtf8();
}

} // namespace tolvane::report
