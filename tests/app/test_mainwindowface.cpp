// The crop frame placed on the face of a still picture, the photo checks' label, the store key
// and the live webcam's checks, through the main window.

#include "controls.h"
#include "doubles.h"
#include "shownwindow.h"
#include "faces.h"
#include "photodoubles.h"
#include "tempenv.h"
#include "app/controltable.h"
#include "app/mainwindow.h"
#include "app/messages.h"
#include "app/windowcontrols.h"

#include "db/dataset.h"
#include "photo/bmp.h"
#include "photo/facedetector.h"
#include "photo/faceplacement.h"
#include "photo/saneacquisition.h"
#include "photo/videostream.h"
#include "widgets/cropframe.h"
#include "widgets/dbedit.h"
#include "widgets/faceframing.h"
#include "widgets/previewimage.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::app;
using tolvane::test::faceFixture;
using tolvane::test::faceFixtureImage;
using tolvane::test::FixedPictureChooser;
using tolvane::test::RecordingMessageSink;

namespace {

/// Longest wait for a detection or a frame; a test that waits longer fails.
constexpr int kWaitMs = 15000;

/// @brief A shown main window whose picture dialog answers with a bitmap made from a face fixture.
struct Window : test::ShownMainWindow
{
    FixedPictureChooser *chooser = fixPictureChooser();

    QLabel *checks() const { return form.findChild<QLabel *>(QLatin1StringView(kPhotoChecksName)); }
    widgets::FaceFraming *framing() const { return &form.faceFraming(); }
    QPoint framePlace() const { return ui.cropFrame->pos() - ui.picture->pos(); }

    /// Loads @p fixture through the file command, as a bitmap file: the command reads BMP only.
    void load(const QString &fixture, const QTemporaryDir &dir)
    {
        const QString path = dir.filePath(QFileInfo(fixture).completeBaseName() + QStringLiteral(".bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(photo::writeBmp(faceFixtureImage(fixture).convertToFormat(QImage::Format_RGB32), 24));
        file.close();
        chooser->setAnswer(path);
        test::clickWithMouse(ui.loadPictureFile);
    }
};

/// Where the rule puts the frame for the one face the detector finds in @p fixture.
photo::FramePlace expectedPlace(const QString &fixture)
{
    photo::FaceDetector detector;
    const QList<QRect> faces = detector.detect(faceFixtureImage(fixture));
    return faces.size() == 1 ? photo::framePlaceForFace(faces.front()) : photo::FramePlace{QPoint(-1, -1), false};
}

} // namespace

/// @brief The frame finds the face in the window: placed once, only when the pointer stayed still; the checks' label; F2; live checks.
class TestMainWindowFace : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(test::useRegistryIn(m_dir));
        QVERIFY(test::useSettingsHome(m_home));
        qputenv("TOLVANE_EMBEDDED_DB", m_dir.filePath(QStringLiteral("Kavrel.sqlite")).toUtf8());
        qputenv("TOLVANE_ACQUISITION_SETTINGS", m_dir.filePath(QStringLiteral("acquisition.conf")).toUtf8());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void cleanup()
    {
        QFile::remove(m_home.filePath(QStringLiteral("Tolvane/Tolvane.ini")));
        QFile::remove(QStringLiteral("clip.bmp"));
        qunsetenv("TOLVANE_VIDEO_PIPELINE");
    }

    void checksLabelCoversNoControl()
    {
        Window w;
        QLabel *checks = w.checks();
        QVERIFY(checks);
        QCOMPARE(checks->geometry(), kPhotoChecksRect);
        for (const ControlRow &row : mainWindowControls()) {
            if (QLatin1StringView(row.parent) != QLatin1StringView(kMainWindowName))
                continue;
            QVERIFY2(!row.rect.intersects(checks->geometry()), row.name);
        }
        // Nor where the frame can ever stand: the preview and beyond it.
        QVERIFY(checks->geometry().right() < w.ui.picture->x());
    }

    void stillPictureMovesTheFrameOnce_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("words");
        QTest::newRow("one face") << "astronaut-shifted.jpg" << "";
        QTest::newRow("one face, scaled") << "astronaut-scaled.jpg" << "";
        QTest::newRow("face at the edge") << "astronaut-edge.jpg" << "脸靠边";
        QTest::newRow("another face") << "messi.jpg" << "";
    }

