// The photo checks on portraits made from Debian's pictures, and their thresholds in the settings.

#include "faces.h"
#include "tempenv.h"

#include "core/error.h"
#include "photo/facedetector.h"
#include "photo/bmp.h"
#include "photo/photochecks.h"
#include "photo/storedphotochecks.h"

#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::photo;
using tolvane::test::faceFixtureImage;

Q_DECLARE_METATYPE(PhotoIssue)

namespace {

PhotoVerdict checkFixture(const QImage &portrait)
{
    FaceDetector detector;
    return checkPortrait(portrait, detector.detect(portrait), PhotoThresholds());
}

/// @p portrait with the crop frame's one-pixel black outline, as a stored photo holds it.
QImage withOutline(QImage portrait)
{
    portrait = portrait.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&portrait);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(portrait.rect().adjusted(0, 0, -1, -1));
    return portrait;
}

} // namespace

/// @brief Each check against a portrait spoiled in its way, the bounds on synthetic faces, and the settings.
class TestPhotoChecks : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(test::useSettingsHome(m_home)); }

    void cleanup() { QFile::remove(m_home.filePath(QStringLiteral("Tolvane/Tolvane.ini"))); }

    void spoiledPortraits_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<PhotoIssue>>("issues"); // all of these and no other
        QTest::newRow("good") << "portrait-good.png" << QList<PhotoIssue>{};
        QTest::newRow("too dark") << "portrait-dark.png" << QList<PhotoIssue>{PhotoIssue::TooDark};
        QTest::newRow("blurred") << "portrait-blurred.png" << QList<PhotoIssue>{PhotoIssue::Blurred};
        QTest::newRow("off centre") << "portrait-offcentre.png" << QList<PhotoIssue>{PhotoIssue::OffCentre};
        QTest::newRow("face too small") << "portrait-small.png" << QList<PhotoIssue>{PhotoIssue::FaceTooSmall};
    }

    void spoiledPortraits()
    {
        QFETCH(QString, file);
        QFETCH(QList<PhotoIssue>, issues);
        const QImage portrait = faceFixtureImage(file);
        QCOMPARE(portrait.size(), QSize(120, 160));
        const PhotoVerdict verdict = checkFixture(portrait);
        QCOMPARE(verdict.faces, 1);
        QCOMPARE(verdict.issues, issues);
        // The stored photo's outline is the frame's, not the candidate's: it changes no verdict.
        QCOMPARE(checkFixture(withOutline(portrait)).issues, issues);
    }

    void flatPortrait()
    {
        // So little contrast that the detector may not even find the face: the contrast is told either way.
        const PhotoVerdict verdict = checkFixture(faceFixtureImage(QStringLiteral("portrait-flat.png")));
        QVERIFY(verdict.issues.contains(PhotoIssue::LowContrast));
        QVERIFY(!verdict.issues.contains(PhotoIssue::TooDark));
        QVERIFY(verdict.greyDeviation < 30);
    }

    void faceBounds_data()
    {
        QTest::addColumn<QList<QRect>>("faces");
        QTest::addColumn<QList<PhotoIssue>>("issues");
        using I = PhotoIssue;
        QTest::newRow("none") << QList<QRect>{} << QList<I>{I::NoFace};
        QTest::newRow("outside only") << QList<QRect>{QRect(130, 10, 90, 90)} << QList<I>{I::NoFace};
        QTest::newRow("two") << QList<QRect>{QRect(0, 0, 50, 50), QRect(60, 60, 50, 50)} << QList<I>{I::SeveralFaces};
        QTest::newRow("one inside, one beyond") << QList<QRect>{QRect(13, 26, 94, 94), QRect(200, 0, 90, 90)}
                                                << QList<I>{};
        QTest::newRow("cut at the top") << QList<QRect>{QRect(13, -5, 94, 94)} << QList<I>{I::FaceCut};
        QTest::newRow("height 50 %") << QList<QRect>{QRect(20, 40, 80, 80)} << QList<I>{};
        QTest::newRow("height 49.4 %") << QList<QRect>{QRect(21, 40, 79, 79)} << QList<I>{I::FaceTooSmall};
        QTest::newRow("height 75 %") << QList<QRect>{QRect(0, 20, 120, 120)} << QList<I>{};
        QTest::newRow("height 75.6 %") << QList<QRect>{QRect(0, 20, 121, 121)} << QList<I>{I::FaceCut, I::FaceTooLarge};
        QTest::newRow("12 px left") << QList<QRect>{QRect(1, 30, 94, 94)} << QList<I>{};
        QTest::newRow("12.5 px right") << QList<QRect>{QRect(25, 30, 95, 95)} << QList<I>{I::OffCentre};
        QTest::newRow("13 px left") << QList<QRect>{QRect(0, 30, 94, 94)} << QList<I>{I::OffCentre};
    }

    void faceBounds()
    {
        QFETCH(QList<QRect>, faces);
        QFETCH(QList<PhotoIssue>, issues);
        // The good portrait's pixels, so that only the faces decide.
        const PhotoVerdict verdict = checkPortrait(faceFixtureImage(QStringLiteral("portrait-good.png")), faces,
                                                   PhotoThresholds());
        QCOMPARE(verdict.issues, issues);
    }

    void wrongSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("160 x 120") << QSize(160, 120);
        QTest::newRow("121 x 160") << QSize(121, 160);
        QTest::newRow("320 x 240") << QSize(320, 240);
    }

    void wrongSize()
    {
        QFETCH(QSize, size);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        const PhotoVerdict verdict = checkPortrait(picture, {QRect(10, 10, 90, 90)}, PhotoThresholds());
        QCOMPARE(verdict.issues, QList<PhotoIssue>{PhotoIssue::WrongSize});
        QVERIFY(photoIssueDescription(PhotoIssue::WrongSize, verdict, PhotoThresholds())
                    .contains(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height())));
    }

    void windowWords()
    {
        const PhotoVerdict dark = checkFixture(faceFixtureImage(QStringLiteral("portrait-dark.png")));
        QCOMPARE(verdictWords(dark), QStringList{QStringLiteral("太暗")});
        const PhotoVerdict small = checkFixture(faceFixtureImage(QStringLiteral("portrait-small.png")));
        QCOMPARE(verdictWords(small), QStringList{QStringLiteral("脸太小")});
        const PhotoVerdict blurred = checkFixture(faceFixtureImage(QStringLiteral("portrait-blurred.png")));
        QCOMPARE(verdictWords(blurred), QStringList{QStringLiteral("模糊")});
        QVERIFY(verdictWords(checkFixture(faceFixtureImage(QStringLiteral("portrait-good.png")))).isEmpty());
    }

    void storedPhotosOnSeveralThreads()
    {
        const auto bmp = [](const char *name) {
            return writeBmp(faceFixtureImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_RGB32), 32);
        };
        QImage wide(160, 120, QImage::Format_RGB32);
        wide.fill(Qt::gray);
        const QList<QByteArray> values{bmp("portrait-good.png"), bmp("portrait-dark.png"), QByteArray("no bitmap"),
                                       writeBmp(wide, 24), bmp("portrait-blurred.png")};
        StoredPhotoChecks checks(FaceDetector::debianCascadeFile(), PhotoThresholds(), 3);
        QVERIFY(checks.canDetect());
        QList<StoredPhotoResult> results;
        constexpr int kPhotos = 60; // more than the queue holds: add() waits for room
        for (int i = 0; i < kPhotos; ++i) {
            checks.add(1000 + i, values[i % values.size()]);
            results << checks.takeReady();
        }
        results << checks.finish();
        QCOMPARE(results.size(), kPhotos);
        for (int i = 0; i < kPhotos; ++i) {
            const StoredPhotoResult &result = results[i];
            QCOMPARE(result.tag, 1000 + i); // in the order given, whichever thread finished first
            switch (i % values.size()) {
            case 0: QVERIFY(result.verdict && result.verdict->passes()); break;
            case 1: QCOMPARE(result.verdict->issues, QList<PhotoIssue>{PhotoIssue::TooDark}); break;
            case 2: QVERIFY(!result.verdict); QCOMPARE(result.error, QStringLiteral("Bitmap image is not valid")); break;
            case 3: QCOMPARE(result.verdict->issues, QList<PhotoIssue>{PhotoIssue::WrongSize}); break;
            case 4: QCOMPARE(result.verdict->issues, QList<PhotoIssue>{PhotoIssue::Blurred}); break;
            }
        }
        QVERIFY(checks.finish().isEmpty());

        // Dropped half way (an interrupt): what waits is dropped, the threads end.
        StoredPhotoChecks dropped(FaceDetector::debianCascadeFile(), PhotoThresholds(), 2);
        for (int i = 0; i < 8; ++i)
            dropped.add(i, values[0]);

        // Without a cascade the face checks are left out, the others made.
        StoredPhotoChecks blind(m_home.filePath(QStringLiteral("none.xml")), PhotoThresholds(), 1);
        QVERIFY(!blind.canDetect());
        blind.add(1, bmp("portrait-small.png"));
        blind.add(2, bmp("portrait-dark.png"));
        const QList<StoredPhotoResult> seen = blind.finish();
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[0].verdict->passes());
        QCOMPARE(seen[1].verdict->issues, QList<PhotoIssue>{PhotoIssue::TooDark});
    }

    void thresholdsFromSettings()
    {
        QCOMPARE(readPhotoThresholds(), PhotoThresholds());
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
            settings.setValue(QStringLiteral("photos/faceHeightMin"), 40);
            settings.setValue(QStringLiteral("photos/greyMin"), QStringLiteral(" 20 "));
            settings.setValue(QStringLiteral("photos/laplacianVarianceMin"), 500);
        }
        PhotoThresholds expected;
        expected.faceHeightMinPercent = 40;
        expected.greyMin = 20;
        expected.laplacianVarianceMin = 500;
        QCOMPARE(readPhotoThresholds(), expected);
        // The dark portrait passes a lower grey bound; the blurred one fails a stricter sharpness one more.
        const QImage dark = faceFixtureImage(QStringLiteral("portrait-dark.png"));
        FaceDetector detector;
        QVERIFY(!checkPortrait(dark, detector.detect(dark), expected).issues.contains(PhotoIssue::TooDark));
    }

    void refusedThresholds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("no number") << "greyMin" << "dark" << "greyMin=dark is not a whole number from 0 to 255";
        QTest::newRow("a fraction") << "centreWithin" << "12.5" << "centreWithin=12.5";
        QTest::newRow("above its range") << "faceHeightMax" << "120" << "from 1 to 100";
        QTest::newRow("below its range") << "greyDeviationMin" << "-1" << "greyDeviationMin=-1";
        QTest::newRow("bounds crossed") << "faceHeightMin" << "80" << "faceHeightMin (80) is above faceHeightMax (75)";
        QTest::newRow("grey crossed") << "greyMax" << "60" << "greyMin (70) is above greyMax (60)";
    }

    void refusedThresholds()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, named);
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
            settings.setValue(QStringLiteral("photos/") + key, value);
        }
        try {
            readPhotoThresholds();
            QFAIL("the value was taken");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(named), qPrintable(error.message()));
            QVERIFY(error.message().contains(QStringLiteral("[photos] group of Tolvane.ini")));
        }
    }
};

QTEST_GUILESS_MAIN(TestPhotoChecks)
#include "test_photochecks.moc"
