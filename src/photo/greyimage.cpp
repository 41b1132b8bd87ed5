#include "photo/greyimage.h"

namespace tolvane::photo {

QImage greyImage(const QImage &picture)
{
    if (picture.format() == QImage::Format_Grayscale8)
        return picture;
    // Alpha is dropped first: a see-through pixel counts by its colour, as the screen shows it on opaque ground.
    const QImage opaque = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    return opaque.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace tolvane::photo
