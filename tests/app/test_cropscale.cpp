// The stored portrait at the screen scales a desk meets (QT_SCALE_FACTOR 1, 1.25, 1.5, 2) in a
// real X server: for a frame inside the main window the clip.bmp bytes are those of scale 1.
// The scale is fixed when the application starts, so each scale runs in a child process of this
// program that shows the real main window, places the frame and writes what the store writes.

#include "app/application.h"
#include "app/mainwindow.h"
#include "photo/bmp.h"
#include "widgets/cropframe.h"
#include "widgets/framegrab.h"
#include "widgets/previewimage.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace tolvane;

namespace {

/// Frame places (window coordinates of its top-left corner) and what lies under them. Texts are
// left out: at a scale other than 1 Qt rasterises glyphs without hinting, for the window too.
struct Place
{
    const char *name;
    QPoint topLeft;
    int insideColumns; // columns of the frame inside the window
};

constexpr Place kPlaces[] = {
    {"preview-corner", {320, 8}, 120},                    // the camera picture, where the frame starts
    {"preview-edges-and-lines", {530, 96}, 120},          // the picture's corner, the lines around it, background
    {"left-lines", {304, 60}, 120},                       // the lines left of the picture and the background
    {"past-the-right-edge", {600, 60}, 55},               // beyond the window: the screen's pixels there
};

/// A camera picture with sharp edges and smooth tones, so that any resampling shows.
QImage cameraPicture()
{
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x ^ y) & 1) ? 250 : 10));
    }
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    for (int x = 0; x < picture.width(); x += 13)
        painter.drawLine(x, 0, x, picture.height() - 1);
    return picture;
}

/// The child: shows the main window at the scale its environment sets and writes, for every
/// place, the bytes the store writes to clip.bmp into @p folder.
int grabChild(int argc, char **argv, const QString &folder)
{
    app::Application application(argc, argv);
    app::MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    auto *preview = window.findChild<widgets::PreviewImage *>(QStringLiteral("Image1"));
    auto *frame = window.findChild<QWidget *>(QStringLiteral("Shape1"));
    auto *shape = window.findChild<QWidget *>(QStringLiteral("QRShape2"));
    if (!preview || !frame || !shape)
        return 4;
    preview->setPicture(cameraPicture());
    for (const Place &place : kPlaces) {
        frame->move(place.topLeft);
        shape->move(place.topLeft);
        QCoreApplication::processEvents();
        const QByteArray bytes = photo::writeBmp(widgets::grabUnder(shape), photo::displayBitsPerPixel());
        QFile file(QDir(folder).filePath(QString::fromLatin1(place.name) + QStringLiteral(".bmp")));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 5;
    }
    return 0;
}

} // namespace

class TestCropScale : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs in an X server (xvfb-run)");
        QVERIFY(grab(QStringLiteral("1")));
    }

    void sameBytesAsScaleOne_data()
    {
        QTest::addColumn<QString>("factor");
        for (const char *factor : {"1.25", "1.5", "2"})
            QTest::newRow(factor) << QString::fromLatin1(factor);
    }

    void sameBytesAsScaleOne()
    {
        QFETCH(QString, factor);
        QVERIFY(grab(factor));
        for (const Place &place : kPlaces) {
            const QString name = QString::fromLatin1(place.name) + QStringLiteral(".bmp");
            const QByteArray atOne = read(QStringLiteral("1"), name);
            const QByteArray scaled = read(factor, name);
            QVERIFY2(!atOne.isEmpty() && !scaled.isEmpty(), place.name);
            if (place.insideColumns == 120) {
                QVERIFY2(scaled == atOne, qPrintable(QStringLiteral("%1 at %2: %3 of %4 pixels differ")
                                                         .arg(QString::fromLatin1(place.name), factor)
                                                         .arg(differing(atOne, scaled, 120))
                                                         .arg(120 * 160)));
            } else {
                // Beyond the window the screen's pixels are taken as before; the part inside is exact.
                QCOMPARE(differing(atOne, scaled, place.insideColumns), 0);
                QCOMPARE(photo::readBmp(scaled).size(), QSize(120, 160));
            }
        }
    }

    void scaleOneKeepsTheOutline()
    {
        // At scale 1 the frame's outline is its border and the picture lies inside it, as before.
        const QImage pixels = photo::readBmp(read(QStringLiteral("1"), QStringLiteral("preview-corner.bmp")));
        QCOMPARE(pixels.size(), QSize(120, 160));
        const QImage picture = cameraPicture();
        for (int i = 0; i < 120; ++i) {
            QCOMPARE(qRgb(qRed(pixels.pixel(i, 0)), qGreen(pixels.pixel(i, 0)), qBlue(pixels.pixel(i, 0))), qRgb(0, 0, 0));
            QCOMPARE(pixels.pixel(i, 159) & 0xffffff, 0u);
        }
        for (int i = 0; i < 160; ++i) {
            QCOMPARE(pixels.pixel(0, i) & 0xffffff, 0u);
            QCOMPARE(pixels.pixel(119, i) & 0xffffff, 0u);
        }
        QCOMPARE(pixels.pixel(1, 1) & 0xffffff, picture.pixel(1, 1) & 0xffffff);
        QCOMPARE(pixels.pixel(118, 158) & 0xffffff, picture.pixel(118, 158) & 0xffffff);
    }

private:
    /// Runs the child at scale @p factor into a folder of its own.
    bool grab(const QString &factor)
    {
        const QString folder = m_dir.filePath(factor);
        QDir().mkpath(folder);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
        environment.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--grab"), folder});
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            qWarning("the child at scale %s did not finish", qPrintable(factor));
            return false;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            qWarning("the child at scale %s ended with %d", qPrintable(factor), child.exitCode());
            return false;
        }
        return true;
    }

    QByteArray read(const QString &factor, const QString &name) const
    {
        QFile file(QDir(m_dir.filePath(factor)).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// Pixels that differ between two BMPs in their first @p columns columns.
    static int differing(const QByteArray &a, const QByteArray &b, int columns)
    {
        const QImage ia = photo::readBmp(a);
        const QImage ib = photo::readBmp(b);
        if (ia.size() != ib.size())
            return ia.width() * ia.height();
        int count = 0;
        for (int y = 0; y < ia.height(); ++y) {
            for (int x = 0; x < columns; ++x)
                count += (ia.pixel(x, y) & 0xffffff) != (ib.pixel(x, y) & 0xffffff) ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir m_dir;
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--grab") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        int childArgc = 1;
        return grabChild(childArgc, argv, folder);
    }
    QCoreApplication application(argc, argv);
    TestCropScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_cropscale.moc"
