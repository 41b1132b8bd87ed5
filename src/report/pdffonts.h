#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRawFont>
#include <QString>

#include <memory>

struct hb_face_t;

namespace tolvane::report {

/// @brief The fonts a document's pages use, collected while the pages are built: each face's
/// glyphs numbered in the order they were first used.
///
/// A page names a glyph by its code, which is fixed when the glyph is first used, so pages can
/// be written before the fonts are: the subset made at the end is mapped back to the codes.
/// Only faces whose outlines can be subset (TrueType or CFF, found in a file fontconfig gives)
/// are embedded; the glyphs of any other face are drawn by the page itself.
class PdfFonts
{
public:
    /// @brief One face and the glyphs used of it.
    struct Face
    {
        QRawFont face;
        std::shared_ptr<hb_face_t> file; // the mapped font file; null for a face that is drawn
        bool coloured = false;           // colour or bitmap glyphs, drawn as pictures
        QList<quint32> glyphs;           // by code; code 0 is glyph 0, the box of a missing character
        QList<double> advances;          // by code, in thousandths of the font size
        QHash<int, QString> text;        // code → the characters it shows alone
        QHash<quint32, int> codes;       // glyph → code
    };

    /// The index of @p font's face ("/F<index>" in a content stream).
    int fontFor(const QRawFont &font);
    /// Whether face @p index is embedded; otherwise its glyphs must be drawn as outlines or images.
    bool embedded(int index) const;
    /// Whether face @p index has colour or bitmap glyphs, which are drawn as pictures.
    bool coloured(int index) const { return m_faces.at(index).coloured; }
    /// The code of glyph @p glyph of face @p index, numbering it when it is first used, with the
    /// characters @p text it stands for alone (empty when it has none of its own) and its
    /// advance @p advance in thousandths of the font size.
    int useGlyph(int index, quint32 glyph, const QString &text, double advance);
    /// Notes that a page shows text in the invisible font, which carries extracted text where
    /// glyphs are drawn rather than shown.
    void useInvisibleFont() { m_invisible = true; }
    bool usesInvisibleFont() const { return m_invisible; }

    const QList<Face> &faces() const { return m_faces; }

private:
    QList<Face> m_faces;
    QHash<QString, int> m_index; // face key → index in m_faces
    bool m_invisible = false;
};

/// @brief A face's font program cut to the glyphs used, and which glyph of it each code shows.
struct PdfFontProgram
{
    QByteArray program;  ///< an OpenType file
    bool cff = false;    ///< CFF or CFF2 outlines, else TrueType
    QList<quint32> cids; ///< by code: the character identifier of the code's glyph, which is its number in the program
};

/// The subset of @p face's font that draws its glyphs, glyph 0's box kept. Throws Error when
/// the font cannot be subset or the subset holds no outlines.
PdfFontProgram subsetFont(const PdfFonts::Face &face);

/// The face's PostScript name from its name table, else its family and style run together.
QByteArray postScriptName(const QRawFont &face);

} // namespace tolvane::report
