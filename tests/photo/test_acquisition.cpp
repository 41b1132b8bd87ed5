/*
 * Checks how a picture source is listed, chosen, remembered and read, from raw scan frames up to
 * an image on the clipboard. Environment variables lead SANE and the settings file to test
 * locations, and init clears the settings, the clipboard and the test pipeline, which all tests
 * share. selectSource blocks while its dialog is open, so a test that uses the dialog must queue
 * its clicks with onSourceDialog before the call. Device choice, frame decoding and the merging of
 * sources are also tested directly with made-up values.
 */
#include "photo/acquisition.h"
#include "photo/saneacquisition.h"
#include "widgets/acquisitionlibrary.h"
#include "widgets/sourcedialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tolvane::photo;
using namespace tolvane::widgets;

namespace {

/// The SANE "test" backend, configured for one colour device of 640 x 480 pixels.
const QString testDevice = QStringLiteral("test:0");
const QSize testPictureSize(640, 480);

/// Runs @p action on the source dialog once its modal loop runs.
void onSourceDialog(const std::function<void(SourceDialog *)> &action)
{
    // A zero timer fires only when an event loop runs, which here is the dialog's own loop inside
    // selectSource. The action is copied into the timer because this function returns first;
    // whatever the action captures by reference must live until the dialog has closed.
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<SourceDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        action(dialog);
    });
}

// Samples every seventh pixel in both directions and stops at the first one whose channels differ.
// For 640 x 480 that is at most 92 * 69 = 6348 samples. An empty image gives false, and colour
// lying only between the samples is not seen.
bool hasColour(const QImage &image)
{
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
                return true;
        }
    }
    return false;
}

// Fills the fields without checking that they agree, so the tables can also describe broken
// frames. bytesPerLine may exceed what the pixels need, and lines may be -1 when the height is not
// known.
SaneFrame frame(SaneFrameKind kind, int width, int bytesPerLine, int lines, int depth, QByteArray data)
{
    SaneFrame result;
    result.kind = kind;
    result.pixelsPerLine = width;
    result.bytesPerLine = bytesPerLine;
    result.lines = lines;
    result.depth = depth;
    result.data = std::move(data);
    return result;
}

// Takes int because byte values above 127 may not fit a signed char in a braced list; the cast
// keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Each value adds two bytes, so three values make one 16-bit RGB pixel of six bytes.
QByteArray samples16(std::initializer_list<quint16> values)
{
    QByteArray result;
    for (quint16 value : values)
        result.append(reinterpret_cast<const char *>(&value), sizeof value); // host order, as SANE sends
    return result;
}

} // namespace

/// @brief The acquisition library on SANE's test device: device list, source dialog, acquisition.
class TestAcquisition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once before the first test, and init before each test and before
    // each row of a data table.
    void initTestCase();
    void init();

    void listsTheTestDevice();
    void deviceToUse_data();
    void deviceToUse();
    void imageFromFrames_data();
    void imageFromFrames();

    void sourceDialogListsDevicesAndMarksTheRememberedOne();
    void selectSourceRemembersTheChosenDevice();
    void selectSourceCancelledReturnsZero();
    void selectSourceWithoutSelectionReturnsZero();
    void selectSourceWithoutPickerChoosesNothing();

    void mergeSources_data();
    void mergeSources();
    void selectSourceOffersVideoSourcesAfterSane_data();
    void selectSourceOffersVideoSourcesAfterSane();
    void returnInTheDialogTakesTheTestSource();
    void acquireTakesNothingFromAVideoSource();

    void acquireLeavesAColourPictureOnTheClipboard_data();
    void acquireLeavesAColourPictureOnTheClipboard();
    void freeEntriesUseTheSaneLibrary();

private:
    // Holds the settings file for the run and is deleted with this object, so the user's own
    // settings are not touched.
    QTemporaryDir m_settingsDir;
};

