#include "photo/picturefile.h"

#include "core/error.h"
#include "photo/bmp.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <memory>

// The metafile renderers are optional libraries; the build defines these when it links them.
#ifdef TOLVANE_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/svg.h>
#endif
#ifdef TOLVANE_HAVE_EMF2SVG
#include <emf2svg.h>
#endif

namespace tolvane::photo {

namespace {

/// Screen resolution at which a metafile's physical size becomes its natural size in pixels.
constexpr double screenDpi = 96.0;

[[maybe_unused]] QImage renderSvg(const QByteArray &svg, QSize size)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    if (size.isEmpty())
        size = renderer.defaultSize();
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent); // a metafile paints only what it draws
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

#ifdef TOLVANE_HAVE_LIBWMF
/// A libwmf session destroyed on every path.
struct WmfApiDeleter
{
    void operator()(wmfAPI *api) const { wmf_api_destroy(api); }
};
#endif

} // namespace

QImage decodeIcon(const QByteArray &bytes)
{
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
        if (!image.isNull() && (best.isNull() || image.width() * image.height() > best.width() * best.height()))
            best = image;
    }
    return best;
}

bool metafilesSupported()
{
#if defined(TOLVANE_HAVE_LIBWMF) && defined(TOLVANE_HAVE_EMF2SVG)
    return true;
#else
    return false;
#endif
}

QImage decodeMetafile(const QByteArray &bytes)
{
#ifdef TOLVANE_HAVE_LIBWMF
    if (bytes.size() < 18)
        return {};
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    wmfAPI *rawApi = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&rawApi, flags, &options) != wmf_E_None) {
        if (rawApi)
            wmf_api_destroy(rawApi);
        return {};
    }
    const std::unique_ptr<wmfAPI, WmfApiDeleter> api(rawApi);
    QByteArray data = bytes; // libwmf reads from a mutable buffer
    if (wmf_mem_open(api.get(), reinterpret_cast<unsigned char *>(data.data()), data.size()) != wmf_E_None)
        return {};
    wmfD_Rect bbox{};
    if (wmf_scan(api.get(), 0, &bbox) != wmf_E_None)
        return {};
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_display_size(api.get(), &width, &height, screenDpi, screenDpi) != wmf_E_None || width == 0 || height == 0)
        return {};
    wmf_svg_t *device = WMF_SVG_GetData(api.get());
    device->out = wmf_stream_create(api.get(), nullptr);
    device->Description = const_cast<char *>("picture");
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    const bool played = wmf_play(api.get(), 0, &bbox) == wmf_E_None;
    char *text = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api.get(), device->out, &text, &length);
    device->out = nullptr;
    if (!played || !text)
        return {};
    // The memory stream's text lives in the library's own heap, freed with the session.
    const QByteArray svg(text, static_cast<qsizetype>(length));
    return renderSvg(svg, QSize(int(width), int(height)));
#else
    Q_UNUSED(bytes);
    return {};
#endif
}

QImage decodeEnhancedMetafile(const QByteArray &bytes)
{
#ifdef TOLVANE_HAVE_EMF2SVG
    // EMR_HEADER: type 1, size, bounds (device units), frame (0.01 mm), signature " EMF".
    if (bytes.size() < 88)
        return {};
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    const auto i32 = [raw](int offset) { return qFromLittleEndian<qint32>(raw + offset); };
    if (i32(0) != 1 || qFromLittleEndian<quint32>(raw + 40) != 0x464D4520u)
        return {};
    const double frameWidth = double(i32(32)) - i32(24);
    const double frameHeight = double(i32(36)) - i32(28);
    QSize size(int(std::lround(frameWidth * screenDpi / 2540.0)), int(std::lround(frameHeight * screenDpi / 2540.0)));
    if (size.isEmpty())
        size = QSize(i32(16) - i32(8) + 1, i32(20) - i32(12) + 1);
    if (size.isEmpty())
        return {};

    generatorOptions options{};
    options.nameSpace = const_cast<char *>("svg");
    options.svgDelimiter = true;
    options.emfplus = true;
    options.imgWidth = size.width();
    options.imgHeight = size.height();
    QByteArray data = bytes;
    char *text = nullptr;
    size_t length = 0;
    const int done = emf2svg(data.data(), static_cast<size_t>(data.size()), &text, &length, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!done || !text || length == 0)
        return {};
    return renderSvg(QByteArray(text, static_cast<qsizetype>(length)), size);
#else
    Q_UNUSED(bytes);
    return {};
#endif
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
    const QByteArray bytes = file.readAll();
    file.close();

    if (kind == QLatin1String("bmp"))
        return readBmp(bytes); // refuses what is not a bitmap with the operator's text
    if (kind == QLatin1String("ico")) {
        QImage image = decodeIcon(bytes);
        if (image.isNull())
            throw Error(QStringLiteral("Icon image is not valid"));
        return image;
    }
    if (!metafilesSupported())
        throw Error(QStringLiteral("Metafiles cannot be read by this build of the program"));
    QImage image = kind == QLatin1String("wmf") ? decodeMetafile(bytes) : decodeEnhancedMetafile(bytes);
    if (image.isNull())
        throw Error(QStringLiteral("Metafile is not valid"));
    return image;
}

} // namespace tolvane::photo
