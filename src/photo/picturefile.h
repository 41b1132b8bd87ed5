#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tolvane::photo {

/// Loads a picture file, read by its extension compared without regard to case: "bmp" as a
/// bitmap, "ico" as an icon, "wmf" as a metafile, "emf" as an enhanced metafile.
/// Throws tolvane::Error with the text the operator sees when the extension is unknown, the file
/// cannot be opened or its contents are not a picture of that kind.
QImage loadPicture(const QString &path);

/// Decodes the bytes of an icon file (its largest image); null image when not valid.
QImage decodeIcon(const QByteArray &bytes);
/// Renders a Windows metafile (placeable or not) at its natural size; null image when not valid.
QImage decodeMetafile(const QByteArray &bytes);
/// Renders an enhanced metafile at its natural size; null image when not valid.
QImage decodeEnhancedMetafile(const QByteArray &bytes);

/// Whether this build can render the two metafile kinds.
bool metafilesSupported();

} // namespace tolvane::photo
