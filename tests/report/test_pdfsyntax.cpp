// The PDF writer's lexical forms: numbers, names, text strings and codes.

#include "report/pdfsyntax.h"

#include "testdb.h"

#include <QTest>

#include <limits>

using namespace tolvane::report;
using tolvane::test::errorOf;

// Compares the exact bytes that the number, name, text string and code writers return for given
// values. Each method ending in _data fills a table, and Qt Test runs the method of the same name
// without the suffix once for each row, which fetches its columns by name. The tests share no
// state, so a new case is usually just a new row.
class TestPdfSyntax : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("whole") << 250.0 << QByteArray("250");
        // Cutting and rounding both give 0.123 here, so this row settles the number of decimals
        // and not how the last one is reached.
        QTest::newRow("three decimals at most") << 0.123456 << QByteArray("0.123");
        QTest::newRow("trailing zeros dropped") << 1.5 << QByteArray("1.5");
        QTest::newRow("negative") << -841.89 << QByteArray("-841.89");
        // At three decimals -0.0001 becomes zero, and the minus sign has to go with the lost
        // digits: "-0" would fail.
        QTest::newRow("negative zero") << -0.0001 << QByteArray("0");
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        QCOMPARE(pdfNumber(value), written);
    }

    void nonFiniteNumbersRefused_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity();
        QTest::newRow("undefined") << std::numeric_limits<double>::quiet_NaN();
    }
    void nonFiniteNumbersRefused()
    {
        QFETCH(double, value);
        // The lambda puts off the call so that errorOf can make it and report the error as text.
        // An empty text means that the value was accepted.
        QVERIFY(!errorOf([value] { pdfNumber(value); }).isEmpty());
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << QByteArray("ABCDEF+LiberationSans-Bold") << QByteArray("/ABCDEF+LiberationSans-Bold");
        QTest::newRow("blank") << QByteArray("Noto Sans") << QByteArray("/Noto#20Sans");
        QTest::newRow("number sign") << QByteArray("A#B") << QByteArray("/A#23B");
        QTest::newRow("delimiters") << QByteArray("a/b(c)<d>[e]{f}%g") << QByteArray("/a#2Fb#28c#29#3Cd#3E#5Be#5D#7Bf#7D#25g");
        // Each UTF-8 byte is escaped by itself, so the first letter, E6 96 87, takes three
        // escapes.
        QTest::newRow("non-Latin letters, as UTF-8") << QString::fromUtf8("文泉").toUtf8()
                                                     << QByteArray("/#E6#96#87#E6#B3#89");
        QTest::newRow("control character") << QByteArray("a\tb") << QByteArray("/a#09b");
    }
    void names()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, written);
        QCOMPARE(pdfName(name), written);
    }

    void textStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("empty") << QString() << QByteArray("<FEFF>");
        QTest::newRow("Han") << QStringLiteral("准考证") << QByteArray("<FEFF51C680038BC1>");
        // U+20000 less 0x10000 leaves 0x10000: its upper ten bits, 0x40, give D840 and its lower
        // ten, 0, give DC00.
        QTest::newRow("outside the basic plane, as a surrogate pair") << QStringLiteral("𠀀") << QByteArray("<FEFFD840DC00>");
    }
    void textStrings()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        QCOMPARE(pdfTextString(text), written);
    }

    // Short codes are padded with zeros to four digits, in capitals.
    void codes() { QCOMPARE(hex16(0x1a), QByteArray("001A")); }
};

QTEST_MAIN(TestPdfSyntax)
#include "test_pdfsyntax.moc"
