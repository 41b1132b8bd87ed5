/*
 * Tests the decoding of metafiles in a child process, from the bytes of the reply up to the
 * parent's handling of the child. A reply is a 16-byte header followed by four bytes per pixel;
 * the first tests encode and parse it without any process. The next ones replace the child with
 * shell scripts that echo, fail, stall or send too much, and the last one sends damaged files to
 * the real decoder. The decoder command is global state, so it is reset after each test. Whatever
 * goes wrong, the expected outcome is a null image.
 */
#include "photo/metafilechild.h"
#include "photo/metafiledecoder.h"
#include "photo/picturesize.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace tolvane::photo;

// Lets the command be a column of the test data.
Q_DECLARE_METATYPE(tolvane::photo::MetafileDecoderCommand)

namespace {

// Every channel, alpha included, depends on the position, so swapped axes or channels show up.
// Pixel (3, 2), for example, has red 3, green 2, blue 6 and alpha 5.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x & 0xff, y & 0xff, (x * y) & 0xff, (x + y) & 0xff));
    return image;
}

/// A reply header stating @p width × @p height, with @p pixelBytes bytes after it.
QByteArray replyHeader(quint32 width, quint32 height, qint64 pixelBytes, const QByteArray &magic = "TVMF",
                       quint32 version = 1)
{
    // The layout is the magic at 0, the version at 4, the width at 8 and the height at 12, all
    // numbers little-endian. The number of pixel bytes is given separately so that it can
    // contradict the stated size; their values are left unset.
    QByteArray reply = magic;
    reply.resize(16 + pixelBytes);
    qToLittleEndian(version, reply.data() + 4);
    qToLittleEndian(width, reply.data() + 8);
    qToLittleEndian(height, reply.data() + 12);
    return reply;
}

/// A decoder command that runs a shell script; the script gets @p argument as $1 and the kind as $2.
MetafileDecoderCommand script(const QString &text, const QString &argument = {}, int timeoutMs = 5000)
{
    MetafileDecoderCommand command;
    command.program = QStringLiteral("/bin/sh");
    // After "-c" and the script, sh takes the next argument as $0, so the "sh" fills that place
    // and the argument becomes $1. An empty argument still occupies $1, which keeps the kind at
    // $2.
    command.arguments = {QStringLiteral("-c"), text, QStringLiteral("sh"), argument};
    command.timeoutMs = timeoutMs;
    return command;
}

