// Mouse events go through the window system layer, so Qt's own routing and grabs apply.
#define QTEST_QPA_MOUSE_HANDLING

#include "photoarea.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "widgets/previewimage.h"

#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tolvane::widgets;

/// @brief The preview on a window of the main window's size, at its place.
class TestPreviewImage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Set by previewWindow() in init() and usable only until cleanup() drops the window. Each test
    // gets a fresh pair, so no picture carries over.
    PreviewImage *m_preview = nullptr;

    // Grabs the window's area under the preview, not the preview alone, so that whatever the
    // preview leaves unpainted appears in the window's own background.
    QImage shown() const { return m_window->grab(m_preview->geometry()).toImage().convertToFormat(QImage::Format_RGB32); }

    // Red and green carry the low bytes of x and y, blue their high parts plus one: pixel (300,
    // 260) gets red 44, green 4, blue 64 + 16 + 1 = 81. The added one keeps even pixel (0, 0) from
    // being plain black.
    static QImage pattern(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x >> 8) * 64 + (y >> 8) * 16 + 1));
        return image;
    }

private Q_SLOTS:
    void init()
    {
        m_window = tolvane::test::previewWindow(m_preview);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void emptyAtStartShowsBackground()
    {
        QVERIFY(m_preview->picture().isNull());
        QImage background(320, 240, QImage::Format_RGB32);
        background.fill(m_window->palette().color(QPalette::Window));
        QCOMPARE(shown(), background);
    }

    void largePictureShowsTopLeftQuarter()
    {
        const QImage camera = pattern(640, 480);
        m_preview->setPicture(camera);
        QCOMPARE(m_preview->picture(), camera);
        // An exact crop: the picture is neither scaled down nor centred, unlike in the photo view.
        QCOMPARE(shown(), camera.copy(0, 0, 320, 240));
    }

    void smallPictureSitsInCorner()
    {
        const QImage small = pattern(100, 100);
        m_preview->setPicture(small);
        // Expected result: window colour everywhere, with the picture's 100 × 100 pixels copied
        // over the top-left corner.
        QImage expected(320, 240, QImage::Format_RGB32);
        expected.fill(m_window->palette().color(QPalette::Window));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                expected.setPixel(x, y, small.pixel(x, y));
        QCOMPARE(shown(), expected);
    }

    void pictureIsACopy()
    {
        QImage picture = pattern(10, 10);
        m_preview->setPicture(picture);
        // Painting the caller's image afterwards must not reach the preview. The reference pixel
        // comes from a new pattern because this image is now red.
        picture.fill(Qt::red);
        QCOMPARE(m_preview->picture().pixel(0, 0), pattern(10, 10).pixel(0, 0));
    }

    void movesWithoutButtonAreReported()
    {
        QSignalSpy moved(m_preview, &PreviewImage::mouseMoved);
        QTest::mouseMove(m_window.get(), QPoint(330, 20));
        QCOMPARE(moved.size(), 1);
        // Positions are reported relative to the preview, whose corner lies at (320, 8) in the
        // window: 330 - 320 = 10 and 20 - 8 = 12.
        QCOMPARE(moved.at(0), (QVariantList{10, 12}));
    }

    void movesOutsideReachItWhileLeftButtonHeld()
    {
        QSignalSpy moved(m_preview, &PreviewImage::mouseMoved);
        // The press lands inside the preview, at its own (80, 92), which makes Qt send it the
        // following moves wherever they go.
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(400, 100));
        QTest::mouseMove(m_window.get(), QPoint(100, 2));
        QVERIFY(!moved.isEmpty());
        // Positions outside are passed on unclamped: 100 - 320 = -220 and 2 - 8 = -6. The move to
        // (650, 400) likewise gives (330, 392), past the right and bottom edges.
        QCOMPARE(moved.last(), (QVariantList{-220, -6}));
        QTest::mouseMove(m_window.get(), QPoint(650, 400));
        QCOMPARE(moved.last(), (QVariantList{330, 392}));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(650, 400));

        // After the release, moves outside the preview belong to the window again.
        const auto before = moved.size();
        QTest::mouseMove(m_window.get(), QPoint(100, 300));
        QCOMPARE(moved.size(), before);
    }

    // Frames of a live stream show whole, at natural size from the corner; the last one stays.
    void followsAStreamAndKeepsItsLastFrame_data()
    {
        QTest::addColumn<QString>("pipeline");
        QTest::newRow("larger than the preview") << "videotestsrc pattern=ball ! video/x-raw,width=640,height=480";
        QTest::newRow("smaller than the preview") << "videotestsrc pattern=ball ! video/x-raw,width=160,height=120";
    }
    void followsAStreamAndKeepsItsLastFrame()
    {
        QFETCH(QString, pipeline);
        qputenv("TOLVANE_VIDEO_PIPELINE", pipeline.toUtf8());
        // Clears the variable even when a failed check returns early, so the setting cannot leak
        // into later tests.
        const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_VIDEO_PIPELINE"); });
        tolvane::photo::VideoStream stream;
        // Followed before the stream starts, so the preview is connected when the first frame
        // arrives.
        m_preview->follow(&stream);
        QSignalSpy frames(&stream, &tolvane::photo::VideoStream::frameArrived);
        stream.start(tolvane::photo::testSourceKey());
        // The ball moves: a few frames in, the preview has shown different pictures.
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 3, 15000);
        QCOMPARE(m_preview->picture(), stream.lastFrame());
        stream.stop();
        const QImage last = stream.lastFrame();
        QImage expected(320, 240, QImage::Format_RGB32);
        expected.fill(m_window->palette().color(QPalette::Window));
        // Drawing at the corner clips a 640 × 480 frame to 320 × 240 and leaves background around
        // a 160 × 120 one, so one expectation serves both rows. The temporary painter ends with
        // this statement, before the image is compared.
        QPainter(&expected).drawImage(0, 0, last);
        QCOMPARE(m_preview->picture(), last);
        QCOMPARE(shown(), expected);
    }
};

QTEST_MAIN(TestPreviewImage)
#include "test_previewimage.moc"
