#include "db/connection.h"
#include "db/dataset.h"
#include "core/error.h"
#include "photo/bmp.h"
#include "widgets/cropframe.h"
#include "photo/photostorage.h"
#include "widgets/framegrab.h"
#include "widgets/previewimage.h"
#include "photoarea.h"
#include "scratchmount.h"
#include "servertest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::photo;
using namespace tolvane::widgets;
using tolvane::db::Dataset;

namespace {

int modeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray fileBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The seed shifts red and green, so pictures with different seeds differ at the same position.
// With seed 17, pixel (101, 51) has red 118, green 170 and blue 86.
QImage pattern(int w, int h, int seed = 0)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x + seed) & 0xff, (y * 3 + seed) & 0xff, (x ^ y) & 0xff));
    return image;
}

/// The photo column of every row, in key order.
QList<QByteArray> storedPhotos(const TestDatabase &tdb)
{
    QList<QByteArray> out;
    QSqlQuery query(tdb.admin());
    // The fixed order lets the list be compared as a whole. If the query fails, the list stays
    // empty.
    query.exec(QStringLiteral("SELECT Photo FROM EnrollData ORDER BY Id"));
    while (query.next())
        out << query.value(0).toByteArray();
    return out;
}

/// storeCapture on a closed dataset: the dataset's refusal means the file was written.
QString storeClosed(const QImage &pixels)
{
    db::Connection connection;
    Dataset dataset(&connection);
    return errorOf([&] { storeCapture(pixels, dataset); });
}
constexpr auto kWritten = "ADOQuery1: Cannot perform this operation on a closed dataset";

} // namespace

/// @brief The capture: what the frame's rectangle shows, "clip.bmp", and the record's photo.
class TestPhotoStorage : public ServerTest
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // These three are filled in by the helpers in init. cleanup resets only the window, so nothing
    // here deletes them separately.
    PreviewImage *m_preview = nullptr;
    CropFrame *m_frame = nullptr;
    CaptureShape *m_shape = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;

    // Taken from the palette, so the expected colour follows the style in use.
    QRgb background() const { return m_window->palette().color(QPalette::Window).rgb(); }

    /// Moves the frame and the capture shape as the tracking does.
    void place(int x, int y)
    {
        // (320, 8) is the preview's corner within the window, so x and y count in preview pixels:
        // place(100, 50) puts both at (420, 58).
        m_frame->move(320 + x, 8 + y);
        m_shape->move(320 + x, 8 + y);
    }

    // Checks the black line one pixel wide around the 120 × 160 capture. A failed QCOMPARE returns
    // only from this helper: the test counts as failed, but its caller goes on.
    static void verifyOutline(const QImage &pixels)
    {
        for (int x = 0; x < 120; ++x) {
            QCOMPARE(pixels.pixel(x, 0), qRgb(0, 0, 0));
            QCOMPARE(pixels.pixel(x, 159), qRgb(0, 0, 0));
        }
        for (int y = 0; y < 160; ++y) {
            QCOMPARE(pixels.pixel(0, y), qRgb(0, 0, 0));
            QCOMPARE(pixels.pixel(119, y), qRgb(0, 0, 0));
        }
    }