void TestAcquisition::initTestCase()
{
    // A directory already set in the environment wins. Otherwise the path is built from
    // TOLVANE_SOURCE_DIR, and this must happen before a test first asks SANE for devices.
    if (qEnvironmentVariableIsEmpty("SANE_CONFIG_DIR"))
        qputenv("SANE_CONFIG_DIR", (qEnvironmentVariable("TOLVANE_SOURCE_DIR") + "/tests/photo/sane").toLocal8Bit());
    QVERIFY(m_settingsDir.isValid());
    qputenv("TOLVANE_ACQUISITION_SETTINGS", m_settingsDir.filePath("acquisition.conf").toLocal8Bit());
}

void TestAcquisition::init()
{
    // Tests set this variable and leave it set; a leftover value would put the test source into
    // the next test's list.
    qunsetenv("TOLVANE_VIDEO_PIPELINE");
    // Removing the file forgets the remembered device, so a test that sets none starts with an
    // empty name.
    QFile::remove(acquisitionSettingsPath());
    QGuiApplication::clipboard()->clear();
}

void TestAcquisition::listsTheTestDevice()
{
    const QList<SaneDevice> devices = listDevices();
    // Exactly one device matters beyond this test: the acquire tests with no usable remembered
    // name rely on it being the only one.
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.front().name, testDevice);
    QCOMPARE(devices.front().vendor, QStringLiteral("Noname"));
    QVERIFY(!devices.front().model.isEmpty());
}

// The rows spell out the rule: a remembered device wins while it is present, otherwise a single
// device is taken, and otherwise the result is empty. Two candidates are not guessed between, and
// a remembered name is not returned when its device is gone.
void TestAcquisition::deviceToUse_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("expected");

    QTest::newRow("remembered and present") << QStringList{"a:1", "b:2"} << "b:2" << "b:2";
    QTest::newRow("remembered gone, one present") << QStringList{"a:1"} << "gone:0" << "a:1";
    QTest::newRow("remembered gone, two present") << QStringList{"a:1", "b:2"} << "gone:0" << "";
    QTest::newRow("none remembered, one present") << QStringList{"a:1"} << "" << "a:1";
    QTest::newRow("none remembered, two present") << QStringList{"a:1", "b:2"} << "" << "";
    QTest::newRow("no device") << QStringList{} << "a:1" << "";
}

void TestAcquisition::deviceToUse()
{
    QFETCH(QStringList, present);
    QFETCH(QString, remembered);
    QFETCH(QString, expected);
    QList<SaneDevice> devices;
    for (const QString &name : present)
        devices.append({name, "vendor", "model", "camera"});
    // The full name is needed because this test slot has the same name and hides the library's
    // function.
    QCOMPARE(tolvane::photo::deviceToUse(devices, remembered), expected);
}

