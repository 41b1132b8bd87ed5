#include "photoformat.h"

#include "core/error.h"
#include "pdfdocument.h"

#include <turbojpeg.h>

#include <memory>

namespace tolvane::report {

std::optional<PhotoFormat> parsePhotoFormat(QStringView name)
{
    if (name == u"jpeg")
        return PhotoFormat::Jpeg;
    if (name == u"lossless")
        return PhotoFormat::Lossless;
    return std::nullopt;
}

QString photoFormatName(PhotoFormat format)
{
    return format == PhotoFormat::Jpeg ? QStringLiteral("jpeg") : QStringLiteral("lossless");
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // A decoded photo (32 bits a pixel, no alpha) goes to the encoder as it lies in memory, which
    // reads the same colours from it as from a copy in RGB order; anything else is made opaque RGB first.
    const bool asIs = image.format() == QImage::Format_RGB32 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    const QImage rgb = asIs ? image : opaqueRgb(image);
    const std::unique_ptr<void, decltype(&tjDestroy)> encoder(tjInitCompress(), tjDestroy);
    if (!encoder || rgb.isNull())
        throw Error(QStringLiteral("Could not encode a photo as JPEG"));
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    // 4:2:0 chroma, as cameras and most encoders write it; baseline, as every PDF reader decodes it.
    const int status = tjCompress2(encoder.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                                   asIs ? TJPF_BGRX : TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, tjFree);
    if (status != 0 || !jpeg)
        throw Error(QStringLiteral("Could not encode a photo as JPEG: %1")
                        .arg(QString::fromLocal8Bit(tjGetErrorStr2(encoder.get()))));
    return QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(size));
}

PdfImage encodePdfPhoto(const QImage &image, PhotoFormat format, int level)
{
    if (format == PhotoFormat::Lossless || image.format() == QImage::Format_Mono)
        return encodePdfImage(image, level);
    PdfImage encoded;
    encoded.width = image.width();
    encoded.height = image.height();
    encoded.jpeg = true;
    encoded.data = encodeJpeg(image);
    return encoded;
}

} // namespace tolvane::report
