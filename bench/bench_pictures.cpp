// One picture file loaded as the window loads a chosen file, to time a picture bomb as a whole
// process from outside (bench/alternate.py gives the time and the peak memory):
//
//   cmake -B build-bench -DTOLVANE_BENCH=ON && cmake --build build-bench --target bench_pictures
//   bash bench/picture_bombs.sh build-bench/bench/bench_pictures build-bench/src/app/tolvane
//
// Prints the picture's size, or the refusal; exits 0 either way.

#include "core/error.h"
#include "photo/picturefile.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_pictures FILE\n");
        return 2;
    }
    try {
        const QImage image = tolvane::photo::loadPicture(QString::fromLocal8Bit(argv[1]));
        std::printf("%d x %d\n", image.width(), image.height());
    } catch (const tolvane::Error &error) {
        std::printf("refused: %s\n", error.what());
    }
    return 0;
}
