/*
 * Feeds byte strings to TextScan and checks the encoding it settles on, or the exact text of its
 * refusal. Each row of scanned_data goes through scan several times with different piece sizes,
 * because a character, a line end or a mark may be split between two calls of feed. finish comes
 * after the last piece and yields the encoding; a refusal may come from either call and is caught
 * as tolvane::Error.
 */
#include "io/textscan.h"
#include "core/error.h"

#include <QStringEncoder>
#include <QTest>

using namespace tolvane::io;

Q_DECLARE_METATYPE(TextEncoding)
Q_DECLARE_METATYPE(ScannedEncoding)

namespace {

QByteArray encoded(const char *encoding, const QString &text)
{
    return QStringEncoder(encoding).encode(text);
}

QByteArray utf16(const QString &text, bool bigEndian, bool mark)
{
    QByteArray bytes;
    if (mark)
        bytes += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // The length 1 is given because a single char has no terminator, and because the high byte
        // of an ASCII character is zero.
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

/// Scans @p bytes fed in pieces of @p piece bytes; the encoding, or the refusal's text.
QString scan(const QByteArray &bytes, TextEncoding forced, qsizetype piece, ScannedEncoding *encoding)
{
    try {
        // A new TextScan for each run, since it carries its findings from piece to piece. Empty
        // input feeds nothing and goes straight to finish. The caller's encoding is set only on
        // success, and the piece size must be above zero or the loop would not advance.
        TextScan scan(QStringLiteral("in.csv"), forced);
        for (qsizetype i = 0; i < bytes.size(); i += piece)
            scan.feed(QByteArrayView(bytes).sliced(i, qMin(piece, bytes.size() - i)));
        *encoding = scan.finish();
        return {};
    } catch (const tolvane::Error &e) {
        return e.message();
    }
}

} // namespace

/// @brief How a text file's encoding is decided, and where a file that is not valid in it fails.
class TestTextScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scanned_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("forced");
        QTest::addColumn<ScannedEncoding>("expected");
        // If a refusal is given, the expected encoding is only a filler and is not compared.
        QTest::addColumn<QString>("refusal"); // empty: read as expected

