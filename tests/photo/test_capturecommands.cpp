/*
 * Tests the message shown after a camera choice, the taking of a picture and the loading of one
 * from a file. A taken picture travels over the system clipboard: the acquisition library leaves
 * it there, and takePicture picks it up, returns it and empties the clipboard. A scripted library
 * plays the part of the device, so a test can pair a result code with any clipboard content; one
 * test goes through SaneAcquisition instead. The clipboard outlives a single test, so it is
 * cleared before each one.
 */
#include "photodoubles.h"
#include "core/error.h"
#include "photo/capturecommands.h"
#include "photo/saneacquisition.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include "testdb.h"

#include <QTest>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::photo;

namespace {

/// @brief An acquisition library that answers with a given result after putting given data on the clipboard.
class ScriptedAcquisition : public Acquisition
{
public:
    // Without a leave function, acquire only reports the result and the clipboard keeps what it
    // held.
    ScriptedAcquisition(int result, std::function<void(QClipboard *)> leave = {})
        : m_result(result)
        , m_leave(std::move(leave))
    {
    }
    int selectSource(QWidget *) override { return m_result; }
    // Fills the clipboard before returning, so the data is already there when takePicture sees the
    // result. The arguments and the number of calls are kept for the test to compare.
    int acquire(QWidget *owner, int flags) override
    {
        m_owner = owner;
        m_flags = flags;
        ++m_calls;
        if (m_leave)
            m_leave(QGuiApplication::clipboard());
        return m_result;
    }

    QWidget *m_owner = nullptr;
    // Starts at a value other than the 0 the test expects, so a call that never came cannot pass
    // for one with flags 0.
    int m_flags = -1;
    int m_calls = 0;

private:
    int m_result;
    std::function<void(QClipboard *)> m_leave;
};

QImage picture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Counts both a missing data object and one without formats as empty.
bool clipboardEmpty()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return !data || data->formats().isEmpty();
}

} // namespace

/// @brief The three capture commands: camera choice message, taking a picture, loading a file.
class TestCaptureCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void selectionMessage_data();
    void selectionMessage();

    void takePictureHandsOverThroughTheClipboard_data();
    void takePictureHandsOverThroughTheClipboard();
    void takePictureLeavesTheClipboardAloneWithoutAPicture_data();
    void takePictureLeavesTheClipboardAloneWithoutAPicture();
    void takePictureRefusesAnImageItCannotRead();
    void takePictureFromTheSaneTestDevice();

    void loadPreviewFromFile_data();
    void loadPreviewFromFile();
    void loadPreviewFromFileError();

private:
    QTemporaryDir m_dir;
};

void TestCaptureCommands::initTestCase()
{
    // A directory set from outside wins; otherwise SANE reads its configuration from the source
    // tree.
    if (qEnvironmentVariableIsEmpty("SANE_CONFIG_DIR"))
        qputenv("SANE_CONFIG_DIR", (qEnvironmentVariable("TOLVANE_SOURCE_DIR") + "/tests/photo/sane").toLocal8Bit());
    QVERIFY(m_dir.isValid());
    // Points into the temporary directory, which is removed together with the test object.
    qputenv("TOLVANE_ACQUISITION_SETTINGS", m_dir.filePath("acquisition.conf").toLocal8Bit());
    // The upper-case extension is deliberate input for loadPreviewFromFile; the format is passed
    // by name, so saving does not depend on it.
    QVERIFY(picture(QSize(12, 8), Qt::red).save(m_dir.filePath("face.BMP"), "BMP"));
}

void TestCaptureCommands::init()
{
    QGuiApplication::clipboard()->clear();
}

void TestCaptureCommands::selectionMessage_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("no camera chosen") << 0 << QStringLiteral("你没有选择摄像头设备！");
    QTest::newRow("camera chosen") << 1 << QStringLiteral("你选择好了摄像头设备，如果设备未变，下次不必再选择！");
    // QString compares null and empty as equal, so these rows accept either.
    QTest::newRow("result 2 shows nothing") << 2 << QString();
    QTest::newRow("negative result shows nothing") << -1 << QString();
}

void TestCaptureCommands::selectionMessage()
{
    QFETCH(int, result);
    QFETCH(QString, message);
    QCOMPARE(sourceSelectionMessage(result), message);
}

void TestCaptureCommands::takePictureHandsOverThroughTheClipboard_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("camera picture") << QSize(640, 480);
    QTest::newRow("small picture") << QSize(100, 100);
}

