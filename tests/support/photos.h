#pragma once

#include "photo/bmp.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <random>

namespace tolvane::test {

/// A photo of one colour, as the program stores photos: a 24-bit BMP, 120 × 160 unless @p size says otherwise.
inline QByteArray solidPhoto(QColor colour, QSize size = {120, 160})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return photo::writeBmp(image, 24);
}

/// A camera-like portrait: a smooth face-like picture (a lit background, an oval face, shoulders)
/// whose tones vary with @p random, plus Gaussian noise of σ = 4 grey levels in each channel, as
/// a webcam picture scaled down to 120 × 160 looks. Successive calls on one generator differ.
inline QImage cameraPhoto(std::mt19937 &random, QSize size = {120, 160})
{
    std::uniform_real_distribution<double> vary(-1.0, 1.0);
    const double backgroundTone = 170 + 30 * vary(random);
    const double skin[3] = {205 + 25 * vary(random), 160 + 25 * vary(random), 130 + 25 * vary(random)};
    const double shirt[3] = {90 + 60 * vary(random), 90 + 60 * vary(random), 90 + 60 * vary(random)};
    const double faceX = 0.5 + 0.05 * vary(random);
    const double light = 0.5 + 0.3 * vary(random); // where the light comes from, left to right
    std::normal_distribution<double> noise(0.0, 4.0);
    const auto smooth = [](double edge0, double edge1, double x) {
        const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = double(y) / size.height();
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width();
            // The face: an oval, lit from one side; the shoulders: a wide curve at the bottom.
            const double dx = (u - faceX) / 0.26;
            const double dy = (v - 0.42) / 0.30;
            const double face = 1 - smooth(0.85, 1.05, std::sqrt(dx * dx + dy * dy));
            const double shoulders = smooth(0.0, 0.06, v - (0.78 + 0.5 * (u - 0.5) * (u - 0.5)));
            const double shade = 0.85 + 0.25 * (1 - std::abs(u - light)) - 0.15 * dy * dy;
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                const double ground = backgroundTone * (0.9 + 0.2 * v) + 10 * (c - 1) * u;
                double value = ground * (1 - face) + skin[c] * shade * face;
                value = value * (1 - shoulders) + shirt[c] * (0.8 + 0.2 * u) * shoulders;
                channel[c] = std::clamp(int(std::lround(value + noise(random))), 0, 255);
            }
            line[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
    return image;
}

/// Peak signal-to-noise ratio of @p image against @p reference in dB, over the three channels;
/// infinity for equal pictures, 0 for pictures of different sizes.
inline double psnr(const QImage &image, const QImage &reference)
{
    if (image.size() != reference.size())
        return 0;
    double squares = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            const int d[3] = {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)};
            squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    if (squares == 0)
        return INFINITY;
    const double mean = squares / (3.0 * image.width() * image.height());
    return 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace tolvane::test
