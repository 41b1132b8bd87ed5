// Face detection on pictures made from Debian's pictures, the frame's place for a face, and the
// detector's thread.

#include "faces.h"

#include "photo/facedetector.h"
#include "photo/faceplacement.h"
#include "photo/facewatch.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace tolvane::photo;
using tolvane::test::faceFixture;
using tolvane::test::faceFixtureImage;
using tolvane::test::faceFixtureRows;

Q_DECLARE_METATYPE(FramePlace)

namespace {

/// Detector boxes move by a pixel or two with the picture's scale: the place may differ by this much.
constexpr int kPlaceTolerance = 4;

/// @p box moved as a fixture moves its base picture: scaled by @p scale about the origin, then shifted.
QRect moved(const QRect &box, double scale, int dx, int dy)
{
    return QRect(int(std::lround(box.x() * scale + dx)), int(std::lround(box.y() * scale + dy)),
                 int(std::lround(box.width() * scale)), int(std::lround(box.height() * scale)));
}

} // namespace

/// @brief The Haar cascade on real faces, the placement rule as a table, and the detector's thread.
class TestFaceDetection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!FaceDetector(FaceDetector::debianCascadeFile()).isReady())
            QFAIL("Debian's cascade is missing: install opencv-data");
    }

    void placementRule_data()
    {
        QTest::addColumn<QRect>("face");
        QTest::addColumn<FramePlace>("place");
        // X = x + w/2 - 60, Y = y + 0.4 h - 64, rounded half away from zero.
        QTest::newRow("inside") << QRect(100, 40, 96, 96) << FramePlace{QPoint(88, 14), false};
        QTest::newRow("halves round up") << QRect(101, 40, 95, 95) << FramePlace{QPoint(89, 14), false};
        QTest::newRow("0.4 h rounds") << QRect(100, 40, 99, 99) << FramePlace{QPoint(90, 16), false};
        QTest::newRow("left, clamped by 4: not the edge") << QRect(0, 40, 112, 96) << FramePlace{QPoint(0, 14), false};
        QTest::newRow("left, clamped by 5: the edge") << QRect(0, 40, 110, 96) << FramePlace{QPoint(0, 14), true};
        QTest::newRow("right, clamped by 4") << QRect(216, 40, 96, 96) << FramePlace{QPoint(200, 14), false};
        QTest::newRow("right, clamped by 5") << QRect(217, 40, 96, 96) << FramePlace{QPoint(200, 14), true};
        QTest::newRow("top, clamped by 4") << QRect(100, 40, 50, 50) << FramePlace{QPoint(65, 0), false};
        QTest::newRow("top, clamped by 26") << QRect(100, 0, 95, 95) << FramePlace{QPoint(88, 0), true};
        QTest::newRow("low, clamped by 4") << QRect(100, 111, 90, 90) << FramePlace{QPoint(85, 79), false};
        QTest::newRow("low, clamped by 5") << QRect(100, 112, 90, 90) << FramePlace{QPoint(85, 79), true};
        QTest::newRow("y 79 is the last shown row") << QRect(100, 105, 95, 95) << FramePlace{QPoint(88, 79), false};
    }

    void placementRule()
    {
        QFETCH(QRect, face);
        QFETCH(FramePlace, place);
        const FramePlace got = framePlaceForFace(face);
        QCOMPARE(got.topLeft, place.topLeft);
        QCOMPARE(got.atEdge, place.atEdge);
    }

    void detectionAndPlace_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("faces");
        QTest::addColumn<bool>("atEdge");
        const auto rows = faceFixtureRows();
        if (rows.isEmpty())
            QTest::newRow("manifest missing") << QString() << QString() << 1.0 << 0 << 0 << -1 << false;
        for (const auto &row : rows)
            QTest::newRow(row.file.toUtf8().constData())
                << row.file << row.base << row.scale << row.dx << row.dy << row.faces << row.atEdge;
    }

    void detectionAndPlace()
    {
        QFETCH(QString, file);
        QFETCH(QString, base);
        QFETCH(double, scale);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, faces);
        QFETCH(bool, atEdge);
        QVERIFY2(faces >= 0, "tests/photo/faces/manifest.csv is missing");
        const QImage picture = faceFixtureImage(file);
        QCOMPARE(picture.size(), QSize(320, 240));

        FaceDetector detector;
        const QList<QRect> found = detector.detect(picture);
        QCOMPARE(found.size(), faces);
        if (faces != 1)
            return;
        const QList<QRect> inBase = detector.detect(faceFixtureImage(base));
        QCOMPARE(inBase.size(), 1);
        // The rule applied to the base picture's face, moved as the fixture moved the picture.
        const FramePlace expected = framePlaceForFace(moved(inBase.front(), scale, dx, dy));
        const FramePlace place = framePlaceForFace(found.front());
        QVERIFY2(std::abs(place.topLeft.x() - expected.topLeft.x()) <= kPlaceTolerance
                     && std::abs(place.topLeft.y() - expected.topLeft.y()) <= kPlaceTolerance,
                 qPrintable(QStringLiteral("place (%1, %2), expected (%3, %4)")
                                .arg(place.topLeft.x()).arg(place.topLeft.y())
                                .arg(expected.topLeft.x()).arg(expected.topLeft.y())));
        QCOMPARE(place.atEdge, atEdge);
    }

    void pictureOfOtherFormats()
    {
        // A picture with alpha, or indexed, is measured as the screen shows it.
        const QImage picture = faceFixtureImage(QStringLiteral("astronaut-base.jpg"));
        FaceDetector detector;
        const QList<QRect> plain = detector.detect(picture);
        QCOMPARE(detector.detect(picture.convertToFormat(QImage::Format_ARGB32)), plain);
        QCOMPARE(detector.detect(picture.convertToFormat(QImage::Format_RGB888)), plain);
        QVERIFY(detector.detect(QImage()).isEmpty());
    }

    void missingOrBrokenCascade_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a cascade") << QByteArray("<?xml version=\"1.0\"?>\n<opencv_storage><x>1</x></opencv_storage>\n");
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n garbage", 16);
    }

    void missingOrBrokenCascade()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cascade.xml"));
        if (!contents.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        FaceDetector detector(path);
        QVERIFY(!detector.isReady());
        QVERIFY(detector.detect(faceFixtureImage(QStringLiteral("astronaut-base.jpg"))).isEmpty());

        // The thread says so instead of finding nothing; a missing file is known at once.
        FaceWatch watch(path);
        QCOMPARE(watch.canDetect(), !contents.isEmpty());
        if (watch.canDetect()) {
            QSignalSpy unavailable(&watch, &FaceWatch::unavailable);
            QVERIFY(unavailable.wait(10000));
            QVERIFY(unavailable.front().front().toString().contains(path));
        }
        QVERIFY(cascadeMissingMessage(path).contains(QStringLiteral("opencv-data")));
    }

    void watchHandsBackTheNewest()
    {
        FaceWatch watch(FaceDetector::debianCascadeFile());
        QVERIFY(watch.canDetect());
        QSignalSpy found(&watch, &FaceWatch::found);
        const QImage one = faceFixtureImage(QStringLiteral("astronaut-base.jpg"));
        const QImage two = faceFixtureImage(QStringLiteral("astronaut-two.jpg"));
        const QImage none = faceFixtureImage(QStringLiteral("landscape.jpg"));
        watch.request(one, 1);
        watch.request(two, 2);
        watch.request(none, 3);
        // The middle request may be replaced before the thread takes it; the last one is always done.
        QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty() && found.last().at(0).toULongLong() == 3, 10000);
        QVERIFY(found.last().at(2).value<QList<QRect>>().isEmpty());
        for (const QList<QVariant> &result : std::as_const(found)) {
            const quint64 ticket = result.at(0).toULongLong();
            const int count = int(result.at(2).value<QList<QRect>>().size());
            QCOMPARE(count, ticket == 1 ? 1 : ticket == 2 ? 2 : 0);
        }
    }

    void noQt5Mapped()
    {
        // Debian's highgui links Qt 5; it must never come in through OpenCV's libraries.
        FaceDetector detector;
        QCOMPARE(detector.detect(faceFixtureImage(QStringLiteral("astronaut-base.jpg"))).size(), 1);
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libopencv_objdetect"));
        QVERIFY2(!mapped.contains("libQt5"), "a Qt 5 library is mapped");
        QVERIFY(!mapped.contains("libopencv_highgui"));
    }
};

QTEST_GUILESS_MAIN(TestFaceDetection)
#include "test_facedetection.moc"
