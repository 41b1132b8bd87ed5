#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <optional>

namespace tolvane::report {

struct PdfImage;

/// How photos go into a PDF: as a quality-90 JPEG (small files), or as their exact pixels.
enum class PhotoFormat {
    Jpeg,
    Lossless,
};

/// The format named @p name ("jpeg" or "lossless"), or nothing for another name.
std::optional<PhotoFormat> parsePhotoFormat(QStringView name);
/// The name of @p format, as the command line and the settings spell it.
QString photoFormatName(PhotoFormat format);

/// JPEG's quality for photos: small files, and an error a reader cannot see.
inline constexpr int kJpegQuality = 90;

/// @p image as a baseline JPEG stream of 8-bit RGB at @p quality (1 to 100), transparent pixels
/// laid on white. Throws Error when the encoder fails.
QByteArray encodeJpeg(const QImage &image, int quality = kJpegQuality);

/// The samples of a PDF page's image: a one-bit symbol always as a lossless stencil, a photo as
/// @p format asks (a JPEG stream, or Flate at zlib's @p level).
PdfImage encodePdfPhoto(const QImage &image, PhotoFormat format, int level);

} // namespace tolvane::report