// Stops the run when the file cannot be read. Empty bytes would be refused by the decoder too, and
// the test would pass without having tried the file.
QByteArray hostile(const QString &name)
{
    QFile file(QDir(qEnvironmentVariable("TOLVANE_SOURCE_DIR")).filePath("tests/photo/hostile/" + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

} // namespace

/// @brief The decoder child's reply, and the parent's handling of every way a child can fail.
class TestMetafileDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Keeps a script from one test from answering in the test of the real child.
    void cleanup() { setMetafileDecoderCommand({}); }

    void replyRoundTrip_data();
    void replyRoundTrip();
    void replyRefused_data();
    void replyRefused();
    void largeImagesHaveNoReply();

    void childGetsTheFileAndTheKind_data();
    void childGetsTheFileAndTheKind();
    void failingChildGivesNoPicture_data();
    void failingChildGivesNoPicture();

    void realChildRefusesWhatIsTooLarge_data();
    void realChildRefusesWhatIsTooLarge();

private:
    QTemporaryDir m_dir;
    QString m_reply;    // a well-formed reply of a 300 × 200 picture
    QString m_tooLarge; // a reply header stating 8,193 × 1
};

void TestMetafileDecoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A program that cannot be started also gives a null image, so without this check the test of
    // the real child would pass with no decoder at all.
    QVERIFY2(!metafilesSupported() || qEnvironmentVariableIsSet("TOLVANE_METAFILE_DECODER"),
             "TOLVANE_METAFILE_DECODER must name the program whose hidden mode decodes metafiles (ctest sets it)");
    m_reply = m_dir.filePath("reply");
    m_tooLarge = m_dir.filePath("too-large");
    // The scripts read these files by path. The second carries all 32,772 bytes that its header
    // calls for, so only the width of 8,193 is wrong with it.
    for (const auto &[path, bytes] : {std::pair{m_reply, encodeMetafileReply(pattern(300, 200))},
                                      std::pair{m_tooLarge, replyHeader(8193, 1, 4 * 8193)}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
}

void TestMetafileDecoder::replyRoundTrip_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("one pixel") << pattern(1, 1);
    QTest::newRow("odd sizes") << pattern(7, 3);
    QTest::newRow("widest allowed") << pattern(8192, 2);
    // Premultiplying loses precision at such low alpha values, so the reply is compared with the
    // converted input and not with the original pattern.
    QTest::newRow("premultiplied input comes back straight")
        << pattern(5, 5).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TestMetafileDecoder::replyRoundTrip()
{
    QFETCH(QImage, image);
    const QByteArray reply = encodeMetafileReply(image);
    // For the 7 × 3 image this is 16 + 84 = 100 bytes. The qint64 makes the whole product 64 bits
    // wide.
    QCOMPARE(reply.size(), 16 + 4 * qint64(image.width()) * image.height());
    QCOMPARE(parseMetafileReply(reply), image.convertToFormat(QImage::Format_ARGB32));
}

void TestMetafileDecoder::replyRefused_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("empty") << QByteArray();
    // One byte less than a header.
    QTest::newRow("header cut short") << replyHeader(1, 1, 4).left(15);
    QTest::newRow("another magic") << replyHeader(1, 1, 4, "TVMX");
    QTest::newRow("another version") << replyHeader(1, 1, 4, "TVMF", 2);
    QTest::newRow("zero width") << replyHeader(0, 1, 0);
    QTest::newRow("zero height") << replyHeader(1, 0, 0);
    QTest::newRow("a side over the bound") << replyHeader(8193, 1, 4 * 8193);
    // Each side is within 8,192, but together they make 16,781,312 pixels.
    QTest::newRow("over the pixel bound") << replyHeader(4097, 4096, 0);
    // 65,536 × 65,536 is 2^32, which becomes 0 in 32 bits and would then agree with the absent
    // pixel bytes.
    QTest::newRow("sizes whose product wraps in 32 bits") << replyHeader(0x10000, 0x10000, 0);
    // A 2 × 2 picture needs exactly 16 pixel bytes; this row has one less and the next one more.
    QTest::newRow("a pixel missing") << replyHeader(2, 2, 15);
    QTest::newRow("a byte too many") << replyHeader(2, 2, 17);
}

void TestMetafileDecoder::replyRefused()
{
    QFETCH(QByteArray, reply);
    QVERIFY(parseMetafileReply(reply).isNull());
}

void TestMetafileDecoder::largeImagesHaveNoReply()
{
    // The encoder signals an image it cannot send, null or too wide, with an empty reply.
    QVERIFY(encodeMetafileReply(QImage()).isEmpty());
    QVERIFY(encodeMetafileReply(QImage(8193, 1, QImage::Format_ARGB32)).isEmpty());
}

void TestMetafileDecoder::childGetsTheFileAndTheKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("metafile") << int(MetafileKind::Windows);
    QTest::newRow("enhanced metafile") << int(MetafileKind::Enhanced);
}

void TestMetafileDecoder::childGetsTheFileAndTheKind()
{
    QFETCH(int, kind);
    // The script compares this with the kind it was given. On a mismatch the shell ends with a
    // failure and no output, so the comparison of the images fails.
    const QString expected = kind == int(MetafileKind::Windows) ? "wmf" : "emf";
    // The child echoes its input: a reply fed in as the "file" comes back as the picture.
    setMetafileDecoderCommand(script(QStringLiteral("[ \"$2\" = \"$1\" ] && exec cat"), expected));
    const QImage image = pattern(300, 200); // larger than a pipe holds, so writing and reading interleave
    QCOMPARE(decodeMetafileInChild(encodeMetafileReply(image), MetafileKind(kind)), image);
}

