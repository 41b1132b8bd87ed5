#include "photo/picturefile.h"

#include "core/error.h"
#include "photo/bmp.h"
#include "photo/metafilechild.h"
#include "photo/metafiledecoder.h"
#include "photo/picturesize.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace tolvane::photo {

namespace {

/// No picture file worth reading is larger: the biggest allowed bitmap (32 bits per pixel)
/// is 64 MiB. A larger file is refused before it is read into memory.
constexpr qint64 kMaxFileSize = qint64(128) << 20;
/// An icon or metafile holds far less: a portrait's picture in a few megabytes at most.
constexpr qint64 kMaxOtherFileSize = qint64(16) << 20;
/// Enough of a bitmap file for its headers and colour table.
constexpr qint64 kBitmapHead = qint64(64) << 10;

} // namespace

QImage decodeIcon(const QByteArray &bytes)
{
    // Each image's own header is checked before the reader makes a buffer for it.
    if (!iconSizesAllowed(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ICO");
    QImage best;
    // An icon file holds several sizes; the largest is the picture.
    for (int i = 0, n = std::max(1, reader.imageCount()); i < n; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.isNull() || !pictureSizeAllowed(image.width(), image.height()))
            continue;
        if (best.isNull() || qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = image;
    }
    return best;
}

QImage loadPicture(const QString &path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix();
    const QString kind = extension.toLower();
    if (kind != QLatin1String("bmp") && kind != QLatin1String("ico") && kind != QLatin1String("wmf")
        && kind != QLatin1String("emf"))
        throw Error(QStringLiteral("Unknown picture file extension (.%1)").arg(extension));

    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    const bool metafile = kind == QLatin1String("wmf") || kind == QLatin1String("emf");
    if (metafile && !metafilesSupported())
        throw Error(QStringLiteral("Metafiles cannot be read by this build of the program"));
    const QString invalid = kind == QLatin1String("bmp") ? QString::fromLatin1(kInvalidBitmap)
        : kind == QLatin1String("ico")                   ? QStringLiteral("Icon image is not valid")
                                                         : QStringLiteral("Metafile is not valid");
    const bool bitmap = kind == QLatin1String("bmp");
    if (file.size() > (bitmap ? kMaxFileSize : kMaxOtherFileSize))
        throw Error(invalid);
    QByteArray bytes = file.read(bitmap ? kBitmapHead : kMaxOtherFileSize);
    if (bitmap) {
        // Only as much as the headers say the pixels can take: bytes past that are never read.
        const qint64 bound = bmpFileLengthBound(bytes);
        if (bound < 0)
            throw Error(invalid);
        if (bound > bytes.size())
            bytes += file.read(std::min(bound, kMaxFileSize) - bytes.size());
    }
    file.close();

    QImage image;
    if (bitmap)
        image = readBmp(bytes); // refuses what is not a bitmap with the operator's text
    else if (kind == QLatin1String("ico"))
        image = decodeIcon(bytes);
    else {
        const MetafileKind metafileKind = kind == QLatin1String("wmf") ? MetafileKind::Windows : MetafileKind::Enhanced;
        // A header that asks for too much is refused without starting a child.
        const bool headerAllowed = metafileKind == MetafileKind::Windows ? placeableMetafileSize(bytes).isValid()
                                                                         : !enhancedMetafileSize(bytes).isEmpty();
        if (headerAllowed)
            image = decodeMetafileInChild(bytes, metafileKind);
    }
    if (image.isNull())
        throw Error(invalid);
    return image;
}

} // namespace tolvane::photo
