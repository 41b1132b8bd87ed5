// Face detection: its time a 320 x 240 picture against the bare grey conversion it starts with,
// and the live preview's frame rate with the desk's detection on and off, alternately, in one run.
//
//   cmake -B build-bench -DTOLVANE_BENCH=ON && cmake --build build-bench --target bench_face
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_face [runs] [seconds per rate]
//
// The pictures are the tests' face fixtures; the webcam is GStreamer playing one of them.

#include "faces.h"

#include "photo/facedetector.h"
#include "photo/greyimage.h"
#include "photo/photochecks.h"
#include "photo/videosource.h"
#include "photo/videostream.h"
#include "widgets/cropframe.h"
#include "widgets/faceframing.h"
#include "widgets/previewimage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tolvane;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Milliseconds of one call of @p work, the median of @p runs.
template <class Work>
double timeIt(int runs, Work work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

/// Frames a second that reach the preview from @p description over @p seconds, with the desk's
/// live detection on or off.
double frameRate(const QString &description, bool detection, int seconds)
{
    qputenv("TOLVANE_VIDEO_PIPELINE", description.toUtf8());
    QWidget window;
    window.resize(655, 488);
    auto *preview = new widgets::PreviewImage(&window);
    preview->setGeometry(320, 8, 320, 240);
    auto *frame = new widgets::CropFrame(&window);
    frame->move(320, 8);
    auto *shape = new widgets::CaptureShape(&window);
    shape->move(320, 8);
    auto *x = new QLabel(&window);
    auto *y = new QLabel(&window);
    auto *checks = new QLabel(&window);
    widgets::CropTracker tracker(frame, shape, x, y);
    photo::VideoStream stream;
    preview->follow(&stream);
    widgets::FaceFraming framing(preview, frame, shape, &tracker, checks, photo::PhotoThresholds());
    if (detection)
        framing.followLive(&stream);
    window.show();

    int frames = 0;
    int looks = 0;
    QObject::connect(&stream, &photo::VideoStream::frameArrived, [&frames] { ++frames; });
    QObject::connect(&framing, &widgets::FaceFraming::checked, [&looks] { ++looks; });
    stream.start(photo::testSourceKey());
    // The first second settles the pipeline and the detector's cascade.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    frames = 0;
    looks = 0;
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double rate = frames * 1000.0 / double(timer.elapsed());
    stream.stop();
    if (detection && looks == 0)
        std::fprintf(stderr, "bench_face: the live detection looked at no frame\n");
    return rate;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("TOLVANE_SOURCE_DIR", TOLVANE_SOURCE_DIR);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 15;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    photo::FaceDetector detector;
    if (!detector.isReady()) {
        std::fprintf(stderr, "bench_face: no cascade at %s\n", qPrintable(detector.cascadeFile()));
        return 1;
    }
    std::printf("detection a 320 x 240 picture (median of %d, ms) against the grey conversion alone\n", runs);
    std::printf("%-24s %8s %8s %8s\n", "picture", "detect", "grey", "ratio");
    std::vector<double> all;
    for (const auto &row : test::faceFixtureRows()) {
        const QImage picture = test::faceFixtureImage(row.file).convertToFormat(QImage::Format_RGB32);
        const double detect = timeIt(runs, [&] { detector.detect(picture); });
        const double grey = timeIt(runs, [&] { photo::greyImage(picture); });
        all.push_back(detect);
        std::printf("%-24s %8.2f %8.3f %8.0f\n", qPrintable(row.file), detect, grey, detect / grey);
    }
    std::printf("median over the pictures: %.2f ms (goal: at most 30 ms)\n\n", median(all));

    const QString file = test::faceFixture(QStringLiteral("astronaut-shifted.jpg"));
    const struct
    {
        const char *name;
        QString description;
    } sources[] = {
        {"webcam at 30 frames a second",
         QStringLiteral("filesrc location=%1 ! jpegdec ! imagefreeze is-live=true ! videoconvert ! "
                        "video/x-raw,width=320,height=240,framerate=30/1").arg(file)},
        {"as fast as it goes",
         QStringLiteral("filesrc location=%1 ! jpegdec ! imagefreeze ! videoconvert ! "
                        "video/x-raw,width=320,height=240,framerate=1000/1").arg(file)},
    };
    for (const auto &source : sources) {
        std::vector<double> on;
        std::vector<double> off;
        for (int i = 0; i < 5; ++i) {
            off.push_back(frameRate(source.description, false, seconds));
            on.push_back(frameRate(source.description, true, seconds));
        }
        const double a = median(off);
        const double b = median(on);
        std::printf("live preview, %s (medians of 5, %d s each): detection off %.1f fps, on %.1f fps, on/off %.3f\n",
                    source.name, seconds, a, b, b / a);
    }
    return 0;
}
