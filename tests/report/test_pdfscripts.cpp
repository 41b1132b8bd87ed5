// Names in the scripts candidates are enrolled with, printed by the real `tolvane tickets` under
// each font set-up, and read back by the readers an office and a print queue use: every file is
// well formed, every reader renders it quietly with the name inked in its box, and the text
// copies back as typed.

#include "children.h"
#include "fontsetup.h"
#include "report/ticketlayout.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::report::TicketLayout;

namespace {

constexpr int kRenderDpi = 100;

/// The name's text box on the first ticket of a page rendered at kRenderDpi, in pixels.
QRect nameBox()
{
    const TicketLayout layout;
    const QRectF millimetres =
        layout.textBox(*layout.element(u"QRDBText2")).translated(layout.bandOrigin(0));
    const double scale = kRenderDpi / 25.4;
    // The ticket's frame runs along the box's right edge: a few pixels in, only the name inks.
    return QRectF(millimetres.topLeft() * scale, millimetres.size() * scale).toAlignedRect().adjusted(3, 3, -3, -3);
}

/// How many pixel rows of @p box in @p page hold a dark pixel: a name's glyphs cover many, its
/// underline alone one or two.
int inkedRows(const QImage &page, const QRect &box)
{
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    int rows = 0;
    for (int y = std::max(0, box.top()); y <= std::min(grey.height() - 1, box.bottom()); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = std::max(0, box.left()); x <= std::min(grey.width() - 1, box.right()); ++x) {
            if (line[x] < 128) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

} // namespace

class TestPdfScripts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void ticketName_data()
    {
        QTest::addColumn<FontSetup>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("covered"); // some installed font has every character

        struct Script
        {
            const char *row;
            QString name;
            bool covered;
        };
        const QList<Script> scripts{
            {"Han", QStringLiteral("张伟"), true},
            {"CJK Extension B", QStringLiteral("𠀀𪚥"), true},
            {"Uyghur", QStringLiteral("ئابدۇرەھىم"), true},
            {"Tibetan", QStringLiteral("བཀྲ་ཤིས་"), true},
            {"Mongolian", QStringLiteral("ᠮᠣᠩᠭᠣᠯ"), true},
            {"Yi", QStringLiteral("ꆈꌠꁱꂷ"), true},
            {"decomposed Vietnamese", QStringLiteral("Nguye\u0302\u0303n"), true},
            {"ligatures", QStringLiteral("Griffin Official"), true},
            {"emoji sequence", QStringLiteral("👩‍👩‍👧"), true},
            {"no font covers", QStringLiteral("\U0010FFFD\U0010FFFD"), false},
        };
        for (const FontSetup setup : {FontSetup::System, FontSetup::Urw, FontSetup::Type1, FontSetup::Noto}) {
            for (const Script &script : scripts) {
                QTest::addRow("%s: %s", fontSetupName(setup), script.row) << setup << script.name << script.covered;
            }
        }
    }

    /// Characters that a set-up's fonts lack print as boxes, so every row inks the name's box;
    /// the text copies back wherever a font could stand for the characters.
    void ticketName()
    {
        QFETCH(FontSetup, setup);
        QFETCH(QString, name);
        QFETCH(bool, covered);
        const FontConfig fonts = writeFontConfig(setup, m_dir.filePath(QString::fromLatin1(fontSetupName(setup))));
        if (!fonts.reason.isEmpty())
            QSKIP(qPrintable(fonts.reason));
        TestDatabase tdb(Backend::Sqlite);
        if (!tdb.ok())
            return;
        tdb.insertRow({{"Name", name}, {"IDCard", QStringLiteral("110101199001011237")}});

        const QString pdf = m_dir.filePath(QStringLiteral("ticket.pdf"));
        QFile::remove(pdf);
        const ChildRun tickets = runChild(QStringLiteral(TOLVANE_EXECUTABLE), {QStringLiteral("tickets"), pdf},
                                     environmentWith(fonts));
        QVERIFY2(tickets.status == 0, tickets.err.constData());
        // The operator is told, record by record, of the characters no font could show.
        if (name.startsWith(QChar::fromUcs4(0x10FFFD)))
            QVERIFY2(tickets.err.contains("110101199001011237): Name U+10FFFD"), tickets.err.constData());

        const ChildRun check = runChild(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        QVERIFY2(check.status == 0, (check.out + check.err).constData());

        const QRect box = nameBox();
        const QString popplerPrefix = m_dir.filePath(QStringLiteral("poppler"));
        const ChildRun poppler = runChild(QStringLiteral("pdftoppm"),
                                     {QStringLiteral("-r"), QString::number(kRenderDpi), QStringLiteral("-gray"),
                                      QStringLiteral("-singlefile"), pdf, popplerPrefix});
        QCOMPARE(poppler.status, 0);
        QCOMPARE(poppler.err, QByteArray());
        const QImage popplerPage(popplerPrefix + QStringLiteral(".pgm"));
        QVERIFY(!popplerPage.isNull());
        QVERIFY2(inkedRows(popplerPage, box) >= 5, "poppler inks the name's box");

        const QString ghostscriptPage = m_dir.filePath(QStringLiteral("ghostscript.png"));
        const ChildRun ghostscript = runChild(
            QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                   QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pnggray"),
                                   QStringLiteral("-r%1").arg(kRenderDpi),
                                   QStringLiteral("-sOutputFile=") + ghostscriptPage, pdf});
        QCOMPARE(ghostscript.status, 0);
        QCOMPARE(ghostscript.out + ghostscript.err, QByteArray());
        QVERIFY2(inkedRows(QImage(ghostscriptPage), box) >= 5, "Ghostscript inks the name's box");

        if (covered) {
            const ChildRun text = runChild(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
            QCOMPARE(text.status, 0);
            const QString extracted = QString::fromUtf8(text.out);
            QVERIFY2(comparableText(extracted).contains(comparableText(name)), qPrintable(extracted));
        }

        // A print queue turns the file into PostScript; Ghostscript then prints every page.
        const QString postScript = m_dir.filePath(QStringLiteral("ticket.ps"));
        QCOMPARE(runChild(QStringLiteral("pdftops"), {pdf, postScript}).status, 0);
        const ChildRun printed = runChild(QStringLiteral("gs"),
                                     {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                      QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=nullpage"), postScript});
        QVERIFY2(printed.status == 0, (printed.out + printed.err).constData());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestPdfScripts)
#include "test_pdfscripts.moc"
