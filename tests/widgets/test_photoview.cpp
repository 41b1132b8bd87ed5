// Mouse events go through the window system layer, so Qt's own routing applies.
#define QTEST_QPA_MOUSE_HANDLING

#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "widgets/datasource.h"
#include "photo/bmp.h"
#include "widgets/photoview.h"
#include "servertest.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::photo;
using namespace tolvane::widgets;

namespace {

// Encodes each pixel's position in its colour: red and green hold the low bytes of x and y, blue
// the high parts, x's in the upper four bits. Pixel (300, 260) becomes red 44, green 4, blue 17.
// Colours stay unique up to 4096 × 4096, so a picture drawn even one pixel off no longer compares
// equal.
QImage pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
    return image;
}

// Puts eight little-endian bytes before the bitmap: two 16-bit values, then the bitmap's length in
// 32 bits. For a bitmap of 100 bytes they are 01 00 00 01 64 00 00 00.
QByteArray prefixed(const QByteArray &bmp)
{
    QByteArray value(8, '\0');
    qToLittleEndian<quint16>(1, value.data());
    qToLittleEndian<quint16>(0x0100, value.data() + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), value.data() + 4);
    return value + bmp;
}

/// @brief A desk with the photo view bound to its dataset, in a window.
struct ViewDesk : test::Desk
{
    widgets::DataSource source{&dataset};
    QWidget window;
    PhotoView *view = new PhotoView(&window);

    /// Binds the view first, then connects.
    explicit ViewDesk(const TestDatabase &tdb)
        : Desk(tdb, false)
    {
        window.resize(400, 300);
        view->setGeometry(184, 96, 120, 160);
        view->setDataSource(&source);
        // The view is already bound here, so it has to pick up the first record from the dataset's
        // opening. The second view in values() covers the reverse order, binding to a dataset that
        // is already open.
        db::openEnrolment(connection, dataset, login);
    }

    // Grabbing renders the view without showing the window. The conversion gives the grab the same
    // pixel format as pattern().
    QImage shown() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

} // namespace

/// @brief `DBImage1`: reading the current record's photo, drawing it, reporting what cannot be read.
class TestPhotoView : public ServerTest
{
    Q_OBJECT

private Q_SLOTS:

    void look()
    {
        TOLVANE_WITHOUT_SERVER();
        PhotoView view;
        QCOMPARE(view.size(), QSize(120, 160));
        QCOMPARE(view.frameShape(), QFrame::Panel);
        QCOMPARE(view.frameShadow(), QFrame::Sunken);
        QCOMPARE(view.lineWidth(), 1);
        // The frame takes one pixel on each side: 120 - 2 = 118 wide and 160 - 2 = 158 high,
        // starting at (1, 1). The drawing tests below take their coordinates from this rectangle.
        QCOMPARE(view.contentsRect(), QRect(1, 1, 118, 158));
        QVERIFY(view.picture().isNull());
        // Unbound: empty, on the base colour.
        const QImage shown = view.grab().toImage();
        QCOMPARE(shown.pixel(60, 80), view.palette().color(QPalette::Base).rgb());
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<QString>("error");

        const QImage small = pattern(20, 30);
        const QByteArray smallBmp = writeBmp(small, 24);
        QTest::newRow("bitmap") << smallBmp << small << QString();
        QTest::newRow("bitmap behind the 8-byte prefix") << prefixed(smallBmp) << small << QString();
        // A null array makes values() leave the Photo column out of the row, so no photo is
        // expected and no error either.
        QTest::newRow("null") << QByteArray() << QImage() << QString();
        QTest::newRow("not a bitmap") << QByteArray("%PDF-1.4 not a picture") << QImage()
                                      << QStringLiteral("Bitmap image is not valid");
        // 20 × 30 pixels at 24 bits need 1800 bytes, so 100 bytes cannot hold them. The cut bitmap
        // must give no partial picture, only the same error as data that is no bitmap.
        QTest::newRow("truncated bitmap") << smallBmp.left(100) << QImage() << QStringLiteral("Bitmap image is not valid");
    }
    void values()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(QByteArray, photo);
        QFETCH(QImage, expected);
        QFETCH(QString, error);
        QVariantMap row{{QStringLiteral("Name"), QStringLiteral("n")}};
        if (!photo.isNull())
            row.insert(QStringLiteral("Photo"), photo);
        tdb.insertRow(row);

        ViewDesk desk(tdb);
        (void)desk.view->picture(); // the first read, made when the picture is first needed
        // Created after the first read, so a failure reported by that read is not counted. A count
        // of zero below then shows that refresh() did not report the same bad value again.
        QSignalSpy failed(desk.view, &PhotoView::decodeFailed);
        desk.view->refresh(); // the value is unchanged: this read must come from the cache
        QCOMPARE(desk.view->picture(), expected);
        QCOMPARE(desk.view->lastError(), error);
        QCOMPARE(failed.size(), 0);