        const QString people = QStringLiteral("姓名,IDCard\r\n王伟,110105200301011234\r\n李四,11010519491231002X\r\n");
        const auto A = TextEncoding::Auto;
        QTest::newRow("ASCII") << QByteArray("a,b\n1,2\n") << A << ScannedEncoding::Utf8 << QString();
        QTest::newRow("empty file") << QByteArray() << A << ScannedEncoding::Utf8 << QString();
        QTest::newRow("UTF-8 without mark") << people.toUtf8() << A << ScannedEncoding::Utf8 << QString();
        QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + people.toUtf8() << A << ScannedEncoding::Utf8 << QString();
        QTest::newRow("UTF-16LE mark") << utf16(people, false, true) << A << ScannedEncoding::Utf16Le << QString();
        QTest::newRow("UTF-16BE mark") << utf16(people, true, true) << A << ScannedEncoding::Utf16Be << QString();
        // 51 of the 57 characters are ASCII, each with a zero high byte. In little-endian order
        // these zeros fall on every second byte of a pair, in big-endian order on the first.
        QTest::newRow("UTF-16LE by its zero bytes") << utf16(people, false, false) << A << ScannedEncoding::Utf16Le << QString();
        QTest::newRow("UTF-16BE by its zero bytes") << utf16(people, true, false) << A << ScannedEncoding::Utf16Be << QString();
        QTest::newRow("GB18030") << encoded("GB18030", people + QStringLiteral("𠀀,€\n")) << A << ScannedEncoding::Gb18030 << QString();
        // 王 is CD F5, 伟 is CE B0: the second pair happens to be valid UTF-8, and proves nothing.
        QTest::newRow("GBK with UTF-8-like pairs") << encoded("GB18030", QStringLiteral("王伟,韦,伟伟\n")) << A
                                                   << ScannedEncoding::Gb18030 << QString();
        // The length is spelled out because the text would otherwise end at its NUL. A single zero
        // byte among 73 is too little to suggest UTF-16.
        QTest::newRow("one NUL in UTF-8 is no UTF-16") << QByteArray(people.toUtf8() + QByteArray("x\0y\n", 4)) << A
                                                     << ScannedEncoding::Utf8 << QString();
        QTest::newRow("damaged UTF-8")
            << QByteArray(people.toUtf8() + "张\xFF三,1\n") << A << ScannedEncoding::Utf8
            << QStringLiteral("in.csv, line 4: byte 73 (0xFF) is not valid UTF-8 in a file that is otherwise UTF-8: the file is damaged; save it again as UTF-8");
        // The fault shows only at the comma, where a third byte should follow, but the message
        // points to the first byte of the broken character: 69 + 6 + 1 is 76.
        QTest::newRow("UTF-8 cut short in a character")
            << QByteArray(people.toUtf8() + "张三\xE4\xBD,\n") << A << ScannedEncoding::Utf8
            << QStringLiteral("in.csv, line 4: byte 76 (0xE4) is not valid UTF-8 in a file that is otherwise UTF-8: the file is damaged; save it again as UTF-8");
        // E9 would need continuation bytes in UTF-8, and in GB18030 a comma cannot be a second
        // byte. As neither encoding fits, the message names both.
        QTest::newRow("Windows-1252")
            << QByteArray("Name\ncaf\xE9,1\n") << A << ScannedEncoding::Utf8
            << QStringLiteral("in.csv, line 2: byte 9 (0xE9) is neither UTF-8 nor GB18030 text; save the file as UTF-8");
        QTest::newRow("forced GB18030 on UTF-8") << people.toUtf8() << TextEncoding::Gb18030 << ScannedEncoding::Gb18030 << QString();
        // With a forced encoding there is no fallback: D0, the first byte of 姓, is refused at
        // once, although the file is valid GB18030.
        QTest::newRow("forced UTF-8 on GB18030")
            << encoded("GB18030", people) << TextEncoding::Utf8 << ScannedEncoding::Utf8
            << QStringLiteral("in.csv, line 1: byte 1 (0xD0) is not valid UTF-8 text; save the file again as UTF-8, or name its encoding");
        QTest::newRow("forced GB18030, bad byte")
            << QByteArray("a,b\n1,\x80\n") << TextEncoding::Gb18030 << ScannedEncoding::Gb18030
            << QStringLiteral("in.csv, line 2: byte 7 (0x80) is not valid GB18030 text; save the file again as GB18030, or name its encoding");
        // The four bytes have the right ranges for a GB18030 sequence but lie beyond the code for
        // U+10FFFF. A check of the byte ranges alone would let them through.
        QTest::newRow("forced GB18030, four bytes past the last plane")
            << QByteArray("a\n\xFE\x39\xFE\x39\n") << TextEncoding::Gb18030 << ScannedEncoding::Gb18030
            << QStringLiteral("in.csv, line 2: byte 3 (0xFE) is not valid GB18030 text; save the file again as GB18030, or name its encoding");
        QTest::newRow("forced UTF-16 without mark") << utf16(people, false, false) << TextEncoding::Utf16
                                                    << ScannedEncoding::Utf16Le << QString();
        // 57 characters of two bytes and the mark make 116 bytes, so the extra x is byte 117 and
        // has no partner.
        QTest::newRow("UTF-16, odd length")
            << QByteArray(utf16(people, false, true) + 'x') << A << ScannedEncoding::Utf16Le
            << QStringLiteral("in.csv, line 4: byte 117 (0x78) is not valid UTF-16 text; save the file again as UTF-16, or name its encoding");
        // The bytes 00 DC are the unit DC00, which is valid only after a high surrogate. The mark
        // and five units take 12 bytes, so it starts at byte 13.
        QTest::newRow("UTF-16, lone low surrogate")
            << QByteArray(utf16(QStringLiteral("a,b\r\n"), false, true) + QByteArray("\x00\xDC", 2)) << A << ScannedEncoding::Utf16Le
            << QStringLiteral("in.csv, line 2: byte 13 (0x00) is not valid UTF-16 text; save the file again as UTF-16, or name its encoding");
        QTest::newRow("line over 64 KiB")
            << QByteArray("a,b\n" + QByteArray(64 * 1024 + 1, 'a') + "\n") << A << ScannedEncoding::Utf8
            << QStringLiteral("in.csv, line 2: a line over 64 KiB, the limit for one line");
        // Exactly 65536 bytes are accepted, and neither the CR nor the LF counts towards them.
        QTest::newRow("line of 64 KiB") << QByteArray("a,b\r\n" + QByteArray(64 * 1024, 'a') + "\r\n") << A
                                       << ScannedEncoding::Utf8 << QString();
    }
    void scanned()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, forced);
        QFETCH(ScannedEncoding, expected);
        QFETCH(QString, refusal);
        // Any split of the bytes into chunks gives the same outcome.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(64 * 1024), qMax(bytes.size(), qsizetype(1))}) {
            ScannedEncoding encoding = ScannedEncoding::Gb18030;
            const QString outcome = scan(bytes, forced, piece, &encoding);
            QCOMPARE(outcome, refusal);
            if (refusal.isEmpty())
                QCOMPARE(encoding, expected);
        }
    }

    void names()
    {
        QCOMPARE(encodingName(ScannedEncoding::Utf8), QStringLiteral("UTF-8"));
        QCOMPARE(encodingName(ScannedEncoding::Gb18030), QStringLiteral("GB18030"));
        // Both byte orders share one name, so a name alone does not tell which order was found.
        QCOMPARE(encodingName(ScannedEncoding::Utf16Le), QStringLiteral("UTF-16"));
        QCOMPARE(encodingName(ScannedEncoding::Utf16Be), QStringLiteral("UTF-16"));
    }
};

QTEST_APPLESS_MAIN(TestTextScan)
#include "test_textscan.moc"
