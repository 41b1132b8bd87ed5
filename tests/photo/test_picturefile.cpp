#include "photodoubles.h"
#include "core/error.h"
#include "widgets/picturedialog.h"
#include "photo/metafilechild.h"
#include "photo/metafiledecoder.h"
#include "photo/picturefile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include "testdb.h"

#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QtEndian>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::photo;
using namespace tolvane::widgets;

namespace {

/// Little-endian record writer for the metafile fixtures.
class Bytes
{
public:
    Bytes &u16(int value)
    {
        const auto v = qToLittleEndian<quint16>(quint16(value));
        m_data.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    Bytes &u32(qint64 value)
    {
        const auto v = qToLittleEndian<quint32>(quint32(value));
        m_data.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    Bytes &append(const QByteArray &bytes)
    {
        m_data.append(bytes);
        return *this;
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

/// A placeable Windows metafile of 100 x 50 logical units at 96 per inch, filled with red.
QByteArray redWindowsMetafile()
{
    Bytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);           // SetWindowOrg 0, 0
    records.u32(5).u16(0x020C).u16(50).u16(100);        // SetWindowExt 100 x 50
    records.u32(7).u16(0x02FC).u16(0).u32(0x0000FF).u16(0); // CreateBrushIndirect solid red
    records.u32(4).u16(0x012D).u16(0);                  // SelectObject 0
    records.u32(7).u16(0x041B).u16(50).u16(100).u16(0).u16(0); // Rectangle
    records.u32(3).u16(0x0000);                          // EOF
    const int words = (18 + int(records.data().size())) / 2;

    Bytes placeable;
    placeable.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(100).u16(50).u16(96).u32(0);
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(placeable.data().constData() + 2 * i);
    placeable.u16(checksum);
    placeable.u16(1).u16(9).u16(0x0300).u32(words).u16(1).u32(7).u16(0); // META_HEADER
    placeable.append(records.data());
    return placeable.data();
}

/// An enhanced metafile of 100 x 50 pixels (frame in 0.01 mm at 96 dpi), filled with blue.
QByteArray blueEnhancedMetafile()
{
    Bytes records;
    records.u32(39).u32(24).u32(1).u32(0).u32(0xFF0000).u32(0); // CreateBrushIndirect solid blue
    records.u32(37).u32(12).u32(1);                             // SelectObject 1
    records.u32(43).u32(24).u32(0).u32(0).u32(99).u32(49);       // Rectangle
    records.u32(14).u32(20).u32(0).u32(16).u32(20);              // EOF
    const qint64 total = 88 + records.data().size();

    Bytes header;
    header.u32(1).u32(88);
    header.u32(0).u32(0).u32(99).u32(49);                 // bounds, device units
    header.u32(0).u32(0).u32(2646).u32(1323);             // frame, 0.01 mm
    header.u32(0x464D4520).u32(0x10000).u32(total).u32(5); // " EMF", version, size, records
    header.u16(2).u16(0).u32(0).u32(0).u32(0);             // handles, reserved, no description, no palette
    header.u32(1024).u32(768).u32(271).u32(203);           // reference device in pixels and millimetres
    header.append(records.data());
    return header.data();
}

QImage sample()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(qRgb(0, 128, 0));
    image.setPixel(0, 0, qRgb(255, 255, 0));
    return image;
}

/// A hand-made file of tests/photo/hostile.
QString hostilePath(const QString &name)
{
    return QDir(qEnvironmentVariable("TOLVANE_SOURCE_DIR")).filePath("tests/photo/hostile/" + name);
}

/// A decoder child that crashes as soon as it starts.
MetafileDecoderCommand crashingDecoder()
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, 5000};
}

bool close(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 8 && qAbs(qGreen(a) - qGreen(b)) < 8 && qAbs(qBlue(a) - qBlue(b)) < 8;
}

} // namespace

/// @brief Loading picture files by their extension, and the picture dialog.
class TestPictureFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void loadsByExtension_data();
    void loadsByExtension();
    void refuses_data();
    void refuses();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void failingDecoderIsAnInvalidMetafile();

    void dialogIsForBitmapsWithAPreview();
    void dialogPreviewShowsTheCurrentFile();
    void dialogPreviewSurvivesAFailingDecoder();
    void chooserReturnsTheAcceptedFile();
    void chooserCancelledReturnsNothing();
    void fixedChooserAnswersAsTold();

private:
    QString write(const QString &name, const QByteArray &bytes);

    QTemporaryDir m_dir;
};

void TestPictureFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!metafilesSupported() || qEnvironmentVariableIsSet("TOLVANE_METAFILE_DECODER"),
             "TOLVANE_METAFILE_DECODER must name the program whose hidden mode decodes metafiles (ctest sets it)");
    QVERIFY(sample().save(m_dir.filePath("lower.bmp"), "BMP"));
    QVERIFY(sample().save(m_dir.filePath("UPPER.BMP"), "BMP"));
    QVERIFY(sample().save(m_dir.filePath("Mixed.Bmp"), "BMP"));
    QVERIFY(sample().save(m_dir.filePath("icon.ico"), "ICO"));
    QVERIFY(sample().save(m_dir.filePath("picture.png"), "PNG"));
    write("red.wmf", redWindowsMetafile());
    write("blue.EMF", blueEnhancedMetafile());
    write("broken.bmp", "BM this is not a bitmap at all");
    write("empty.bmp", {});
    write("broken.ico", "not an icon");
    write("broken.wmf", "not a metafile, not at all");
    write("broken.emf", QByteArray(100, 'x'));
    write("noextension", "BM");

    // Picture bombs: one pixel drawn by 16 MiB of run-length commands, and a small icon padded
    // past what any icon needs. A small bitmap with 32 MiB after its pixels is read as far as
    // its pixels go.
    const QByteArray runs = QByteArray::fromHex("424d000000000000000036040000" "28000000" "01000000" "01000000" "0100" "0800" "01000000")
        + QByteArray(20 + 1024, '\0') + QByteArray::fromHex("ff00").repeated(8 << 20) + QByteArray::fromHex("0001");
    write("runs.bmp", runs);
    QByteArray icon;
    {
        QBuffer buffer(&icon);
        buffer.open(QIODevice::WriteOnly);
        sample().save(&buffer, "ICO");
    }
    write("padded.ico", icon + QByteArray(16 << 20, '\0'));
    QByteArray trailing;
    {
        QBuffer buffer(&trailing);
        buffer.open(QIODevice::WriteOnly);
        sample().save(&buffer, "BMP");
    }
    write("trailing.bmp", trailing + QByteArray(32 << 20, 'x'));
}

QString TestPictureFile::write(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(name));
    return file.fileName();
}

void TestPictureFile::loadsByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("metafile");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("bitmap, lower case") << "lower.bmp" << false << QSize(30, 20) << QPoint(0, 0) << qRgb(255, 255, 0);
    QTest::newRow("bitmap, capitals") << "UPPER.BMP" << false << QSize(30, 20) << QPoint(0, 0) << qRgb(255, 255, 0);
    QTest::newRow("bitmap, mixed case") << "Mixed.Bmp" << false << QSize(30, 20) << QPoint(5, 5) << qRgb(0, 128, 0);
    QTest::newRow("icon") << "icon.ico" << false << QSize(30, 20) << QPoint(5, 5) << qRgb(0, 128, 0);
    QTest::newRow("bitmap with bytes after its pixels") << "trailing.bmp" << false << QSize(30, 20) << QPoint(5, 5) << qRgb(0, 128, 0);
    QTest::newRow("metafile") << "red.wmf" << true << QSize(100, 50) << QPoint(50, 25) << qRgb(255, 0, 0);
    QTest::newRow("enhanced metafile, capitals") << "blue.EMF" << true << QSize(100, 50) << QPoint(50, 25) << qRgb(0, 0, 255);
}

void TestPictureFile::loadsByExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, metafile);
    QFETCH(QSize, size);
    QFETCH(QPoint, where);
    QFETCH(QRgb, colour);
    if (metafile && !metafilesSupported())
        QSKIP("this build reads no metafiles");

    const QImage image = loadPicture(m_dir.filePath(name));
    QCOMPARE(image.size(), size);
    const QRgb pixel = image.pixel(where);
    QVERIFY2(close(pixel, colour), qPrintable(QString::number(pixel, 16)));
}

void TestPictureFile::refuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown extension") << "picture.png" << "Unknown picture file extension (.png)";
    QTest::newRow("unknown extension keeps its case") << "missing.JPG" << "Unknown picture file extension (.JPG)";
    QTest::newRow("no extension") << "noextension" << "Unknown picture file extension (.)";
    QTest::newRow("not a bitmap") << "broken.bmp" << "Bitmap image is not valid";
    QTest::newRow("empty bitmap file") << "empty.bmp" << "Bitmap image is not valid";
    QTest::newRow("not an icon") << "broken.ico" << "Icon image is not valid";
    QTest::newRow("one pixel drawn by 16 MiB of runs") << "runs.bmp" << "Bitmap image is not valid";
    QTest::newRow("icon file over 16 MiB") << "padded.ico" << "Icon image is not valid";
    const QString missing = QDir::toNativeSeparators(QDir(m_dir.path()).absoluteFilePath("missing.bmp"));
    QTest::newRow("missing file") << "missing.bmp" << QStringLiteral("Cannot open file %1").arg(missing);
    if (metafilesSupported()) {
        QTest::newRow("not a metafile") << "broken.wmf" << "Metafile is not valid";
        QTest::newRow("not an enhanced metafile") << "broken.emf" << "Metafile is not valid";
    } else {
        QTest::newRow("metafile in a build without its reader")
            << "red.wmf" << "Metafiles cannot be read by this build of the program";
    }
}