void TestAcquisition::imageFromFrames_data()
{
    QTest::addColumn<QList<SaneFrame>>("frames");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("pixels"); // the first line, left to right

    QTest::newRow("rgb 8 bit")
        << QList<SaneFrame>{frame(SaneFrameKind::Rgb, 2, 6, 1, 8, bytes({255, 0, 0, 0, 128, 255}))}
        << QSize(2, 1) << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 128, 255)};
    // Each sample is reduced to its high byte: 0xffff gives 255, 0x8000 gives 128 and 0x00ff gives
    // 0.
    QTest::newRow("rgb 16 bit")
        << QList<SaneFrame>{frame(SaneFrameKind::Rgb, 1, 6, 1, 16, samples16({0xffff, 0x8000, 0x00ff}))}
        << QSize(1, 1) << QList<QRgb>{qRgb(255, 128, 0)};
    // Two pixels lie in lines of four bytes, so the second line starts at byte 4. Eight bytes make
    // two lines; counting by pixels would find four.
    QTest::newRow("grey 8 bit, padded lines")
        << QList<SaneFrame>{frame(SaneFrameKind::Gray, 2, 4, 2, 8, bytes({10, 200, 0, 0, 1, 2, 0, 0}))}
        << QSize(2, 2) << QList<QRgb>{qRgb(10, 10, 10), qRgb(200, 200, 200)};
    // The highest bit is the leftmost pixel, so 101 reads black, white, black. The other five bits
    // only fill up the byte.
    QTest::newRow("line art: a set bit is black")
        << QList<SaneFrame>{frame(SaneFrameKind::Gray, 3, 1, 1, 1, bytes({0b10100000}))}
        << QSize(3, 1) << QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    // Each pass carries one channel for the whole picture, and pixel 0 takes the first byte of
    // each: 10, 30, 50.
    QTest::newRow("three passes")
        << QList<SaneFrame>{frame(SaneFrameKind::Red, 2, 2, 1, 8, bytes({10, 20})),
                            frame(SaneFrameKind::Green, 2, 2, 1, 8, bytes({30, 40})),
                            frame(SaneFrameKind::Blue, 2, 2, 1, 8, bytes({50, 60}))}
        << QSize(2, 1) << QList<QRgb>{qRgb(10, 30, 50), qRgb(20, 40, 60)};
    // With -1 for the lines the height comes from the data: three bytes at one byte per line give
    // three lines.
    QTest::newRow("height unknown in advance")
        << QList<SaneFrame>{frame(SaneFrameKind::Gray, 1, 1, -1, 8, bytes({7, 8, 9}))}
        << QSize(1, 3) << QList<QRgb>{qRgb(7, 7, 7)};
    // Four lines of two bytes are announced but five bytes arrive. 5 / 2 gives two whole lines,
    // and the odd byte is dropped.
    QTest::newRow("short data keeps the whole lines")
        << QList<SaneFrame>{frame(SaneFrameKind::Gray, 2, 2, 4, 8, bytes({1, 2, 3, 4, 5}))}
        << QSize(2, 2) << QList<QRgb>{qRgb(1, 1, 1), qRgb(2, 2, 2)};
    // A default QSize is invalid, which marks the rows where no image may come out.
    QTest::newRow("no frame") << QList<SaneFrame>{} << QSize() << QList<QRgb>{};
    QTest::newRow("no whole line")
        << QList<SaneFrame>{frame(SaneFrameKind::Rgb, 2, 6, 1, 8, bytes({1, 2, 3}))} << QSize() << QList<QRgb>{};
    QTest::newRow("single colour pass alone")
        << QList<SaneFrame>{frame(SaneFrameKind::Red, 1, 1, 1, 8, bytes({1}))} << QSize() << QList<QRgb>{};
    QTest::newRow("unsupported depth")
        << QList<SaneFrame>{frame(SaneFrameKind::Gray, 1, 1, 1, 4, bytes({1}))} << QSize() << QList<QRgb>{};
    // Two RGB pixels need six bytes but the line has three, so decoding by pixel count would read
    // past its end.
    QTest::newRow("line shorter than its pixels")
        << QList<SaneFrame>{frame(SaneFrameKind::Rgb, 2, 3, 1, 8, bytes({1, 2, 3}))} << QSize() << QList<QRgb>{};
}

void TestAcquisition::imageFromFrames()
{
    QFETCH(QList<SaneFrame>, frames);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, pixels);

    const QImage image = tolvane::photo::imageFromFrames(frames);
    if (!size.isValid()) {
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), size);
    // Compares only the first line; the size check above stands for the others.
    for (int x = 0; x < pixels.size(); ++x)
        QCOMPARE(image.pixel(x, 0), pixels.at(x));
}

void TestAcquisition::sourceDialogListsDevicesAndMarksTheRememberedOne()
{
    const QList<SaneDevice> devices{{"a:1", "Acme", "Eye 1", "camera"}, {"b:2", "Brand", "Scan 2", "flatbed scanner"}};
    QWidget owner;
    // The owner is declared first, so the dialog is destroyed before it. In the opposite order the
    // owner would delete a child that lives on the stack.
    SourceDialog dialog(devices, QStringLiteral("b:2"), &owner);
    QCOMPARE(dialog.parentWidget(), &owner);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.deviceList()->count(), 2);
    const QString text = dialog.deviceList()->item(1)->text();
    QVERIFY2(text.contains("Brand") && text.contains("Scan 2") && text.contains("b:2"), qPrintable(text));
    // Nothing has been clicked yet, so this choice comes from the remembered name given to the
    // constructor.
    QCOMPARE(dialog.chosenDevice(), QStringLiteral("b:2"));

    SourceDialog empty(QList<SaneDevice>{}, QString(), &owner);
    QCOMPARE(empty.deviceList()->count(), 0);
    QCOMPARE(empty.chosenDevice(), QString());
    // With no row to choose, OK must be disabled so that an empty choice cannot be confirmed.
    QVERIFY(!empty.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
}

