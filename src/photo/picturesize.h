#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

namespace tolvane::photo {

/// The largest side of any picture the program decodes.
inline constexpr qint64 kMaxPictureSide = 8192;
/// The most pixels of any picture the program decodes (16 Mi: 4,096 × 4,096).
inline constexpr qint64 kMaxPicturePixels = qint64(16) << 20;

/// Whether a picture of @p width × @p height, as a header states it, may be decoded:
/// both sides positive, neither over kMaxPictureSide, at most kMaxPicturePixels in all.
/// Takes 64-bit values so that any 32-bit header field can be passed without overflow.
bool pictureSizeAllowed(qint64 width, qint64 height);

/// The natural size in pixels at 96 per inch of the enhanced metafile @p bytes, from its
/// EMR_HEADER: the frame (0.01 mm) when it has an area, else the device bounds (inclusive).
/// Empty when the header is missing or not an EMF header, or the size is not allowed.
QSize enhancedMetafileSize(const QByteArray &bytes);

/// The size that the placeable header of the Windows metafile @p bytes states (its
/// bounding box in units of its own per-inch count), at 96 per inch. A valid QSize
/// of 0 × 0 when there is no placeable header (the size is known only once the records are
/// scanned); an empty, invalid QSize when the header is there but its size is not allowed.
QSize placeableMetafileSize(const QByteArray &bytes);

/// Whether every image that the icon file @p bytes lists may be decoded: each entry's own
/// header (a bitmap info header, or a PNG's IHDR) is read where the directory points.
/// False for a directory that is cut short or points outside the file.
bool iconSizesAllowed(const QByteArray &bytes);

} // namespace tolvane::photo
