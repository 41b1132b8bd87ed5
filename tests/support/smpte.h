#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <cstdlib>

namespace tolvane::test {

/// The colour bars across the top two thirds of GStreamer's SMPTE test pattern, left to right.
inline const QList<QRgb> &smpteBars()
{
    static const QList<QRgb> bars = {qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
                                     qRgb(255, 0, 255),   qRgb(255, 0, 0),   qRgb(0, 0, 255)};
    return bars;
}

/// Why @p frame does not show the SMPTE pattern's bars, each channel within @p tolerance;
/// empty when it does. A source in a YUV format passes through a colour conversion and may
/// be a few steps off.
inline QString smpteMismatch(const QImage &frame, int tolerance = 0)
{
    const auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
            && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    const int y = frame.height() / 4;
    const QList<QRgb> &bars = smpteBars();
    for (int bar = 0; bar < bars.size(); ++bar) {
        const int x = (2 * bar + 1) * frame.width() / 14;
        if (!near(frame.pixel(x, y), bars[bar]))
            return QStringLiteral("bar %1 at (%2,%3) is #%4").arg(bar).arg(x).arg(y).arg(frame.pixel(x, y), 8, 16);
    }
    return {};
}

} // namespace tolvane::test
