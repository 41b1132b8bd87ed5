#include "photo/faceplacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvane::photo {

FramePlace framePlaceForFace(const QRect &face)
{
    const long x = std::lround(face.x() + face.width() / 2.0 - kPortraitWidth / 2.0);
    const long y = std::lround(face.y() + 0.4 * face.height() - 64.0);
    const long clampedX = std::clamp(x, 0L, long(kFrameMaxX));
    const long clampedY = std::clamp(y, 0L, long(kFrameMaxY));
    const bool atEdge = std::labs(x - clampedX) > kEdgeTolerance || std::labs(y - clampedY) > kEdgeTolerance;
    return {QPoint(int(clampedX), int(clampedY)), atEdge};
}

} // namespace tolvane::photo