void TestCaptureCommands::takePictureHandsOverThroughTheClipboard()
{
    QFETCH(QSize, size);
    QWidget owner;
    // The size is captured by value, and the picture reaches the clipboard only when takePicture
    // calls acquire.
    ScriptedAcquisition library(1, [size](QClipboard *clipboard) { clipboard->setImage(picture(size, Qt::blue)); });

    const std::optional<QImage> taken = takePicture(library, &owner);

    QCOMPARE(library.m_calls, 1);
    QCOMPARE(library.m_owner, &owner);
    QCOMPARE(library.m_flags, 0);
    QVERIFY(taken);
    QCOMPARE(taken->size(), size);
    // The far corner, (639, 479) for the camera picture, shows that the content arrived and not
    // just the size.
    QCOMPARE(taken->pixelColor(size.width() - 1, size.height() - 1), QColor(Qt::blue));
    QVERIFY(clipboardEmpty());
}

void TestCaptureCommands::takePictureLeavesTheClipboardAloneWithoutAPicture_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("leavesPicture");
    QTest::addColumn<bool>("textKept");

    // Result 1 alone makes takePicture consume the clipboard: the old text goes even though no
    // picture came. With any other result in this table nothing is touched, not even a picture
    // that is really there.
    QTest::newRow("result 1, only text on the clipboard: text gone") << 1 << false << false;
    QTest::newRow("result 0: clipboard untouched") << 0 << false << true;
    QTest::newRow("result 2 with a picture: clipboard untouched") << 2 << true << true;
    QTest::newRow("result -1: clipboard untouched") << -1 << false << true;
}

void TestCaptureCommands::takePictureLeavesTheClipboardAloneWithoutAPicture()
{
    QFETCH(int, result);
    QFETCH(bool, leavesPicture);
    QFETCH(bool, textKept);
    QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
    ScriptedAcquisition library(result, [leavesPicture](QClipboard *clipboard) {
        if (leavesPicture) {
            // The clipboard takes ownership of the object. setMimeData replaces the whole content,
            // so the text has to be put in again beside the picture for the later text check.
            auto *data = new QMimeData;
            data->setText(QStringLiteral("copied before"));
            data->setImageData(picture(QSize(4, 4), Qt::green));
            clipboard->setMimeData(data);
        }
    });

    QCOMPARE(takePicture(library, nullptr), std::nullopt);

    QCOMPARE(QGuiApplication::clipboard()->text(), textKept ? QStringLiteral("copied before") : QString());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Only the row with result 2 leaves a picture, and it must still be there afterwards.
    QCOMPARE(data && data->hasImage(), leavesPicture);
    if (!textKept)
        QVERIFY(clipboardEmpty());
}

void TestCaptureCommands::takePictureRefusesAnImageItCannotRead()
{
    ScriptedAcquisition library(1, [](QClipboard *clipboard) {
        auto *data = new QMimeData;
        // Qt's hasImage looks for this format name, so the data claims to hold an image, while its
        // bytes cannot be turned into one.
        data->setData(QStringLiteral("application/x-qt-image"), "not an image");
        clipboard->setMimeData(data);
    });
    QCOMPARE(errorOf([&] { takePicture(library, nullptr); }), QStringLiteral("Unsupported clipboard format"));
    // The clipboard is emptied even when taking the picture ends in an error.
    QVERIFY(clipboardEmpty());
}

void TestCaptureCommands::takePictureFromTheSaneTestDevice()
{
    // Names the first device of SANE's test backend, so no hardware is needed. It has to be
    // remembered before the picture is taken.
    rememberDevice(QStringLiteral("test:0"));
    QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
    SaneAcquisition library;

    const std::optional<QImage> taken = takePicture(library, nullptr);

    QVERIFY(taken);
    QCOMPARE(taken->size(), QSize(640, 480));
    QVERIFY(clipboardEmpty());
}

void TestCaptureCommands::loadPreviewFromFile_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QSize>("size");
    QTest::newRow("cancelled") << std::optional<QString>() << QSize();
    // initTestCase has run before any data function, so the file already exists. The invalid QSize
    // of the row above stands for "no picture expected".
    QTest::newRow("bitmap chosen") << std::optional<QString>(m_dir.filePath("face.BMP")) << QSize(12, 8);
}

void TestCaptureCommands::loadPreviewFromFile()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(QSize, size);
    FixedPictureChooser chooser(answer);
    // The full name is needed because the test slot of the same name hides the function inside
    // this class.
    const std::optional<QImage> loaded = tolvane::photo::loadPreviewFromFile(chooser, nullptr);
    QCOMPARE(loaded.has_value(), size.isValid());
    if (loaded)
        QCOMPARE(loaded->size(), size);
}

void TestCaptureCommands::loadPreviewFromFileError()
{
    // No such file was ever created, yet the error is about the extension: that is checked before
    // a missing file is noticed.
    FixedPictureChooser chooser(m_dir.filePath("face.gif"));
    QCOMPARE(errorOf([&] { tolvane::photo::loadPreviewFromFile(chooser, nullptr); }),
             QStringLiteral("Unknown picture file extension (.gif)"));
}

// The clipboard and the QWidget owner need an application object with widgets. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestCaptureCommands)
#include "test_capturecommands.moc"
