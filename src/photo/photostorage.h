#pragma once

#include <QImage>
#include <QString>

namespace tolvane::db {
class Dataset;
}

namespace tolvane::photo {

/// The file a capture is written to, relative to the current directory.
inline constexpr const char *kClipFileName = "clip.bmp";

/// Stores a capture (the crop frame released): writes @p pixels as a BMP at the display's
/// depth to @p fileName in the current directory, then Edit, set the photo to the written bytes, Post.
/// The file is written afresh (0600) beside the old one and renamed over it, so that a planted
/// link is never followed and a failed write leaves the old file as it was. Throws "Cannot create
/// file <fileName>" when the new file cannot be made, "Cannot write <fileName>: <reason>" when its
/// write or rename fails, both before touching @p dataset; the dataset's own errors pass through.
void storeCapture(const QImage &pixels, db::Dataset &dataset, const QString &fileName = QString::fromLatin1(kClipFileName));

/// For the window, at start-up: when the working directory cannot be written (a launch from the
/// desktop menu starts in "/"), changes into the user's private data folder ($XDG_DATA_HOME/Tolvane,
/// made 0700) so that captures can be stored. Returns the folder changed into; empty when the
/// working directory can be written, or when the folder cannot be made or entered.
QString enterWritableCaptureFolder();

/// A picture file chosen for the record's photo: Edit, then load the photo from @p path. Nothing is posted.
void loadRecordPhotoFromFile(db::Dataset &dataset, const QString &path);

} // namespace tolvane::photo
