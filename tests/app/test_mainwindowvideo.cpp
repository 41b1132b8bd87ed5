// The main window's camera commands on a video source, through GStreamer's test source.

#include "controls.h"
#include "tempenv.h"
#include "doubles.h"
#include "shownwindow.h"
#include "photodoubles.h"
#include "app/application.h"
#include "app/mainwindow.h"
#include "app/messages.h"
#include "app/windowcontrols.h"

#include "core/texts.h"
#include "db/dataset.h"
#include "photo/bmp.h"
#include "photo/saneacquisition.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "widgets/cropframe.h"
#include "widgets/previewimage.h"
#include "widgets/sourcedialog.h"
#include "smpte.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tolvane;
using namespace tolvane::app;
using tolvane::test::FixedPictureChooser;
using tolvane::test::RecordingMessageSink;
using tolvane::test::smpteMismatch;

namespace {

/// Longest wait for frames, a fault or a dialog; a test that waits longer fails.
constexpr int kWaitMs = 15000;

// The fixed caps matter. The tests count on a 640 x 480 frame for the size check, the visible
// quarter and the pixels under the crop frame, and a source left free to negotiate could settle on
// another size.
const QString kSmpte640 = QStringLiteral("videotestsrc pattern=smpte ! video/x-raw,width=640,height=480");

// Sets the pipeline in this process's own environment. The fault test calls it again while a
// window is open and expects the next press to stream from the new description, so the value has
// to be looked up at the press, not when the window is made.
void useTestPipeline(const QString &description)
{
    qputenv("TOLVANE_VIDEO_PIPELINE", description.toUtf8());
}

/// @brief A main window with a recording message sink and its picture chooser, shown and active.
struct Window : test::ShownMainWindow
{
    FixedPictureChooser *chooser = fixPictureChooser();

    widgets::PreviewImage *preview() const { return ui.picture; }
    // Searches the form's children and gives null when there is no stream. The tests here ask for
    // it after a press of takePicture.
    const photo::VideoStream *stream() const { return form.findChild<photo::VideoStream *>(); }
    // Takes a pointer to member, so a test names a button without a window and the button is
    // looked up in this window's controls.
    void click(QPushButton *MainWindowControls::*button) { test::clickWithMouse(ui.*button); }

    /// What the preview shows on the screen right of the crop frame, which stands at its corner.
    QImage shownBesideFrame()
    {
        // The crop frame covers the preview's first 120 columns, so those are cut away. With a
        // preview 320 wide, columns 120 to 319 remain, 200 in number. geometry() counts from the
        // preview's parent and grab() from the form, so the two origins must coincide.
        const QRect beside = preview()->geometry().adjusted(120, 0, 0, 0);
        // QImage's comparison also looks at the format, so the grab is brought to RGB32 before it
        // is held against the picture.
        return form.grab(beside).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

} // namespace

/// @brief Take-picture, crop and file load on a live video source; its faults, each one box and a window that goes on.
class TestMainWindowVideo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Runs once, before any window exists. Registry, embedded database and acquisition settings
    // are all pointed into the temporary folder, so the tests neither read nor change the user's
    // own.
    void initTestCase()
    {
        QVERIFY(tolvane::test::useRegistryIn(m_dir));
        qputenv("TOLVANE_EMBEDDED_DB", m_dir.filePath(QStringLiteral("Kavrel.sqlite")).toUtf8());
        qputenv("TOLVANE_ACQUISITION_SETTINGS", m_dir.filePath(QStringLiteral("acquisition.conf")).toUtf8());
        // The crop writes clip.bmp into the current directory.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    // Runs before each test and each data row. A device remembered by the source dialog test or a
    // clip left by an earlier crop would otherwise carry over, and the fault rows leave their own
    // pipeline behind.
    void init()
    {
        QFile::remove(photo::acquisitionSettingsPath());
        QFile::remove(QStringLiteral("clip.bmp"));
        useTestPipeline(kSmpte640);
    }

    // The click on selectCamera does not return until the modal dialog closes, so whatever is to
    // happen in the dialog has to be queued before the click.
    void sourceDialogOffersTheTestSourceAndReturnTakesIt()
    {
        Window w;
        QVERIFY(w.show());
        QString firstRow;
        bool firstSelected = false;
        bool timedOut = false;
        // Fires from the dialog's own event loop. It records the first row and its selection
        // before pressing Return, because the dialog is no longer there to ask afterwards. If no
        // source dialog is active, firstRow stays empty and the comparison below fails.
        QTimer::singleShot(0, &w.form, [&] {
            auto *dialog = qobject_cast<widgets::SourceDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            firstRow = dialog->deviceList()->item(0)->data(widgets::SourceDialog::NameRole).toString();
            firstSelected = dialog->deviceList()->item(0)->isSelected();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        // A dialog still open after this long fails the test instead of hanging it.
        QTimer guard;
        // Closing the modal widget lets the click return, and timedOut then tells a forced close
        // from a normal one.
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &w.form, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                timedOut = true;
                modal->close();
            }
        });
        guard.start(kWaitMs);
        w.click(&MainWindowControls::selectCamera);
        QVERIFY(!timedOut);
        QCOMPARE(firstRow, photo::testSourceKey());
        QVERIFY(firstSelected);
        QCOMPARE(w.sink.informations(), QStringList{texts::cameraChosen()});
        QCOMPARE(photo::rememberedDevice(), photo::testSourceKey());
    }

