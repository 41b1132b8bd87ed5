#pragma once

#include "photo/bmp.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace tolvane::test {

/// A photo of one colour, as the program stores photos: a 24-bit BMP, 120 × 160 unless @p size says otherwise.
inline QByteArray solidPhoto(QColor colour, QSize size = {120, 160})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return photo::writeBmp(image, 24);
}

} // namespace tolvane::test
