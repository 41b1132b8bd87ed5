#include "core/textwidth.h"

#include <QTest>

using namespace tolvane::core;

/// @brief Byte widths in GB18030 and cutting text to a field's width.
class TestTextWidth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void width_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("Ab1 ") << 4;
        // Common Chinese characters are in GBK: two bytes each.
        QTest::newRow("three chinese") << QString::fromUtf8("张三丰") << 6;
        // U+20000 lies beyond GBK: four bytes in GB18030 (a surrogate pair in UTF-16).
        QTest::newRow("supplementary") << QString::fromUtf8("𠀀") << 4;
        // U+3400 (CJK extension A) is not in GBK either.
        QTest::newRow("extension A") << QString::fromUtf8("㐀") << 4;
        QTest::newRow("mixed") << QString::fromUtf8("a张𠀀") << 7;
        // Counted as the U+FFFD it is stored as, which GB18030 writes in four bytes.
        QTest::newRow("replacement character") << QString(QChar(0xFFFD)) << 4;
        QTest::newRow("lone high") << QStringLiteral("a") + QChar(0xD840) << 5;
        QTest::newRow("lone low") << QString(QChar(0xDC00)) + QStringLiteral("a") << 5;
    }
    void width()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(gbByteLength(text), bytes);
    }

    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << QStringLiteral("abc") << 6 << QStringLiteral("abc");
        QTest::newRow("ascii cut") << QStringLiteral("abcdefgh") << 6 << QStringLiteral("abcdef");
        // A Name holds three Chinese characters; the fourth would need bytes 7 and 8.
        QTest::newRow("four chinese in six bytes") << QString::fromUtf8("欧阳建国") << 6 << QString::fromUtf8("欧阳建");
        // Five bytes: the third character would be split, so it goes whole.
        QTest::newRow("no split") << QString::fromUtf8("欧阳建") << 5 << QString::fromUtf8("欧阳");
        QTest::newRow("rare kept whole") << QString::fromUtf8("李𠀀") << 6 << QString::fromUtf8("李𠀀");
        QTest::newRow("rare dropped whole") << QString::fromUtf8("李𠀀") << 5 << QString::fromUtf8("李");
        QTest::newRow("sex one character") << QString::fromUtf8("男性") << 2 << QString::fromUtf8("男");
        // "e" with a combining acute (U+0301, four bytes): the letter never loses its accent.
        QTest::newRow("combining accent") << QStringLiteral("abcde\u0301") << 6 << QStringLiteral("abcd");
        QTest::newRow("combining accent fits") << QStringLiteral("ae\u0301x") << 6 << QStringLiteral("ae\u0301");
        // Man, woman and girl joined by zero-width joiners: one picture, 20 bytes.
        const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("emoji family") << QStringLiteral("a") + family << 6 << QStringLiteral("a");
        QTest::newRow("emoji family fits") << family + QStringLiteral("b") << 20 << family;
        const QString flag = QString::fromUtf8("\U0001F1E8\U0001F1F3");
        QTest::newRow("flag") << QStringLiteral("abc") + flag << 10 << QStringLiteral("abc");
        QTest::newRow("two flags") << flag + flag << 12 << flag;
        // Qt's finder alone would break the flag after a pictograph.
        QTest::newRow("flag after a pictograph") << family + flag << 24 << family;
        QTest::newRow("lone surrogate") << QStringLiteral("ab") + QChar(0xD840) + QStringLiteral("c") << 6
                                        << QStringLiteral("ab") + QChar(0xD840);
    }
    void cut()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(cutToWidth(text, width), expected);
    }
};

QTEST_APPLESS_MAIN(TestTextWidth)
#include "test_textwidth.moc"
