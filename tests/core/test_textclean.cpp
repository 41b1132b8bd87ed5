#include "core/textclean.h"

#include <QTest>

using namespace tolvane::core;

namespace {

// Builds text unit by unit, so that a row can hold a NUL or half a surrogate pair, which decoding
// from UTF-8 would not give.
QString withUnits(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t u : units)
        text += QChar(u);
    return text;
}

} // namespace

/// @brief Texts made fit for binding: lone surrogates replaced, NULs removed, everything else kept.
class TestTextClean : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QString::fromUtf8("王芳 ab") << QString::fromUtf8("王芳 ab");
        QTest::newRow("pair kept") << QString::fromUtf8("李𠀀") << QString::fromUtf8("李𠀀");
        QTest::newRow("lone high") << withUnits({u'a', 0xD840, u'b'}) << withUnits({u'a', 0xFFFD, u'b'});
        QTest::newRow("lone low") << withUnits({u'a', 0xDC00, u'b'}) << withUnits({u'a', 0xFFFD, u'b'});
        QTest::newRow("high at the end") << withUnits({u'a', 0xD840}) << withUnits({u'a', 0xFFFD});
        // The first high is followed by another high and is replaced; the second pairs with the
        // low and stays.
        QTest::newRow("two highs then a low") << withUnits({0xD840, 0xD840, 0xDC00})
                                              << withUnits({0xFFFD, 0xD840, 0xDC00});
        // Neither half has its partner in the right order, so each becomes its own U+FFFD.
        QTest::newRow("reversed pair") << withUnits({0xDC00, 0xD840}) << withUnits({0xFFFD, 0xFFFD});
        QTest::newRow("NUL removed") << withUnits({u'a', 0, u'b', 0}) << QStringLiteral("ab");
    }
    void clean()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cleanText(text), expected);
    }

    void emptyStaysTextNotNull()
    {
        // An empty text is stored as empty, never as a missing value.
        QVERIFY(!cleanText(QStringLiteral("")).isNull());
        // Removing the only character must leave an empty text, not a null one.
        QVERIFY(!cleanText(withUnits({0})).isNull());
        QVERIFY(cleanText(QString()).isNull());
    }

    void echo_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString forty = QString(40, QLatin1Char('a'));
        QTest::newRow("plain") << QString::fromUtf8("王伟") << QString::fromUtf8("王伟");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("escape sequence") << QStringLiteral("\x1b[2Jx") << QStringLiteral("\\x1B[2Jx");
        QTest::newRow("NUL tab CR LF") << withUnits({u'a', 0, 9, 13, 10}) << QStringLiteral("a\\x00\\x09\\x0D\\x0A");
        // The no-break blank after C1 looks like a space: it is named.
        QTest::newRow("DEL and C1") << withUnits({0x7F, 0x9B, 0xA0}) << QStringLiteral("\\x7F\\x9BU+00A0");
        QTest::newRow("invisible characters named") << withUnits({u'a', 0x200B, u'b', 0xFEFF, 0x3000, 0x200D})
                                                    << QStringLiteral("aU+200BbU+FEFFU+3000U+200D");
        QTest::newRow("visible blank kept") << QStringLiteral("王 伟") << QStringLiteral("王 伟");
        QTest::newRow("invisible characters")
            << withUnits({u'a', 0xA0, 0x3000, 0xFEFF, 0x200B, 0x202E, 0x2028, u' ', u'b'})
            << QStringLiteral("aU+00A0U+3000U+FEFFU+200BU+202EU+2028 b");
        QTest::newRow("ideographs and full-width letters kept") << QString::fromUtf8("外语Ａ１") << QString::fromUtf8("外语Ａ１");
        QTest::newRow("cut counts an invisible one as one character")
            << QString(41, QChar(0x200B)) << QStringLiteral("U+200B").repeated(40) + QChar(0x2026);
        QTest::newRow("exactly 40 kept") << forty << forty;
        QTest::newRow("41 cut") << forty + QLatin1Char('b') << forty + QChar(0x2026);
        QTest::newRow("cut counts characters not escapes")
            << QString(50, QChar(0x1B)) << QStringLiteral("\\x1B").repeated(40) + QChar(0x2026);
        QTest::newRow("pair is one character")
            << QString::fromUtf8("𠀀").repeated(41) << QString::fromUtf8("𠀀").repeated(40) + QChar(0x2026);
        QTest::newRow("lone surrogate") << withUnits({u'a', 0xD840}) << withUnits({u'a', 0xFFFD});
    }
    void echo()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(echoValue(value), expected);
    }
};

QTEST_APPLESS_MAIN(TestTextClean)
#include "test_textclean.moc"