    // One button does both jobs. The stream counts as running straight after the press, but the
    // first frame arrives later through the event loop, hence the timed wait for a picture.
    void firstPressStreamsNextPressFreezes()
    {
        Window w;
        QVERIFY(w.show());
        QVERIFY(w.preview()->picture().isNull());

        w.click(&MainWindowControls::takePicture);
        QVERIFY(w.stream()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview()->picture().isNull(), kWaitMs);
        // Shown at natural size from the corner: a 640 x 480 source fills the preview with its top-left quarter.
        QCOMPARE(w.preview()->picture().size(), QSize(640, 480));
        // The preview shows 320 x 240 of the 640 x 480 frame. Less the 120 columns under the crop
        // frame, that leaves the rectangle at 120,0 with 200 x 240 pixels.
        QCOMPARE(w.shownBesideFrame(), w.preview()->picture().copy(120, 0, 200, 240));

        w.click(&MainWindowControls::takePicture);
        QVERIFY(!w.stream()->isRunning());
        // Once the stream has stopped no new frame can replace the picture, so preview, last frame
        // and screen can be compared with one another. An empty answer from smpteMismatch counts
        // as a match.
        const QImage taken = w.preview()->picture();
        QCOMPARE(taken, w.stream()->lastFrame());
        QCOMPARE(smpteMismatch(taken), QString());
        QCOMPARE(w.shownBesideFrame(), taken.copy(120, 0, 200, 240));
        QVERIFY(w.sink.errors().isEmpty());
        QVERIFY(w.sink.informations().isEmpty());
    }

    void cropStoresTheFramesPixelsUnderTheFrame_data()
    {
        QTest::addColumn<bool>("freezeFirst");
        QTest::newRow("frozen, then cropped") << true;
        QTest::newRow("cropped while live") << false;
    }
    // Checks the crop pixel by pixel against the frame. In the second row nothing has stopped the
    // stream beforehand, so the click on the crop frame itself has to freeze it.
    void cropStoresTheFramesPixelsUnderTheFrame()
    {
        QFETCH(bool, freezeFirst);
        Window w;
        QVERIFY(w.show());
        w.click(&MainWindowControls::connect); // empty edits: the embedded database
        // Drops whatever connecting reported, so that the sink's content afterwards belongs to the
        // camera commands.
        w.sink.clear();
        QVERIFY(w.form.dataset().isActive());

        w.click(&MainWindowControls::takePicture);
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview()->picture().isNull(), kWaitMs);
        if (freezeFirst)
            w.click(&MainWindowControls::takePicture);
        // Away from the corner and with unequal coordinates, so a lost or swapped offset shows up:
        // pixel 10,10 of the clip has to be frame pixel 110,40.
        const QPoint place(100, 30);
        w.form.moveCropFrame(place.x(), place.y());
        // The point 60,80 is the middle of the 120 x 160 crop frame.
        QTest::mouseClick(w.ui.cropFrame, Qt::LeftButton, {}, QPoint(60, 80));
        QVERIFY(!w.stream()->isRunning());
        QCOMPARE(w.sink.errors(), QStringList());

        const QImage frame = w.preview()->picture();
        QCOMPARE(frame, w.stream()->lastFrame());
        QFile clip(QStringLiteral("clip.bmp"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray bytes = clip.readAll();
        // The record's Photo field and clip.bmp must hold the same bytes, not just the same
        // picture.
        QCOMPARE(w.form.dataset().fieldValue(u"Photo").toByteArray(), bytes);
        const QImage portrait = photo::readBmp(bytes);
        QCOMPARE(portrait.size(), QSize(120, 160));
        for (int y = 0; y < 160; ++y) {
            for (int x = 0; x < 120; ++x) {
                // The clip has a black outline one pixel wide, columns 0 and 119 and rows 0 and
                // 159. It replaces the frame's pixels there and leaves 118 x 158 of them.
                const bool outline = x == 0 || y == 0 || x == 119 || y == 159;
                const QRgb expected = outline ? qRgb(0, 0, 0) : frame.pixel(place + QPoint(x, y));
                if (portrait.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is #%3, not #%4")
                                         .arg(x).arg(y).arg(portrait.pixel(x, y), 8, 16).arg(expected, 8, 16)));
            }
        }
    }