void TestMetafileDecoder::failingChildGivesNoPicture_data()
{
    QTest::addColumn<MetafileDecoderCommand>("command");
    // Shows that a script can deliver a picture at all, so the null images of the other rows come
    // from their faults and not from the setup.
    QTest::newRow("well-formed reply, for comparison") << script("exec cat \"$1\"", m_reply);

    QTest::newRow("program missing") << MetafileDecoderCommand{QStringLiteral("/nonexistent/decoder"), {}, 5000};
    // $$ is the shell's own process number, so the child itself dies from the signal.
    QTest::newRow("crashes") << script("kill -SEGV $$");
    QTest::newRow("processor time limit") << script("kill -XCPU $$");
    QTest::newRow("fails") << script("exit 3");
    QTest::newRow("ends without a word") << script("exit 0");
    QTest::newRow("writes garbage") << script("echo this is not a picture");
    // The header arrives whole, but only 984 of the 240,000 pixel bytes follow it.
    QTest::newRow("reply cut short") << script("head -c 1000 \"$1\"", m_reply);
    QTest::newRow("a byte too many") << script("cat \"$1\"; printf x", m_reply);
    QTest::newRow("reply of a picture too large") << script("exec cat \"$1\"", m_tooLarge);
    // The reply is complete here, so it must be the way the child ended that rejects it.
    QTest::newRow("crashes after a whole reply") << script("cat \"$1\"; kill -SEGV $$", m_reply);
    QTest::newRow("fails after a whole reply") << script("cat \"$1\"; exit 1", m_reply);
    // exec replaces the shell, so the sleeping process is the child itself. The limit of 300 ms
    // keeps the test short.
    QTest::newRow("never answers") << script("exec sleep 60", {}, 300);
    QTest::newRow("answers too late") << script("sleep 60; exec cat \"$1\"", m_reply, 300);
    // Output keeps coming, so the parent cannot rely on the child falling silent or finishing.
    QTest::newRow("writes without end") << script("exec cat /dev/zero");
}

void TestMetafileDecoder::failingChildGivesNoPicture()
{
    QFETCH(MetafileDecoderCommand, command);
    setMetafileDecoderCommand(command);
    // None of the scripts reads its input, so the parent must also cope with a child that ends
    // without taking it.
    const QImage image = decodeMetafileInChild("input", MetafileKind::Windows);
    QCOMPARE(image.isNull(), QByteArray(QTest::currentDataTag()) != "well-formed reply, for comparison");
}

void TestMetafileDecoder::realChildRefusesWhatIsTooLarge_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    // These reach the child only here: loadPicture refuses them from their header already.
    QTest::newRow("huge frame") << hostile("huge-frame.emf") << int(MetafileKind::Enhanced);
    QTest::newRow("bounds overflowing 32 bits") << hostile("overflow.emf") << int(MetafileKind::Enhanced);
    QTest::newRow("huge placeable box") << hostile("huge-box.wmf") << int(MetafileKind::Windows);
    QTest::newRow("a bitmap as a metafile") << hostile("overflow.bmp") << int(MetafileKind::Windows);
    // The child is started with nothing to read and must still end in a null image.
    QTest::newRow("no input") << QByteArray() << int(MetafileKind::Enhanced);
}

void TestMetafileDecoder::realChildRefusesWhatIsTooLarge()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    if (!metafilesSupported())
        QSKIP("this build reads no metafiles");
    QVERIFY(decodeMetafileInChild(bytes, MetafileKind(kind)).isNull());
}

// QImage works without a GUI application, so a core application is enough.
QTEST_GUILESS_MAIN(TestMetafileDecoder)
#include "test_metafiledecoder.moc"