void TestAcquisition::selectSourceRemembersTheChosenDevice()
{
    QWidget owner;
    SaneAcquisition library(&chooseSourceInDialog);
    bool ownedByOwner = false;
    // Capturing by reference works because selectSource returns only after the dialog has closed,
    // while these locals still exist. The parent is noted here because the dialog can no longer be
    // asked afterwards.
    onSourceDialog([&](SourceDialog *dialog) {
        ownedByOwner = dialog->parentWidget() == &owner;
        // Matches on part of the text, since a row shows the maker and model along with the device
        // name.
        const QList<QListWidgetItem *> rows = dialog->deviceList()->findItems(testDevice, Qt::MatchContains);
        QCOMPARE(rows.size(), 1);
        dialog->deviceList()->setCurrentItem(rows.front());
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(library.selectSource(&owner), 1);
    QVERIFY(ownedByOwner);
    QCOMPARE(rememberedDevice(), testDevice);
    // The choice lives in the library's own settings file, so it outlasts this run.
    QSettings stored(acquisitionSettingsPath(), QSettings::IniFormat);
    QCOMPARE(stored.value("Source/Device").toString(), testDevice);
}

// Cancelling must report 0 and leave the earlier choice as it was, not clear it.
void TestAcquisition::selectSourceCancelledReturnsZero()
{
    rememberDevice(QStringLiteral("earlier:0"));
    SaneAcquisition library(&chooseSourceInDialog);
    onSourceDialog([](SourceDialog *dialog) { dialog->buttons()->button(QDialogButtonBox::Cancel)->click(); });
    QCOMPARE(library.selectSource(nullptr), 0);
    QCOMPARE(rememberedDevice(), QStringLiteral("earlier:0"));
}

void TestAcquisition::selectSourceWithoutSelectionReturnsZero()
{
    SaneAcquisition library(&chooseSourceInDialog);
    onSourceDialog([](SourceDialog *dialog) {
        dialog->deviceList()->clearSelection();
        // Calls accept directly, without the OK button, so that the dialog is confirmed with no
        // row selected. That must count as no choice and store nothing.
        dialog->accept();
    });
    QCOMPARE(library.selectSource(nullptr), 0);
    QCOMPARE(rememberedDevice(), QString());
}

void TestAcquisition::selectSourceWithoutPickerChoosesNothing()
{
    rememberDevice(QStringLiteral("earlier:0"));
    // Built without a picker there is no dialog to open, so selectSource returns 0 at once and the
    // remembered device stays.
    SaneAcquisition library;
    QCOMPARE(library.selectSource(nullptr), 0);
    QCOMPARE(rememberedDevice(), QStringLiteral("earlier:0"));
}

void TestAcquisition::mergeSources_data()
{
    QTest::addColumn<bool>("withTest");
    QTest::addColumn<QList<SaneDevice>>("sane");
    QTest::addColumn<QList<VideoDevice>>("video");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("texts");

    const SaneDevice scanner{"a:1", "Acme", "Eye 1", "flatbed scanner"};
    const VideoDevice webcam{"video:/dev/video0", "Integrated Camera"};
    const VideoDevice usb{"video:/dev/video2", "USB Camera"};
    const QString test = QStringLiteral("Test source (TOLVANE_VIDEO_PIPELINE)");

    QTest::newRow("SANE alone") << false << QList<SaneDevice>{scanner} << QList<VideoDevice>{}
                                << QStringList{"a:1"} << QStringList{"Acme Eye 1 (flatbed scanner) — a:1"};
    // A SANE row joins maker, model, kind and device name, while a video row shows only its
    // display name. The key is what identifies the source in both cases.
    QTest::newRow("video after SANE, by display name")
        << false << QList<SaneDevice>{scanner} << QList<VideoDevice>{webcam, usb}
        << QStringList{"a:1", "video:/dev/video0", "video:/dev/video2"}
        << QStringList{"Acme Eye 1 (flatbed scanner) — a:1", "Integrated Camera", "USB Camera"};
    QTest::newRow("video alone") << false << QList<SaneDevice>{} << QList<VideoDevice>{usb}
                                 << QStringList{"video:/dev/video2"} << QStringList{"USB Camera"};
    QTest::newRow("the test source first") << true << QList<SaneDevice>{scanner} << QList<VideoDevice>{webcam}
                                           << QStringList{"video:test", "a:1", "video:/dev/video0"}
                                           << QStringList{test, "Acme Eye 1 (flatbed scanner) — a:1", "Integrated Camera"};
    QTest::newRow("nothing") << false << QList<SaneDevice>{} << QList<VideoDevice>{} << QStringList{} << QStringList{};
}

void TestAcquisition::mergeSources()
{
    QFETCH(bool, withTest);
    QFETCH(QList<SaneDevice>, sane);
    QFETCH(QList<VideoDevice>, video);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, texts);
    // Must come before testSource is called in the loop below, as the variable decides whether
    // there is a test source. init removes it again before the next row.
    if (withTest)
        qputenv("TOLVANE_VIDEO_PIPELINE", "videotestsrc");
    QStringList gotKeys;
    QStringList gotTexts;
    for (const SourceChoice &choice : tolvane::photo::mergeSources(testSource(), sane, video)) {
        gotKeys << choice.key;
        gotTexts << choice.text;
    }
    QCOMPARE(gotKeys, keys);
    QCOMPARE(gotTexts, texts);
}

void TestAcquisition::selectSourceOffersVideoSourcesAfterSane_data()
{
    QTest::addColumn<QByteArray>("pipeline");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("preselected");

    const QStringList fromSaneAndMonitor{testDevice, "video:/dev/video0", "video:/dev/video2"};
    QTest::newRow("the remembered webcam preselected") << QByteArray() << "video:/dev/video2" << fromSaneAndMonitor
                                                       << "video:/dev/video2";
    QTest::newRow("the remembered SANE device preselected") << QByteArray() << testDevice << fromSaneAndMonitor
                                                            << testDevice;
    // A test pipeline outranks the remembered device: testDevice is remembered here, yet
    // video:test is preselected.
    QTest::newRow("with a test pipeline, the test source first and preselected")
        << QByteArray("videotestsrc") << testDevice << QStringList{"video:test"} + fromSaneAndMonitor << "video:test";
}

void TestAcquisition::selectSourceOffersVideoSourcesAfterSane()
{
    QFETCH(QByteArray, pipeline);
    QFETCH(QString, remembered);
    QFETCH(QStringList, keys);
    QFETCH(QString, preselected);
    // An empty pipeline leaves the variable unset, as init left it.
    if (!pipeline.isEmpty())
        qputenv("TOLVANE_VIDEO_PIPELINE", pipeline);
    rememberDevice(remembered);

    QStringList offered;
    QString current;
    // The monitor's answer is given at the boundary: this machine has no camera.
    const auto fakeMonitor = [] {
        return QList<VideoDevice>{{"video:/dev/video0", "Integrated Camera"}, {"video:/dev/video2", "USB Camera"}};
    };
    // Takes the place of the dialog: it records what was offered and preselected, then answers
    // with video0. No row preselects video0, so the last check proves that the picker's answer is
    // stored and not the preselection. The SANE part of the list still comes from the test
    // backend.
    SaneAcquisition library(
        [&](const QList<SourceChoice> &sources, const QString &preselectedKey, QWidget *) {
            for (const SourceChoice &source : sources)
                offered << source.key;
            current = preselectedKey;
            return QStringLiteral("video:/dev/video0");
        },
        fakeMonitor);
    QCOMPARE(library.selectSource(nullptr), 1);
    QCOMPARE(offered, keys);
    QCOMPARE(current, preselected);
    QCOMPARE(rememberedDevice(), QStringLiteral("video:/dev/video0"));
}

void TestAcquisition::returnInTheDialogTakesTheTestSource()
{
    qputenv("TOLVANE_VIDEO_PIPELINE", "videotestsrc pattern=smpte");
    // The empty monitor keeps real cameras on the machine out of the list.
    SaneAcquisition library(&chooseSourceInDialog, [] { return QList<VideoDevice>{}; });
    QString firstRow;
    bool firstSelected = false;
    onSourceDialog([&](SourceDialog *dialog) {
        firstRow = dialog->deviceList()->item(0)->data(SourceDialog::NameRole).toString();
        firstSelected = dialog->deviceList()->item(0)->isSelected();
        // The key goes to the dialog itself and no row is clicked first, so this passes only if
        // Return confirms and the first row is already selected.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // A dialog still open after this long fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    // The timeout is handled by the dialog's own event loop, so it can fire while selectSource
    // blocks. It closes whatever modal window is open and does nothing if there is none.
    connect(&guard, &QTimer::timeout, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timedOut = true;
            modal->close();
        }
    });
    // Must start before the blocking call. After ten seconds the dialog is closed, and if it
    // finishes earlier the timer ends with this function.
    guard.start(10000);
    QCOMPARE(library.selectSource(nullptr), 1);
    QVERIFY(!timedOut);
    QCOMPARE(firstRow, testSourceKey());
    QVERIFY(firstSelected);
    QCOMPARE(rememberedDevice(), testSourceKey());
}

// A remembered video source gives 0 and leaves the clipboard alone. It does not fall back to the
// only SANE device, as a vanished SANE name does in the table below.
void TestAcquisition::acquireTakesNothingFromAVideoSource()
{
    rememberDevice(QStringLiteral("video:/dev/video0"));
    QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
    SaneAcquisition library;
    QCOMPARE(library.acquire(nullptr, 0), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("copied before"));
}

// Applies the rule of deviceToUse to a real acquisition: each row ends at the same single test
// device.
void TestAcquisition::acquireLeavesAColourPictureOnTheClipboard_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::newRow("chosen device") << testDevice;
    QTest::newRow("none chosen, the only device") << QString();
    QTest::newRow("chosen device gone, the only device") << QStringLiteral("gone:0");
}