private Q_SLOTS:
    void initTestCase() { m_previousDir = QDir::currentPath(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // storeCapture writes to a relative path, so this keeps "clip.bmp" inside the temporary
        // directory.
        QVERIFY(QDir::setCurrent(m_dir->path()));

        m_window = tolvane::test::previewWindow(m_preview);
        tolvane::test::addCropFrame(m_window.get(), m_frame, m_shape);
        m_window->show();
        // The captures read what the window shows, so it has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Runs after failed and skipped tests too. The current directory is restored before the
    // temporary one is removed, and the permissions are given back first because unwritableFile
    // may have taken away the write right that removal needs.
    void cleanup()
    {
        m_window.reset();
        QDir::setCurrent(m_previousDir);
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_dir.reset();
    }

    // With the frame still at its starting place, capture and camera picture share the same
    // coordinates, so each pixel must match without scaling. The loops leave out the outer ring,
    // which the outline covers.
    void captureBeforeAnyMoveTakesPreviewCorner()
    {
        TOLVANE_WITHOUT_SERVER();
        const QImage camera = pattern(640, 480);
        m_preview->setPicture(camera);
        const QImage pixels = grabUnder(m_shape);
        QCOMPARE(pixels.size(), QSize(120, 160));
        verifyOutline(pixels);
        for (int y = 1; y < 159; ++y)
            for (int x = 1; x < 119; ++x)
                QCOMPARE(pixels.pixel(x, y), camera.pixel(x, y));
    }

    void captureWithEmptyPreviewTakesBackground()
    {
        TOLVANE_WITHOUT_SERVER();
        // The rectangle is the frame's starting place, spelled out here instead of being taken
        // from the shape.
        const QImage pixels = grabFrameRect(m_window.get(), QRect(320, 8, 120, 160));
        verifyOutline(pixels);
        for (int y = 1; y < 159; ++y)
            for (int x = 1; x < 119; ++x)
                QCOMPARE(pixels.pixel(x, y), background());
    }

    void captureInsideThePreview()
    {
        TOLVANE_WITHOUT_SERVER();
        const QImage camera = pattern(320, 240, 17);
        m_preview->setPicture(camera);
        place(100, 50);
        const QImage pixels = grabUnder(m_shape);
        verifyOutline(pixels);
        // The frame's offset (100, 50) plus (1, 1) gives camera pixel (101, 51); in the same way
        // (118, 158) gives (218, 208). These are the first and last pixels inside the outline.
        QCOMPARE(pixels.pixel(1, 1), camera.pixel(101, 51));
        QCOMPARE(pixels.pixel(118, 158), camera.pixel(218, 208));
    }

    void captureReachingPastTheWindow()
    {
        TOLVANE_WITHOUT_SERVER();
        m_preview->setPicture(pattern(320, 240));
        place(319, 0); // frame at (639, 8): 16 columns inside the window, the rest beyond it
        const QImage pixels = grabUnder(m_shape);
        // The capture keeps its full size even where the window ends.
        QCOMPARE(pixels.size(), QSize(120, 160));
        // Column 0 lies at window x 639. Column 15 is therefore x 654, the last one inside, and
        // column 16 is the first beyond the edge.
        QCOMPARE(pixels.pixel(0, 50), qRgb(0, 0, 0));      // the frame's left edge
        QCOMPARE(pixels.pixel(5, 50), background());       // the window right of the preview
        QCOMPARE(pixels.pixel(15, 50), background());
        // Beyond the window the offscreen platform has no screen to read: black.
        QCOMPARE(pixels.pixel(16, 50), qRgb(0, 0, 0));
        QCOMPARE(pixels.pixel(80, 100), qRgb(0, 0, 0));
    }

    // Fixes the order within storeCapture: the file is written first, so it is there and complete
    // although the dataset then refuses.
    void closedDatasetFailsAfterWritingTheFile()
    {
        TOLVANE_WITHOUT_SERVER();
        db::Connection connection;
        Dataset dataset(&connection);
        const QImage pixels = pattern(120, 160);
        QCOMPARE(errorOf([&] { storeCapture(pixels, dataset); }),
                 QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset"));
        QCOMPARE(dataset.state(), Dataset::State::Inactive);

        const QByteArray file = fileBytes(QStringLiteral("clip.bmp"));
        // 54 bytes of headers plus 120 × 160 × 4 = 76,800 bytes of pixels.
        QCOMPARE(file.size(), 76854); // the offscreen display has 32 bits per pixel
        QCOMPARE(file, writeBmp(pixels, 32));
        QCOMPARE(file.left(2), QByteArray("BM"));
        // In a BMP file the total size stands at offset 2, the width at 18 and the height at 22,
        // all little-endian.
        QCOMPARE(qFromLittleEndian<quint32>(file.constData() + 2), 76854u);
        QCOMPARE(qFromLittleEndian<qint32>(file.constData() + 18), 120);
        QCOMPARE(qFromLittleEndian<qint32>(file.constData() + 22), 160);
        QCOMPARE(readBmp(file), pixels);
    }

    void unwritableFile_data()
    {
        QTest::addColumn<bool>("readOnlyDirectory");
        QTest::newRow("clip.bmp is a directory") << false;
        QTest::newRow("read-only current directory") << true;
    }
    void unwritableFile()
    {
        TOLVANE_WITHOUT_SERVER();
        QFETCH(bool, readOnlyDirectory);
        if (readOnlyDirectory) {
            // Without the write right on the directory no new file can be created in it.
            QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner);
            QFile probe(QStringLiteral("probe"));
            // Root can write regardless of the permissions, and then the expected error would not
            // come; the probe file finds that out.
            if (probe.open(QIODevice::WriteOnly))
                QSKIP("directory permissions do not bind this user (root)");
        } else {
            // A directory of that name blocks the file for every user, root included.
            QVERIFY(QDir().mkdir(QStringLiteral("clip.bmp")));
        }
        db::Connection connection;
        Dataset dataset(&connection);
        QCOMPARE(errorOf([&] { storeCapture(pattern(120, 160), dataset); }),
                 QStringLiteral("Cannot create file clip.bmp"));
        QCOMPARE(dataset.state(), Dataset::State::Inactive); // Edit was never tried
    }

    void plantedLinkIsNotFollowed()
    {
        TOLVANE_WITHOUT_SERVER();
        QFile victim(QStringLiteral("victim.txt"));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep me");
        victim.close();
        QVERIFY(QFile::link(QStringLiteral("victim.txt"), QStringLiteral("clip.bmp")));

        const QImage pixels = pattern(120, 160, 5);
        QCOMPARE(storeClosed(pixels), QLatin1String(kWritten));
        QCOMPARE(fileBytes(QStringLiteral("victim.txt")), QByteArray("keep me"));
        const QFileInfo clip(QStringLiteral("clip.bmp"));
        QVERIFY(!clip.isSymLink());
        QCOMPARE(readBmp(fileBytes(QStringLiteral("clip.bmp"))), pixels);
        QCOMPARE(modeOf(QStringLiteral("clip.bmp")), 0600);
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2); // nothing left over
    }

    void anotherUsersFileIsReplacedNotWritten()
    {
        TOLVANE_WITHOUT_SERVER();
        QFile old(QStringLiteral("clip.bmp"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("another user's file");
        old.close();
        QVERIFY(::chmod("clip.bmp", 0666) == 0);
        if (::geteuid() == 0)
            QVERIFY(::chown("clip.bmp", 65534, 65534) == 0); // nobody's
        QVERIFY(::link("clip.bmp", "same-file") == 0); // the old file under a second name

        QCOMPARE(storeClosed(pattern(120, 160)), QLatin1String(kWritten));
        QCOMPARE(fileBytes(QStringLiteral("same-file")), QByteArray("another user's file"));
        QCOMPARE(modeOf(QStringLiteral("clip.bmp")), 0600);
        QCOMPARE(QFileInfo(QStringLiteral("clip.bmp")).ownerId(), ::geteuid());
    }

    void readOnlyFolderKeepsTheOldClip()
    {
        TOLVANE_WITHOUT_SERVER();
        ScratchMount mount(m_dir->filePath(QStringLiteral("ro")), 256);
        if (!mount.isMounted())
            QSKIP("needs root to mount a read-only folder");
        QVERIFY(QDir::setCurrent(m_dir->filePath(QStringLiteral("ro"))));
        QCOMPARE(storeClosed(pattern(120, 160, 1)), QLatin1String(kWritten));
        const QByteArray before = fileBytes(QStringLiteral("clip.bmp"));
        QVERIFY(mount.makeReadOnly());

        db::Connection connection;
        Dataset dataset(&connection);
        QCOMPARE(errorOf([&] { storeCapture(pattern(120, 160, 2), dataset); }), QStringLiteral("Cannot create file clip.bmp"));
        QCOMPARE(dataset.state(), Dataset::State::Inactive);
        QCOMPARE(fileBytes(QStringLiteral("clip.bmp")), before);
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void fullDiskKeepsTheOldClip()
    {
        TOLVANE_WITHOUT_SERVER();
        ScratchMount mount(m_dir->filePath(QStringLiteral("small")), 160);
        if (!mount.isMounted())
            QSKIP("needs root to mount a small file system");
        QVERIFY(QDir::setCurrent(m_dir->filePath(QStringLiteral("small"))));
        QCOMPARE(storeClosed(pattern(120, 160, 1)), QLatin1String(kWritten));
        const QByteArray before = fileBytes(QStringLiteral("clip.bmp"));
        fillDisk(QDir::currentPath());

        db::Connection connection;
        Dataset dataset(&connection);
        QCOMPARE(errorOf([&] { storeCapture(pattern(120, 160, 2), dataset); }),
                 QStringLiteral("Cannot write clip.bmp: No space left on device"));
        QCOMPARE(dataset.state(), Dataset::State::Inactive);
        QCOMPARE(fileBytes(QStringLiteral("clip.bmp")), before);
        QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QStringLiteral("clip.bmp"), QStringLiteral("filler")}));
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void menuLaunchMovesIntoThePrivateFolder()
    {
        TOLVANE_WITHOUT_SERVER();
        const QString data = m_dir->filePath(QStringLiteral("data"));
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
        QCOMPARE(enterWritableCaptureFolder(), QString()); // a writable folder is kept
        QCOMPARE(QDir::currentPath(), m_dir->path());

        const QString root = m_dir->filePath(QStringLiteral("root"));
        ScratchMount mount(root, 64, true);
        if (!mount.isMounted()) {
            QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner);
            if (::access(QFile::encodeName(root).constData(), W_OK) == 0)
                QSKIP("no read-only folder can be made here");
        }
        QVERIFY(QDir::setCurrent(root));
        QCOMPARE(enterWritableCaptureFolder(), data + QStringLiteral("/Tolvane"));
        QCOMPARE(QDir::currentPath(), data + QStringLiteral("/Tolvane"));
        QCOMPARE(modeOf(data + QStringLiteral("/Tolvane")), 0700);
        QCOMPARE(storeClosed(pattern(120, 160)), QLatin1String(kWritten));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Tolvane/clip.bmp")));
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The insert is still open when the capture comes. storeCapture posts it, so the fields typed
    // before and the photo arrive in one new row.
    void captureIntoInsertedRecord()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        Desk desk(tdb);
        desk.dataset.insert();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("张三"));
        desk.dataset.setFieldValue(u"College", QStringLiteral("外语学院"));
        m_preview->setPicture(pattern(640, 480));

        storeCapture(grabUnder(m_shape), desk.dataset);

        QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
        const QByteArray clip = fileBytes(QStringLiteral("clip.bmp"));
        // The record holds the very bytes of the file, not a second encoding.
        QCOMPARE(desk.dataset.photo(), clip);
        QSqlQuery query(tdb.admin());
        QVERIFY(query.exec(QStringLiteral("SELECT Name, College, Photo FROM EnrollData")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("张三"));
        QCOMPARE(query.value(1).toString(), QStringLiteral("外语学院"));
        QCOMPARE(query.value(2).toByteArray(), clip);
        QVERIFY(!query.next());
    }

    // Nobody calls insert here: storeCapture itself has to start a record when there is none to
    // edit. The preview has no picture, so the photo shows the background.
    void captureWithEmptyResultSetAddsRecord()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        Desk desk(tdb);
        QVERIFY(desk.dataset.isEmpty());
        storeCapture(grabUnder(m_shape), desk.dataset);

        QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
        QCOMPARE(tdb.rowCount(), 1);
        QSqlQuery query(tdb.admin());
        QVERIFY(query.exec(QStringLiteral("SELECT Name, IDCard, Photo FROM EnrollData")));
        QVERIFY(query.next());
        // The fields nobody set are stored as NULL, not as empty text.
        QVERIFY(query.isNull(0));
        QVERIFY(query.isNull(1));
        QCOMPARE(query.value(2).toByteArray(), fileBytes(QStringLiteral("clip.bmp")));
    }

    void secondCaptureReplacesFirst()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("李四")}});
        Desk desk(tdb);

        m_preview->setPicture(pattern(320, 240, 1));
        storeCapture(grabUnder(m_shape), desk.dataset);
        const QByteArray first = fileBytes(QStringLiteral("clip.bmp"));

        m_preview->setPicture(pattern(320, 240, 99));
        storeCapture(grabUnder(m_shape), desk.dataset);
        const QByteArray second = fileBytes(QStringLiteral("clip.bmp"));

        // Guards the checks below: if both captures were alike, they could not tell a replaced
        // photo from the old one.
        QVERIFY(first != second);
        QCOMPARE(desk.dataset.photo(), second);
        // One entry in the list means that the second capture changed the existing row and added
        // none.
        QCOMPARE(storedPhotos(tdb), QList<QByteArray>{second});
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("李四"));
    }

    // Unlike storeCapture, loading a file does not post: the dataset stays in Insert, and the name
    // typed before is still there.
    void loadPhotoIntoInsertedRecord()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("王五")}});
        Desk desk(tdb);
        desk.dataset.insert();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("赵六"));

        QByteArray bytes = writeBmp(pattern(400, 300), 24);
        // These bytes are not part of the picture. Decoding and writing it again would lose them,
        // so finding them in the record proves that the file is taken over byte for byte.
        bytes += "trailing bytes are kept";
        const QString path = m_dir->filePath(QStringLiteral("chosen.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Puts the bytes on disk before the file is read back by its path.
        file.close();

        loadRecordPhotoFromFile(desk.dataset, path);

        QCOMPARE(desk.dataset.state(), Dataset::State::Insert);
        QCOMPARE(desk.dataset.photo(), bytes);
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("赵六"));
        QCOMPARE(tdb.rowCount(), 1); // nothing posted
    }

    void loadPhotoFromMissingFile()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("王五")}});
        Desk desk(tdb);
        const QString path = m_dir->filePath(QStringLiteral("gone.bmp"));
        QCOMPARE(errorOf([&] { loadRecordPhotoFromFile(desk.dataset, path); }),
                 QStringLiteral("Cannot open file %1").arg(path));
        // The record was switched to Edit before the file was opened, and it stays so after the
        // error, with the photo unchanged.
        QCOMPARE(desk.dataset.state(), Dataset::State::Edit);
        QVERIFY(desk.dataset.isPhotoNull());
    }

    void loadPhotoBeforeConnect()
    {
        TOLVANE_WITHOUT_SERVER();
        db::Connection connection;
        Dataset dataset(&connection);
        // "any.bmp" does not exist either, yet the dataset's error is the one reported: its state
        // is checked before the file, the reverse of storeCapture's order.
        QCOMPARE(errorOf([&] { loadRecordPhotoFromFile(dataset, QStringLiteral("any.bmp")); }),
                 QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset"));
    }
};

// The preview window needs an application object with widgets.
QTEST_MAIN(TestPhotoStorage)
#include "test_photostorage.moc"
