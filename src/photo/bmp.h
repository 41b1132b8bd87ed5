#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

namespace tolvane::photo {

/// Size of the BMP file header ("BM", file size, two reserved words, pixel offset).
inline constexpr int kBmpFileHeaderSize = 14;
/// Size of the BITMAPINFOHEADER that follows it.
inline constexpr int kBmpInfoHeaderSize = 40;

/// The text of every refusal of readBmp().
inline constexpr const char *kInvalidBitmap = "Bitmap image is not valid";

/// Bits per pixel of the display, as a BMP writer should store a screen copy:
/// 16 for 15/16-bit displays, 32 otherwise (a depth-24 visual keeps 32 bits per pixel).
int displayBitsPerPixel();

/// Writes @p image as a Windows BMP file: file header, BITMAPINFOHEADER, rows bottom-up,
/// each row padded to 4 bytes, no compression. @p bitsPerPixel is 16 (RGB 5-5-5), 24 or 32
/// (blue, green, red, 0). Resolution fields are 0 (none stated); no colour table.
/// Throws tolvane::Error "Invalid pixel format" for any other depth or a null image.
QByteArray writeBmp(const QImage &image, int bitsPerPixel = 32);

/// Decodes BMP bytes from any source. Understands the 12-byte core header and the
/// 40/52/56/108/124-byte info headers; 1, 4, 8 bits with a colour table, 16, 24, 32 bits;
/// BI_RGB, BI_RLE8 (8 bits), BI_RLE4 (4 bits) and (for 16/32 bits) BI_BITFIELDS; bottom-up
/// and top-down rows (compressed ones bottom-up only). Pictures larger than
/// pictureSizeAllowed() permits are refused before any buffer is made, and so are compressed
/// streams longer than any picture of their size needs, so a decode costs time by its pixels only.
/// Returns an opaque Format_RGB32 image (indexed input is expanded).
/// Throws tolvane::Error "Bitmap image is not valid" for anything else, truncated
/// or contradictory data included.
QImage readBmp(const QByteArray &bytes);

/// As readBmp(), but only every n-th pixel of every n-th row, n as large as leaves at least
/// @p least (both sides; an empty size reads every pixel): a thumbnail's picture at a cost that
/// follows the thumbnail, not the photo. The same bytes are refused as readBmp() refuses them.
QImage readBmpReduced(const QByteArray &bytes, QSize least);

/// As readBmp(), but only the pixels of @p part (cut to the picture; an empty part reads all), and
/// the whole picture's size in @p size when given: a ticket reads only what its box shows.
QImage readBmpPart(const QByteArray &bytes, const QRect &part, QSize *size = nullptr);

/// The size the headers of the bitmap @p bytes give; throws as readBmp() does for bad headers.
QSize bmpSize(const QByteArray &bytes);

/// The most bytes a bitmap file whose first bytes are @p head can use: its headers, colour table
/// and pixels, a compressed stream at its longest valid length. -1 when @p head does not start a
/// valid bitmap (head: the file's first 64 KiB, or all of a shorter file). A reader needs no more.
qint64 bmpFileLengthBound(const QByteArray &head);

/// The photo value with its optional 8-byte prefix removed: the prefix is a 16-bit count
/// equal to 1, a 16-bit type equal to 0x0100 and a 32-bit length equal to the number of
/// bytes after it, all little-endian. Anything else comes back unchanged.
QByteArray stripPhotoPrefix(const QByteArray &value);

} // namespace tolvane::photo
