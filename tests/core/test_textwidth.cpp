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
