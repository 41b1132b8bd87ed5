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
/// Throws "Cannot create file <fileName>" before touching @p dataset when the file cannot be written;
/// the dataset's own errors pass through.
void storeCapture(const QImage &pixels, db::Dataset &dataset, const QString &fileName = QString::fromLatin1(kClipFileName));

/// A picture file chosen for the record's photo: Edit, then load the photo from @p path. Nothing is posted.
void loadRecordPhotoFromFile(db::Dataset &dataset, const QString &path);

} // namespace tolvane::photo