    void fileLoadStopsTheStream_data()
    {
        QTest::addColumn<bool>("chooseFile");
        QTest::newRow("a file loaded replaces the frame") << true;
        QTest::newRow("the dialog cancelled keeps the frame") << false;
    }
    // Pressing the load button ends the stream whether or not a file is chosen. After a cancelled
    // dialog, which the chooser plays by answering nullopt, the last frame stays as the picture.
    void fileLoadStopsTheStream()
    {
        QFETCH(bool, chooseFile);
        Window w;
        QVERIFY(w.show());
        QImage file(50, 40, QImage::Format_RGB32);
        file.fill(qRgb(10, 200, 30));
        const QString path = m_dir.filePath(QStringLiteral("loaded.bmp"));
        QVERIFY(file.save(path, "BMP"));
        w.chooser->setAnswer(chooseFile ? std::optional<QString>(path) : std::nullopt);

        w.click(&MainWindowControls::takePicture);
        QTRY_VERIFY_WITH_TIMEOUT(!w.preview()->picture().isNull(), kWaitMs);
        w.click(&MainWindowControls::loadPictureFile);
        QVERIFY(!w.stream()->isRunning());
        QCOMPARE(w.preview()->picture(), chooseFile ? file : w.stream()->lastFrame());
        QCOMPARE(w.sink.errors(), QStringList());
    }

    void faultGivesOneBoxAndTheWindowGoesOn_data()
    {
        QTest::addColumn<QString>("pipeline");
        QTest::addColumn<QString>("message"); // the box's text starts with it

        const QString source = QStringLiteral("Test source (TOLVANE_VIDEO_PIPELINE)");
        using photo::VideoFault;
        QTest::newRow("no device") << "v4l2src device=/dev/tolvane-no-such-camera"
                                   << photo::videoFaultMessage(VideoFault::NoDevice, source, {});
        // For this row and the next, just the start of the message is given, since the rest is the
        // failing element's own error text.
        QTest::newRow("errors at start: no such element") << "tolvane-no-such-element"
                                                          << QStringLiteral("The camera \"%1\" failed: ").arg(source);
        QTest::newRow("errors as it streams") << "videotestsrc ! identity error-after=3"
                                              << QStringLiteral("The camera \"%1\" failed: ").arg(source);
        // Ten buffers and then end of stream, which is reported as a fault of its own kind
        // although no element failed.
        QTest::newRow("ends mid-stream") << "videotestsrc num-buffers=10 ! video/x-raw,width=320,height=240"
                                         << photo::videoFaultMessage(VideoFault::Ended, source, {});
        // The encoder turns raw frames into JPEG, so the pipeline is valid in itself but delivers
        // a format the stream does not take.
        QTest::newRow("cannot negotiate: not raw video")
            << "videotestsrc ! video/x-raw,width=320,height=240 ! jpegenc"
            << photo::videoFaultMessage(VideoFault::CannotNegotiate, source, {});
        QTest::newRow("cannot negotiate: too large") << "videotestsrc ! video/x-raw,width=5000,height=5000"
                                                     << photo::videoFaultMessage(VideoFault::CannotNegotiate, source, {});
    }
    void faultGivesOneBoxAndTheWindowGoesOn()
    {
        QFETCH(QString, pipeline);
        QFETCH(QString, message);
        useTestPipeline(pipeline);
        Window w;
        QVERIFY(w.show());

        w.click(&MainWindowControls::takePicture);
        // Faults arrive through the event loop, some of them after frames have already been shown,
        // so the box is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(w.sink.errors().size(), qsizetype(1), kWaitMs);
        QVERIFY2(w.sink.errors().front().startsWith(message), qPrintable(w.sink.errors().front()));
        QVERIFY(!w.stream()->isRunning());

        // The window goes on: the next press streams again from a good source, and the next freezes.
        useTestPipeline(kSmpte640);
        // Holds what the failed run left in the preview, possibly nothing. The comparison with it
        // further down proves that the new run replaced it.
        const QImage before = w.preview()->picture();
        w.click(&MainWindowControls::takePicture);
        QVERIFY(w.stream()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!w.stream()->lastFrame().isNull(), kWaitMs);
        w.click(&MainWindowControls::takePicture);
        QVERIFY(!w.stream()->isRunning());
        QCOMPARE(smpteMismatch(w.preview()->picture()), QString());
        QVERIFY(w.preview()->picture() != before);
        // Still one error: neither the restart nor the freeze reported the old fault again.
        QCOMPARE(w.sink.errors().size(), qsizetype(1));
    }
};

// The windows run under the program's own Application, which has to exist before any widget is
// made. The exit status is the number of failed tests, so zero means success.
int main(int argc, char *argv[])
{
    Application application(argc, argv);
    setApplicationTitle();
    TestMainWindowVideo test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindowvideo.moc"
