#pragma once

#include <QImage>

namespace tolvane::photo {

/// @p picture as 8-bit grey (Qt's luminance weights), the form the detector and the checks measure.
QImage greyImage(const QImage &picture);

} // namespace tolvane::photo
