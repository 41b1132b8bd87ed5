// Mouse events go through the window system layer, so Qt's own routing and grabs apply.
#define QTEST_QPA_MOUSE_HANDLING

#include "photoarea.h"
#include "widgets/cropframe.h"
#include "widgets/previewimage.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tolvane::widgets;

// Test data columns and the arguments QSignalSpy records both travel in QVariant, so QVariant has
// to know Qt::MouseButton for QFETCH and value<Qt::MouseButton>() to work.
Q_DECLARE_METATYPE(Qt::MouseButton)

/// @brief The photo area of the main window: preview, crop frame above it, capture shape, coordinate labels.
class TestCropFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Non-owning pointers, valid between init() and cleanup(). The helpers called in init() fill
    // in the preview, frame and shape.
    PreviewImage *m_preview = nullptr;
    CropFrame *m_frame = nullptr;
    CaptureShape *m_shape = nullptr;
    QLabel *m_label7 = nullptr;
    QLabel *m_label8 = nullptr;
    // Holds the frame, the shape and both labels, so it has to go before the window that carries
    // them. Being declared after m_window, it is also destroyed first when the members go.
    std::unique_ptr<CropTracker> m_tracker;

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so a frame moved
    // or hidden by one row does not affect the next.
    void init()
    {
        m_window = tolvane::test::previewWindow(m_preview);
        tolvane::test::addCropFrame(m_window.get(), m_frame, m_shape);
        m_label7 = new QLabel(m_window.get());
        // Label 7 keeps its left edge at 312. Label 8 is right-aligned and ends at 616 + 32 = 648.
        // tracking() checks both edges.
        m_label7->setGeometry(312, 264, 32, 13);
        m_label8 = new QLabel(m_window.get());
        m_label8->setGeometry(616, 264, 32, 13);
        m_label8->setAlignment(Qt::AlignRight);
        m_tracker = std::make_unique<CropTracker>(m_frame, m_shape, m_label7, m_label8);
        // The window is the context object: the connection ends with it, and some tests cut the
        // tracking by naming the window as receiver in disconnect().
        connect(m_preview, &PreviewImage::mouseMoved, m_window.get(), [this](int x, int y) { m_tracker->move(x, y); });
        m_window->show();
        // With mouse events sent through the window system layer, the window must be on screen
        // before a test presses or moves.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // Tracker first: it was built on widgets that the window takes with it.
        m_tracker.reset();
        m_window.reset();
    }

    void startingState()
    {
        // The preview's origin lies at (320, 8) in window coordinates, so the frame starts in its
        // top left corner. The point (380, 88) probed below is the frame's centre, and (330, 200)
        // lies under its bottom edge at 168.
        QCOMPARE(m_frame->geometry(), QRect(320, 8, 120, 160));
        QVERIFY(m_frame->isVisible());
        QVERIFY(!m_frame->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(m_shape->size(), QSize(120, 160));
        QVERIFY(m_shape->isHidden());
        // The see-through inside still belongs to the frame.
        QCOMPARE(m_window->childAt(380, 88), m_frame);
        QCOMPARE(m_window->childAt(330, 200), m_preview);
    }

    // Moves are in preview coordinates, "place" is in window coordinates: the last showing move
    // plus (320, 8), so {10, 79} gives (330, 87). Row 79 still shows the frame and row 80 hides
    // it.
    void tracking_data()
    {
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QPoint>("place");

        QTest::newRow("preview origin") << QList<QPoint>{{0, 0}} << "0" << "0" << true << QPoint(320, 8);
        QTest::newRow("last row that shows") << QList<QPoint>{{10, 79}} << "10" << "79" << true << QPoint(330, 87);
        // The second move only hides: labels and position stay at {10, 20}, hence (330, 28) and
        // not (350, 88).
        QTest::newRow("first row that hides keeps the last values")
            << QList<QPoint>{{10, 20}, {30, 80}} << "10" << "20" << false << QPoint(330, 28);
        QTest::newRow("shown again") << QList<QPoint>{{10, 20}, {30, 80}, {40, 30}} << "40" << "30" << true
                                     << QPoint(360, 38);
        QTest::newRow("hidden before any showing move") << QList<QPoint>{{0, 100}} << "" << "" << false
                                                         << QPoint(320, 8);
        // Negative positions are not clamped: 320 - 5 = 315 and 8 - 7 = 1. They occur when a drag
        // leaves the preview to the left or the top.
        QTest::newRow("negative") << QList<QPoint>{{-5, -7}} << "-5" << "-7" << true << QPoint(315, 1);
        QTest::newRow("right edge of the preview") << QList<QPoint>{{319, 0}} << "319" << "0" << true
                                                    << QPoint(639, 8);
        QTest::newRow("wide values") << QList<QPoint>{{-12345, -67890}} << "-12345" << "-67890" << true
                                     << QPoint(320 - 12345, 8 - 67890);
    }
    // Calls the tracker directly, so no pointer position or mouse grab plays a part here.
    void tracking()
    {
        QFETCH(QList<QPoint>, moves);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, visible);
        QFETCH(QPoint, place);

        for (const QPoint &p : moves)
            m_tracker->move(p.x(), p.y());

        QCOMPARE(m_label7->text(), x);
        QCOMPARE(m_label8->text(), y);
        QCOMPARE(m_frame->isVisible(), visible);
        QCOMPARE(m_frame->pos(), place);
        // The capture shape travels with the frame but stays hidden throughout.
        QCOMPARE(m_shape->pos(), place);
        QVERIFY(m_shape->isHidden());
        QCOMPARE(m_label7->x(), 312);
        // A longer number must widen label 8 to the left, with its right edge held at 648. The row
        // without a showing move has no text to measure.
        if (!y.isEmpty()) {
            QCOMPARE(m_label8->x() + m_label8->width(), 648);
            QVERIFY(m_label8->width() >= m_label8->fontMetrics().horizontalAdvance(y));
        }
    }

    // Window points become preview values by subtracting (320, 8): (500, 50) reads 180 and 42. At
    // the end the pointer is on preview row 192, which hides the frame, while label 8 keeps 60 - 8
    // = 52 from the move before.
    void frameFollowsPointerOverPreview()
    {
        QTest::mouseMove(m_window.get(), QPoint(500, 50));
        QCOMPARE(m_frame->pos(), QPoint(500, 50));
        QCOMPARE(m_label7->text(), QStringLiteral("180"));
        QCOMPARE(m_label8->text(), QStringLiteral("42"));

        // Right and down stays inside the frame: the preview hears nothing.
        QTest::mouseMove(m_window.get(), QPoint(520, 70));
        QCOMPARE(m_frame->pos(), QPoint(500, 50));
        QCOMPARE(m_label7->text(), QStringLiteral("180"));

        // Left onto the preview: the frame jumps to the pointer.
        QTest::mouseMove(m_window.get(), QPoint(490, 60));
        QCOMPARE(m_frame->pos(), QPoint(490, 60));

        // Far down on the preview hides it.
        QTest::mouseMove(m_window.get(), QPoint(400, 200));
        QVERIFY(!m_frame->isVisible());
        QCOMPARE(m_label8->text(), QStringLiteral("52"));
    }

    // The press lands on the preview beside the frame, and Qt then sends it the moves until the
    // release. So (300, 2), outside the preview, still reports 300 - 320 = -20 and 2 - 8 = -6.
    void dragWithLeftButtonFollowsEverywhere()
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(600, 200));
        QTest::mouseMove(m_window.get(), QPoint(300, 2));
        QCOMPARE(m_label7->text(), QStringLiteral("-20"));
        QCOMPARE(m_label8->text(), QStringLiteral("-6"));
        QCOMPARE(m_frame->pos(), QPoint(300, 2));
        QVERIFY(m_frame->isVisible());
        // Even over the frame itself the preview keeps the moves while the button is held.
        QTest::mouseMove(m_window.get(), QPoint(310, 12));
        QCOMPARE(m_frame->pos(), QPoint(310, 12));

        QSignalSpy released(m_frame, &CropFrame::released);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(320, 20));
        QCOMPARE(released.size(), 0); // the release belongs to the preview
    }

    void releaseOnFrame_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    // Press and release both at the frame's centre give exactly one signal, with the button as its
    // first argument.
    void releaseOnFrame()
    {
        QFETCH(Qt::MouseButton, button);
        QSignalSpy released(m_frame, &CropFrame::released);
        QTest::mousePress(m_window.get(), button, {}, QPoint(380, 88));
        QTest::mouseRelease(m_window.get(), button, {}, QPoint(380, 88));
        QCOMPARE(released.size(), 1);
        QCOMPARE(released.at(0).at(0).value<Qt::MouseButton>(), button);
    }

    // Where the right and middle releases go: to the frame when the pointer is over it,
    // wherever the press was; never to it when the pointer is elsewhere.
    void otherButtonRelease_data()
    {
        // "captures" is the number of released signals expected from the frame. A right press on
        // the frame let go outside gives 0, unlike the left button in
        // leftReleaseAwayFromFrameStillCounts().
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("captures");
        const QPoint onPreview(500, 200), onFrame(380, 88), outside(10, 400);
        QTest::newRow("right: preview to frame") << Qt::RightButton << onPreview << onFrame << 1;
        QTest::newRow("middle: preview to frame") << Qt::MiddleButton << onPreview << onFrame << 1;
        QTest::newRow("right: frame to outside") << Qt::RightButton << onFrame << outside << 0;
        QTest::newRow("right: preview to preview") << Qt::RightButton << onPreview << onPreview << 0;
        // The left release after a press on the preview stays the preview's.
        QTest::newRow("left: preview to frame") << Qt::LeftButton << onPreview << onFrame << 0;
    }
    void otherButtonRelease()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(int, captures);
        // Without the tracking, so that the frame stays at its place for the whole gesture.
        disconnect(m_preview, &PreviewImage::mouseMoved, m_window.get(), nullptr);
        // init() does not make this connection. It hands a release that the preview received to
        // the frame, which decides by the pointer's place whether it counts.
        connect(m_preview, &PreviewImage::otherButtonReleased, m_frame, &CropFrame::routeRelease);
        QSignalSpy released(m_frame, &CropFrame::released);
        QTest::mousePress(m_window.get(), button, {}, press);
        QTest::mouseMove(m_window.get(), release);
        QTest::mouseRelease(m_window.get(), button, {}, release);
        QCOMPARE(released.size(), captures);
    }

    // The frame took the press, so it also gets the moves and the release. The preview hears none
    // of the moves, which is why the tracker leaves the frame at (320, 8).
    void leftReleaseAwayFromFrameStillCounts()
    {
        QSignalSpy released(m_frame, &CropFrame::released);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(330, 20));
        QTest::mouseMove(m_window.get(), QPoint(10, 400));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(10, 400));
        QCOMPARE(released.size(), 1);
        QCOMPARE(m_frame->pos(), QPoint(320, 8)); // the frame itself does not follow
    }

    void hiddenFrameCannotBeClicked()
    {
        // Without the tracking, so that the click's own pointer move cannot show the frame again.
        disconnect(m_preview, &PreviewImage::mouseMoved, m_window.get(), nullptr);
        // Row 100 is past the last showing row, 79, so this hides the frame without moving the
        // pointer.
        m_tracker->move(0, 100);
        QSignalSpy released(m_frame, &CropFrame::released);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(330, 20));
        QCOMPARE(released.size(), 0);
    }

    void outlineOnOutermostPixels()
    {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(qRgb(200, 100, 50));
        m_preview->setPicture(picture);
        // Grabbing the window over the frame's rectangle gives the frame drawn on top of the
        // picture, with pixel (0, 0) at the frame's corner. The indexes below assume a device
        // pixel ratio of 1.
        const QImage shown = m_window->grab(m_frame->geometry()).toImage();
        for (int x = 0; x < 120; ++x) {
            QCOMPARE(shown.pixel(x, 0), qRgb(0, 0, 0));
            QCOMPARE(shown.pixel(x, 159), qRgb(0, 0, 0));
        }
        for (int y = 0; y < 160; ++y) {
            QCOMPARE(shown.pixel(0, y), qRgb(0, 0, 0));
            QCOMPARE(shown.pixel(119, y), qRgb(0, 0, 0));
        }
        // The pixels diagonally inside the corners already show the picture: the outline is one
        // pixel thick and the inside is not painted over.
        QCOMPARE(shown.pixel(1, 1), qRgb(200, 100, 50));
        QCOMPARE(shown.pixel(118, 158), qRgb(200, 100, 50));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestCropFrame)
#include "test_cropframe.moc"