    void stillPictureMovesTheFrameOnce()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, words);
        Window w;
        QVERIFY(w.show());
        QVERIFY(w.framing()->canDetect());
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        w.load(fixture, m_dir);
        QVERIFY(checked.wait(kWaitMs));
        const photo::FramePlace place = expectedPlace(fixture);
        QCOMPARE(w.framePlace(), place.topLeft);
        // As a pointer move there: the capture shape too, and the labels tell the place.
        QCOMPARE(w.ui.captureShape->pos(), w.ui.cropFrame->pos());
        QVERIFY(w.ui.cropFrame->isVisible());
        QCOMPARE(w.ui.cropX->text(), QString::number(place.topLeft.x()));
        QCOMPARE(w.ui.cropY->text(), QString::number(place.topLeft.y()));
        QCOMPARE(w.ui.cropY->geometry().right(), 647);
        if (!words.isEmpty())
            QVERIFY2(w.checks()->text().split(u'\n').contains(words), qPrintable(w.checks()->text()));
        QVERIFY(!w.checks()->text().isEmpty());
        // What a screen reader reads: one line of the label's phrases.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w.checks());
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), w.checks()->text().split(u'\n').join(QStringLiteral("，")));
        QVERIFY(w.sink.errors().isEmpty());
    }

    void noFaceOrSeveralLeaveTheFrame_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("count");
        QTest::newRow("landscape") << "landscape.jpg" << "无脸";
        QTest::newRow("two faces") << "astronaut-two.jpg" << "2张脸";
    }

    void noFaceOrSeveralLeaveTheFrame()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, count);
        Window w;
        QVERIFY(w.show());
        w.form.moveCropFrame(30, 20);
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        w.load(fixture, m_dir);
        QVERIFY(checked.wait(kWaitMs));
        QCOMPARE(w.framePlace(), QPoint(30, 20));
        QCOMPARE(w.ui.cropX->text(), QStringLiteral("30"));
        QCOMPARE(w.checks()->text().split(u'\n').front(), count);
    }

    void pointerMovedSinceThePictureKeepsTheFrame()
    {
        Window w;
        QVERIFY(w.show());
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        w.load(QStringLiteral("astronaut-shifted.jpg"), m_dir);
        // The operator aims by hand before the detector answers: the hand wins.
        QTest::mouseMove(w.ui.picture, QPoint(250, 50));
        QVERIFY(checked.wait(kWaitMs));
        QCOMPARE(w.framePlace(), QPoint(250, 50));
        QCOMPARE(w.ui.cropX->text(), QStringLiteral("250"));

        // The next picture is placed again, and the operator's moves still move the frame after it.
        w.load(QStringLiteral("astronaut-scaled.jpg"), m_dir);
        QVERIFY(checked.wait(kWaitMs));
        QCOMPARE(w.framePlace(), expectedPlace(QStringLiteral("astronaut-scaled.jpg")).topLeft);
        QTest::mouseMove(w.ui.picture, QPoint(10, 10));
        QCOMPARE(w.framePlace(), QPoint(10, 10));
        // The checks follow the hand's frame: no face is inside it now.
        QTRY_VERIFY_WITH_TIMEOUT(w.checks()->text().contains(QStringLiteral("无脸"))
                                     || w.checks()->text().contains(QStringLiteral("脸不全")), kWaitMs);
    }

    void resultOfAReplacedPictureIsDropped()
    {
        Window w;
        QVERIFY(w.show());
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        w.load(QStringLiteral("astronaut-shifted.jpg"), m_dir);
        w.load(QStringLiteral("landscape.jpg"), m_dir); // before the first result is in
        QVERIFY(checked.wait(kWaitMs));
        QTest::qWait(300); // a late result of the first picture would come now
        QCOMPARE(w.framePlace(), QPoint(0, 0));
        QCOMPARE(w.checks()->text(), QStringLiteral("无脸"));
        QCOMPARE(checked.size(), 1);
    }

    void checksOfTheFramesPortrait()
    {
        Window w;
        QVERIFY(w.show());
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        // The base picture's face is found and framed: that portrait passes.
        w.load(QStringLiteral("astronaut-base.jpg"), m_dir);
        QVERIFY(checked.wait(kWaitMs));
        QCOMPARE(w.checks()->text(), QStringLiteral("合格"));
        // A face of 60 pixels: smaller than half the frame.
        w.load(QStringLiteral("messi.jpg"), m_dir);
        QVERIFY(checked.wait(kWaitMs));
        QVERIFY2(w.checks()->text().split(u'\n').contains(QStringLiteral("脸太小")), qPrintable(w.checks()->text()));
    }

    void storeKeyStoresAsAClickDoes()
    {
        Window w;
        QVERIFY(w.show());
        test::clickWithMouse(w.ui.connect); // empty edits: the embedded database
        w.sink.clear();
        QVERIFY(w.form.dataset().isActive());
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        w.load(QStringLiteral("messi.jpg"), m_dir);
        QVERIFY(checked.wait(kWaitMs));
        // The checks advise: a photo that fails them is stored all the same.
        QVERIFY(w.checks()->text().contains(QStringLiteral("脸太小")));

        QTest::keyClick(&w.form, Qt::Key_F2);
        QCOMPARE(w.sink.errors(), QStringList());
        QFile clip(QStringLiteral("clip.bmp"));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray byKey = clip.readAll();
        clip.close();
        QCOMPARE(w.form.dataset().fieldValue(u"Photo").toByteArray(), byKey);
        QCOMPARE(photo::readBmp(byKey).size(), QSize(120, 160));

        QFile::remove(QStringLiteral("clip.bmp"));
        QTest::mouseClick(w.ui.cropFrame, Qt::LeftButton, {}, QPoint(60, 80));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QCOMPARE(clip.readAll(), byKey);
        clip.close();

        // A hidden frame cannot be stored, by the key as by the mouse.
        QFile::remove(QStringLiteral("clip.bmp"));
        QTest::mouseMove(w.ui.picture, QPoint(10, 120));
        QVERIFY(!w.ui.cropFrame->isVisible());
        QTest::keyClick(&w.form, Qt::Key_F2);
        QVERIFY(!QFile::exists(QStringLiteral("clip.bmp")));
        QVERIFY(w.sink.errors().isEmpty());
        // From an edit too: F2 is the window's key, not the focused control's.
        QTest::mouseMove(w.ui.picture, QPoint(20, 20));
        w.ui.record.name->setFocus();
        QTest::keyClick(w.ui.record.name, Qt::Key_F2);
        QVERIFY(QFile::exists(QStringLiteral("clip.bmp")));
    }

    void missingCascadeFallsBackToTheHand_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("no cascade") << QByteArray("<?xml version=\"1.0\"?>\n<opencv_storage></opencv_storage>\n");
    }

    void missingCascadeFallsBackToTheHand()
    {
        QFETCH(QByteArray, contents);
        const QString cascade = m_dir.filePath(QStringLiteral("cascade.xml"));
        QFile::remove(cascade);
        if (!contents.isNull()) {
            QFile file(cascade);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        QDir(m_home.path()).mkpath(QStringLiteral("Tolvane"));
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
            settings.setValue(QStringLiteral("photos/cascade"), cascade);
        }
        Window w;
        QVERIFY(w.show());
        QTRY_VERIFY_WITH_TIMEOUT(!w.framing()->canDetect(), kWaitMs);
        QCOMPARE(w.checks()->text(), QStringLiteral("人脸检测不可用"));
        QVERIFY(w.checks()->toolTip().contains(QStringLiteral("install opencv-data")));
        w.load(QStringLiteral("astronaut-shifted.jpg"), m_dir);
        QTest::qWait(300);
        QCOMPARE(w.framePlace(), QPoint(0, 0));
        // Beside the frame (over it, moves are the frame's); twice, since a move to where the pointer is is none.
        QTest::mouseMove(w.ui.picture, QPoint(260, 60));
        QTest::mouseMove(w.ui.picture, QPoint(240, 30));
        QCOMPARE(w.framePlace(), QPoint(240, 30));
        QCOMPARE(w.checks()->text(), QStringLiteral("人脸检测不可用"));
        QVERIFY(w.sink.errors().isEmpty());
    }

    void noQt5InTheWindowsProcess()
    {
        Window w;
        QVERIFY(w.show());
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        w.load(QStringLiteral("astronaut-base.jpg"), m_dir);
        QVERIFY(checked.wait(kWaitMs));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libopencv_objdetect"));
        QVERIFY(mapped.contains("libQt6Widgets"));
        QVERIFY2(!mapped.contains("libQt5"), "a Qt 5 library is mapped");
    }

    void refusedThresholdIsTold()
    {
        QDir(m_home.path()).mkpath(QStringLiteral("Tolvane"));
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
            settings.setValue(QStringLiteral("photos/greyMax"), QStringLiteral("bright"));
        }
        Window w;
        QVERIFY(w.show());
        QTRY_COMPARE_WITH_TIMEOUT(w.sink.errors().size(), 1, kWaitMs);
        QVERIFY(w.sink.errors().front().contains(QStringLiteral("greyMax=bright")));
    }

    void liveWebcamFeedsOnlyTheChecks()
    {
        // A still picture played as a webcam: the checks follow the live picture, the frame stays.
        qputenv("TOLVANE_VIDEO_PIPELINE",
                QStringLiteral("filesrc location=%1 ! jpegdec ! imagefreeze ! videoconvert ! "
                               "video/x-raw,width=320,height=240,framerate=30/1")
                    .arg(faceFixture(QStringLiteral("astronaut-shifted.jpg"))).toUtf8());
        QFile::remove(photo::acquisitionSettingsPath());
        Window w;
        QVERIFY(w.show());
        w.form.moveCropFrame(5, 5);
        QSignalSpy checked(w.framing(), &widgets::FaceFraming::checked);
        test::clickWithMouse(w.ui.takePicture);
        const auto *stream = w.form.findChild<photo::VideoStream *>();
        QVERIFY(stream->isRunning());
        // Several looks a second: more than one result within two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(checked.size() >= 2, kWaitMs);
        QCOMPARE(w.framePlace(), QPoint(5, 5));
        QVERIFY(!w.checks()->text().isEmpty());
        QCOMPARE(w.framing()->faces().size(), 1);

        // The frozen frame is a still picture: now the frame goes to the face.
        test::clickWithMouse(w.ui.takePicture);
        QVERIFY(!stream->isRunning());
        // GStreamer's JPEG decoder rounds otherwise than Qt's: the place is the rule on the frame shown.
        photo::FaceDetector detector;
        const QList<QRect> faces = detector.detect(w.ui.picture->picture());
        QCOMPARE(faces.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.framePlace(), photo::framePlaceForFace(faces.front()).topLeft, kWaitMs);
        QVERIFY(w.sink.errors().isEmpty());
    }
};

QTEST_MAIN(TestMainWindowFace)
#include "test_mainwindowface.moc"
