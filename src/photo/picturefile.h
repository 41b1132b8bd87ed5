#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tolvane::photo {

/// Loads a picture file, read by its extension compared without regard to case: "bmp" as a
/// bitmap, "ico" as an icon, "wmf" as a metafile, "emf" as an enhanced metafile. Metafiles
/// are decoded in a child process (decodeMetafileInChild). No picture larger than
/// pictureSizeAllowed() permits is decoded.
/// Throws tolvane::Error with the text the operator sees when the extension is unknown, the file
/// cannot be opened or its contents are not a picture of that kind.
QImage loadPicture(const QString &path);

/// Decodes the bytes of an icon file (its largest image); null image when not valid or when
/// any image it lists is larger than allowed.
QImage decodeIcon(const QByteArray &bytes);

} // namespace tolvane::photo