        // Reported when read: bind a second view to the open dataset.
        PhotoView other;
        // The spy must exist before the binding, because the failure is expected by the time
        // setDataSource() returns; picture() is not called in between.
        QSignalSpy otherFailed(&other, &PhotoView::decodeFailed);
        other.setDataSource(&desk.source);
        QCOMPARE(otherFailed.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(otherFailed.at(0).at(0).toString(), error);
        const QImage shown = other.grab().toImage();
        if (expected.isNull())
            QCOMPARE(shown.pixel(60, 80), other.palette().color(QPalette::Base).rgb());
    }

    void centresSmallPicture()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QImage small = pattern(20, 30);
        tdb.insertRow({{QStringLiteral("Photo"), writeBmp(small, 32)}});
        ViewDesk desk(tdb);
        const QImage shown = desk.shown();
        // contents 118 × 158 from (1, 1): the picture's corner at (1 + 49, 1 + 64)
        QCOMPARE(shown.pixel(50, 65), small.pixel(0, 0));
        // The opposite corner of the 20 × 30 picture: 50 + 19 = 69 and 65 + 29 = 94. The two
        // checks after it look one pixel left and one pixel right of the picture, where the base
        // colour must show.
        QCOMPARE(shown.pixel(69, 94), small.pixel(19, 29));
        QCOMPARE(shown.pixel(49, 65), desk.view->palette().color(QPalette::Base).rgb());
        QCOMPARE(shown.pixel(70, 94), desk.view->palette().color(QPalette::Base).rgb());
    }

    void showsCentreOfLargePicture()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QImage large = pattern(640, 480);
        tdb.insertRow({{QStringLiteral("Photo"), writeBmp(large, 24)}});
        ViewDesk desk(tdb);
        // Every pixel inside the frame is compared: view pixel (1, 1) must be picture pixel (261,
        // 161). Scaling the picture or aligning it to its corner would fail at once.
        const QImage shown = desk.shown();
        // The picture's top-left lies at (1 + (118 - 640) / 2, 1 + (158 - 480) / 2) = (-260, -160).
        for (int y = 1; y < 159; ++y)
            for (int x = 1; x < 119; ++x)
                QCOMPARE(shown.pixel(x, y), large.pixel(x + 260, y + 160));
    }

    void followsTheCurrentRecord()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QImage first = pattern(10, 10);
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("a")}, {QStringLiteral("Photo"), writeBmp(first, 24)}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("b")}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("c")}, {QStringLiteral("Photo"), QByteArray("junk")}});
        ViewDesk desk(tdb);
        // The three records hold a good photo, none and junk. An absent photo must stay silent,
        // while the junk must be reported exactly once.
        QSignalSpy failed(desk.view, &PhotoView::decodeFailed);

        QCOMPARE(desk.view->picture(), first);
        desk.dataset.next();
        QVERIFY(desk.view->picture().isNull());
        QCOMPARE(failed.size(), 0);
        desk.dataset.next();
        QVERIFY(desk.view->picture().isNull());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Bitmap image is not valid"));
        // Going back to a readable photo must also clear the error left by the junk record.
        desk.dataset.first();
        QCOMPARE(desk.view->picture(), first);
        QVERIFY(desk.view->lastError().isEmpty());

        // A changed value shows at once, before anything is posted.
        desk.dataset.edit();
        // Differs in size from the first picture, so the two cannot be confused when the edit is
        // cancelled and the stored photo has to return.
        const QImage replaced = pattern(12, 8);
        desk.dataset.setFieldValue(u"Photo", writeBmp(replaced, 24));
        QCOMPARE(desk.view->picture(), replaced);
        desk.dataset.cancel();
        QCOMPARE(desk.view->picture(), first);

        desk.dataset.close();
        QVERIFY(desk.view->picture().isNull());
    }

    void leftClickIsReported()
    {
        TOLVANE_WITHOUT_SERVER();
        QWidget window;
        window.resize(400, 300);
        auto *view = new PhotoView(&window);
        view->move(184, 96);
        window.show();
        // The clicks pass through the window system layer, so the window must be on screen before
        // they are sent.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(view, &PhotoView::clicked);
        QTest::mouseClick(view, Qt::RightButton, {}, QPoint(60, 80));
        QCOMPARE(clicked.size(), 0);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(60, 80));
        QCOMPARE(clicked.size(), 1);
        // Pressed on the view, released elsewhere: no click.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(60, 80));
        // Sent to the window, but Qt delivers a release to the widget that took the press. The
        // view therefore sees it at (10 - 184, 10 - 96) = (-174, -86), outside itself, and must
        // not count it as a click.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.size(), 1);
    }
};

QTEST_MAIN(TestPhotoView)
#include "test_photoview.moc"
