#pragma once

#include <QImage>
#include <QRect>

class QWidget;

namespace tolvane::widgets {

/// What @p window shows in @p rectInWindow (window coordinates), pixel for pixel:
/// its children in stacking order over its background, the crop frame's outline included.
/// Where the rectangle reaches past the window, the screen's pixels there are read;
/// where the screen gives none (the offscreen platform, or a system that refuses screen
/// reads) those pixels are black.
QImage grabFrameRect(QWidget *window, const QRect &rectInWindow);

/// The pixels under @p marker (the capture shape): grabFrameRect over its window at its place.
/// The marker may be hidden; only its geometry counts.
QImage grabUnder(const QWidget *marker);

} // namespace tolvane::widgets
