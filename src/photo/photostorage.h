#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

namespace tolvane::db {
class Dataset;
}

namespace tolvane::photo {

/// The file a capture is written to, relative to the current directory.
inline constexpr const char *kClipFileName = "clip.bmp";

/// What @p window shows in @p rectInWindow (window coordinates), pixel for pixel:
/// its children in stacking order over its background, the crop frame's outline included.
/// Where the rectangle reaches past the window, the screen's pixels there are read;
/// where the screen gives none (the offscreen platform, or a system that refuses screen
/// reads) those pixels are black.
QImage grabFrameRect(QWidget *window, const QRect &rectInWindow);

/// The pixels under @p marker (the capture shape): grabFrameRect over its window at its place.
/// The marker may be hidden; only its geometry counts.
QImage grabUnder(const QWidget *marker);

/// Stores a capture (`Shape1MouseUp`, steps 5–9): writes @p pixels as a BMP at the display's
/// depth to @p fileName in the current directory, then Edit, load the photo from that file, Post.
/// Throws "Cannot create file <fileName>" before touching @p dataset when the file cannot be written;
/// the dataset's own errors pass through.
void storeCapture(const QImage &pixels, db::Dataset &dataset, const QString &fileName = QString::fromLatin1(kClipFileName));

/// `DBImage1Click` once a file was chosen: Edit, then load the photo from @p path. Nothing is posted.
void loadRecordPhotoFromFile(db::Dataset &dataset, const QString &path);

} // namespace tolvane::photo