void TestPictureFile::refuses()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(name);
    QCOMPARE(errorOf([&] { loadPicture(path); }), message);
}

void TestPictureFile::hostileFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("bitmap of 2^31 - 1 on each side") << "overflow.bmp" << "Bitmap image is not valid";
    QTest::newRow("run-length bitmap over the size bound") << "huge-rle8.bmp" << "Bitmap image is not valid";
    QTest::newRow("RLE8 stream cut inside a run") << "truncated-rle8.bmp" << "Bitmap image is not valid";
    QTest::newRow("RLE4 stream without its end") << "truncated-rle4.bmp" << "Bitmap image is not valid";
    QTest::newRow("icon of 65,536 on each side") << "huge.ico" << "Icon image is not valid";
    if (metafilesSupported()) {
        QTest::newRow("enhanced metafile with a huge frame") << "huge-frame.emf" << "Metafile is not valid";
        QTest::newRow("enhanced metafile whose bounds overflow") << "overflow.emf" << "Metafile is not valid";
        QTest::newRow("placeable metafile with a huge box") << "huge-box.wmf" << "Metafile is not valid";
    }
}

void TestPictureFile::hostileFilesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const QString path = hostilePath(name);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QCOMPARE(errorOf([&] { loadPicture(path); }), message);
}

void TestPictureFile::failingDecoderIsAnInvalidMetafile()
{
    if (!metafilesSupported())
        QSKIP("this build reads no metafiles");
    const auto restore = qScopeGuard([] { setMetafileDecoderCommand({}); });
    setMetafileDecoderCommand(crashingDecoder());
    QCOMPARE(errorOf([&] { loadPicture(m_dir.filePath("red.wmf")); }), QStringLiteral("Metafile is not valid"));
}

void TestPictureFile::dialogIsForBitmapsWithAPreview()
{
    QWidget owner;
    const std::unique_ptr<QFileDialog> dialog = createPictureDialog(&owner);
    QCOMPARE(dialog->parentWidget(), &owner);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Bitmaps (*.bmp)")});
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // No folder of its own: it opens where the process is.
    QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir::current().absolutePath());
    QVERIFY(dialog->findChild<QLabel *>("picturePreview"));
}

void TestPictureFile::dialogPreviewShowsTheCurrentFile()
{
    const std::unique_ptr<QFileDialog> dialog = createPictureDialog(nullptr);
    auto *preview = dialog->findChild<QLabel *>("picturePreview");
    QVERIFY(preview);

    Q_EMIT dialog->currentChanged(m_dir.filePath("UPPER.BMP"));
    QCOMPARE(preview->pixmap().size(), QSize(30, 20));

    Q_EMIT dialog->currentChanged(m_dir.filePath("broken.bmp"));
    QVERIFY(preview->pixmap().isNull());
}

void TestPictureFile::dialogPreviewSurvivesAFailingDecoder()
{
    if (!metafilesSupported())
        QSKIP("this build reads no metafiles");
    const std::unique_ptr<QFileDialog> dialog = createPictureDialog(nullptr);
    auto *preview = dialog->findChild<QLabel *>("picturePreview");
    QVERIFY(preview);

    Q_EMIT dialog->currentChanged(m_dir.filePath("red.wmf"));
    QCOMPARE(preview->pixmap().size(), QSize(100, 50)); // the preview decodes through the child too
    {
        const auto restore = qScopeGuard([] { setMetafileDecoderCommand({}); });
        setMetafileDecoderCommand(crashingDecoder());
        Q_EMIT dialog->currentChanged(m_dir.filePath("blue.EMF"));
        QVERIFY(preview->pixmap().isNull());
    }
    Q_EMIT dialog->currentChanged(hostilePath("huge-frame.emf"));
    QVERIFY(preview->pixmap().isNull());
    Q_EMIT dialog->currentChanged(m_dir.filePath("blue.EMF"));
    QCOMPARE(preview->pixmap().size(), QSize(100, 50));
}

void TestPictureFile::chooserReturnsTheAcceptedFile()
{
    const QString path = m_dir.filePath("lower.bmp");
    QTimer::singleShot(0, [path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // runs the file dialog's own accept
    });
    FilePictureChooser chooser;
    QCOMPARE(chooser.choose(nullptr), std::optional<QString>(path));
}

void TestPictureFile::chooserCancelledReturnsNothing()
{
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->reject();
    });
    FilePictureChooser chooser;
    QCOMPARE(chooser.choose(nullptr), std::nullopt);
}

void TestPictureFile::fixedChooserAnswersAsTold()
{
    FixedPictureChooser chooser(QStringLiteral("/x/y.bmp"));
    QCOMPARE(chooser.choose(nullptr), std::optional<QString>("/x/y.bmp"));
    chooser.setAnswer(std::nullopt);
    QCOMPARE(chooser.choose(nullptr), std::nullopt);
}

QTEST_MAIN(TestPictureFile)
#include "test_picturefile.moc"
