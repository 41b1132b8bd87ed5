#pragma once

#include <QPoint>
#include <QRect>

namespace tolvane::photo {

/// Size of the crop frame and of the portrait it stores.
inline constexpr int kPortraitWidth = 120;
inline constexpr int kPortraitHeight = 160;
/// The frame's reach over the preview: X from 0 to 200 keeps it inside the preview's width, Y from
/// 0 to 79 keeps it shown (a move to Y 80 or below hides it).
inline constexpr int kFrameMaxX = 200;
inline constexpr int kFrameMaxY = 79;
/// A clamp of more than this many pixels means the face lies at the edge of the frame's reach.
inline constexpr int kEdgeTolerance = 4;

/// @brief Where the crop frame goes for one face: its top-left corner in preview coordinates.
struct FramePlace
{
    QPoint topLeft;
    bool atEdge = false; ///< the rule's place was clamped by more than kEdgeTolerance on a side

    bool operator==(const FramePlace &) const = default;
};

/// The frame's place for the detector's box @p face (preview coordinates): X = x + w/2 − 60 and
/// Y = y + 0.4·h − 64, rounded half away from zero, then clamped to 0…200 and 0…79.
/// The eyes then sit about two fifths down the frame, as passport photos have them.
FramePlace framePlaceForFace(const QRect &face);

} // namespace tolvane::photo