void TestAcquisition::acquireLeavesAColourPictureOnTheClipboard()
{
    QFETCH(QString, remembered);
    if (!remembered.isEmpty())
        rememberDevice(remembered);
    // Text is put there first, so finding an image afterwards shows that acquire replaced the
    // content.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
    QWidget owner;
    SaneAcquisition library;

    QCOMPARE(library.acquire(&owner, 0), 1);

    // The clipboard owns this object, so the pointer must not be deleted or kept once the
    // clipboard changes.
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    const QImage picture = QGuiApplication::clipboard()->image();
    QCOMPARE(picture.size(), testPictureSize);
    QVERIFY(hasColour(picture));
}

void TestAcquisition::freeEntriesUseTheSaneLibrary()
{
    // Casting the address gives null for another type, where casting the reference would throw.
    QVERIFY(dynamic_cast<SaneAcquisition *>(&defaultAcquisition()));
    // Compares the addresses from two calls, which must be one and the same object.
    QCOMPARE(&defaultAcquisition(), &defaultAcquisition());
    rememberDevice(testDevice);
    QCOMPARE(acquire(nullptr, 0), 1);
    QCOMPARE(QGuiApplication::clipboard()->image().size(), testPictureSize);
    // The free selectSource blocks like the member function, so the rejection has to be queued
    // before the call.
    onSourceDialog([](SourceDialog *dialog) { dialog->reject(); });
    QCOMPARE(selectSource(nullptr), 0);
}

// Widgets, key events and the clipboard need a full QApplication, which this macro creates.
QTEST_MAIN(TestAcquisition)
#include "test_acquisition.moc"
