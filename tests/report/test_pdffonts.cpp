// The PDF writer's fonts: which faces are embedded, and the subsets made of them.

#include "report/pdffonts.h"

#include "testdb.h"

#include <QFont>
#include <QPainterPath>
#include <QRawFont>
#include <QTest>
#include <QtEndian>

using tolvane::report::PdfFontProgram;
using tolvane::report::PdfFonts;
using tolvane::report::subsetFont;
using tolvane::test::errorOf;

namespace {

constexpr int kPixelSize = 200;

/// The face of family @p family at kPixelSize, or an invalid one when the machine lacks it.
QRawFont faceOf(const QString &family, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(kPixelSize);
    font.setBold(bold);
    const QRawFont face = QRawFont::fromFont(font);
    return face.familyName() == family ? face : QRawFont();
}

int glyphCount(const QRawFont &face)
{
    const QByteArray maxp = face.fontTable("maxp");
    return maxp.size() >= 6 ? qFromBigEndian<quint16>(maxp.constData() + 4) : -1;
}

bool sameBounds(const QRectF &a, const QRectF &b)
{
    return std::abs(a.left() - b.left()) < 1 && std::abs(a.top() - b.top()) < 1 && std::abs(a.right() - b.right()) < 1
           && std::abs(a.bottom() - b.bottom()) < 1;
}

} // namespace

class TestPdfFonts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void subsets_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cff");
        // Characters whose glyphs come in another order than their numbers, some twice; none
        // made of other glyphs, whose parts a subset would keep as well.
        QTest::newRow("TrueType") << QStringLiteral("Liberation Sans") << false << QStringLiteral("zyAz0") << false;
        QTest::newRow("TrueType, bold") << QStringLiteral("Liberation Sans") << true << QStringLiteral("国家Ticket")
                                        << false;
        QTest::newRow("CFF with character identifiers") << QStringLiteral("Noto Sans CJK SC") << false
                                                        << QStringLiteral("证考准证") << true;
        QTest::newRow("CFF with glyph names") << QStringLiteral("Nimbus Sans") << false << QStringLiteral("zyAz0")
                                              << true;
    }

    /// A subset holds glyph 0 and the glyphs used, nothing more, and each code draws its own glyph.
    /// Glyph 0 keeps its box.
    void subsets()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(QString, text);
        QFETCH(bool, cff);
        const QRawFont face = faceOf(family, bold);
        if (!face.isValid())
            QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
        PdfFonts fonts;
        const int index = fonts.fontFor(face);
        // A family may come as Type 1 too, and that face is never embedded: its glyphs are drawn.
        const bool type1 = face.fontTable("glyf").isEmpty() && face.fontTable("CFF ").isEmpty();
        QCOMPARE(fonts.embedded(index), !type1);
        if (type1)
            return;
        QCOMPARE(fonts.fontFor(face), index);

        QList<quint32> glyphs;
        for (const quint32 glyph : face.glyphIndexesForString(text)) {
            if (glyph != 0) // a character the face lacks
                glyphs.append(glyph);
        }
        QList<quint32> distinct;
        for (const quint32 glyph : std::as_const(glyphs)) {
            const int code = fonts.useGlyph(index, glyph, {}, 500);
            if (!distinct.contains(glyph))
                distinct.append(glyph);
            // Codes count from 1 in the order glyphs are first used; 0 stays glyph 0's.
            QCOMPARE(code, distinct.indexOf(glyph) + 1);
        }

        const PdfFontProgram program = subsetFont(fonts.faces().at(index));
        QCOMPARE(program.cff, cff);
        QCOMPARE(program.cids.size(), distinct.size() + 1);
        const QRawFont subset(program.program, kPixelSize);
        QVERIFY(subset.isValid());
        QCOMPARE(glyphCount(subset), distinct.size() + 1);
        QCOMPARE(program.cids.first(), 0u);
        QVERIFY2(!subset.pathForGlyph(0).isEmpty(), "glyph 0 keeps its box");
        for (qsizetype code = 1; code < program.cids.size(); ++code) {
            const QRectF original = face.pathForGlyph(distinct.at(code - 1)).boundingRect();
            const QRectF kept = subset.pathForGlyph(program.cids.at(code)).boundingRect();
            QVERIFY2(sameBounds(original, kept), qPrintable(QStringLiteral("code %1").arg(code)));
        }
    }

    /// A face known by no file gives nothing to subset: an error, never an empty font.
    void faceWithoutFileRefused()
    {
        PdfFonts::Face face;
        face.face = faceOf(QStringLiteral("Liberation Sans"));
        face.glyphs = {0, 36};
        QVERIFY(!errorOf([&face] { subsetFont(face); }).isEmpty());
    }
};

QTEST_MAIN(TestPdfFonts)
#include "test_pdffonts.moc"
