#include "photo/greyimage.h"

namespace tolvane::photo {

QImage greyImage(const QImage &picture)
{
    if (picture.format() == QImage::Format_Grayscale8)
        return picture;
    // Every format through RGB32 first: Qt's grey conversions round differently from each format,
    // and a picture must give the same faces however it was stored. Alpha goes too, as on the screen.
    return picture.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Grayscale8);
}

} // namespace tolvane::photo
