#include "photo/metafilechild.h"

#include "photo/picturesize.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

// The metafile renderers are optional libraries; the build defines these when it links them.
#ifdef TOLVANE_HAVE_LIBWMF
#include <libwmf/api.h>
#include <libwmf/svg.h>
#endif
#ifdef TOLVANE_HAVE_EMF2SVG
#include <emf2svg.h>
#endif

// Sanitizers reserve terabytes of address space up front; a limit on it would stop them at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLVANE_SANITIZED 1
#endif
#endif

namespace tolvane::photo {

namespace {

/// Resolution at which a metafile's physical size becomes its natural size in pixels.
constexpr double kScreenDpi = 96.0;
/// Input beyond this is not read: no metafile worth showing is near it.
constexpr qint64 kMaxInput = qint64(64) << 20;

[[maybe_unused]] QImage renderSvg(const QByteArray &svg, QSize size)
{
    if (!pictureSizeAllowed(size.width(), size.height()))
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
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

QImage renderWindowsMetafile(const QByteArray &bytes)
{
    if (bytes.size() < 18 || !placeableMetafileSize(bytes).isValid())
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
    if (wmf_display_size(api.get(), &width, &height, kScreenDpi, kScreenDpi) != wmf_E_None
        || !pictureSizeAllowed(width, height))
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
}
#endif

#ifdef TOLVANE_HAVE_EMF2SVG
QImage renderEnhancedMetafile(const QByteArray &bytes)
{
    const QSize size = enhancedMetafileSize(bytes);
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
}
#endif

#ifdef Q_OS_UNIX
/// The child's processor time in seconds; the parent's wall-clock limit is a little longer.
constexpr rlim_t kChildCpuSeconds = 4;

void limit(int resource, rlim_t value)
{
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
}

/// Sets the child's limits; a decoder that goes past them is stopped by the system.
void limitChild()
{
    limit(RLIMIT_CPU, kChildCpuSeconds);
    limit(RLIMIT_CORE, 0); // a crash here is expected now and then, and needs no core file
#ifndef TOLVANE_SANITIZED
    // Room for Qt, its fonts and the largest allowed picture a few times over (it needs about 220 MB).
    limit(RLIMIT_AS, rlim_t(1) << 30);
#endif
}

/// Moves standard output out of the libraries' reach: anything they print goes to standard
/// error, and only the reply goes to the descriptor returned.
int takeStandardOutput()
{
    std::fflush(stdout);
    const int reply = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return reply;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

QByteArray readStandardInput()
{
    QByteArray input;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0 || input.size() + n > kMaxInput)
            return n == 0 ? input : QByteArray();
        input.append(chunk, n);
    }
}
#endif

} // namespace

bool metafilesSupported()
{
#if defined(TOLVANE_HAVE_LIBWMF) && defined(TOLVANE_HAVE_EMF2SVG)
    return true;
#else
    return false;
#endif
}

QImage renderMetafile(const QByteArray &bytes, MetafileKind kind)
{
#if defined(TOLVANE_HAVE_LIBWMF) && defined(TOLVANE_HAVE_EMF2SVG)
    return kind == MetafileKind::Windows ? renderWindowsMetafile(bytes) : renderEnhancedMetafile(bytes);
#else
    Q_UNUSED(bytes);
    Q_UNUSED(kind);
    return {};
#endif
}

bool isMetafileChildCall(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], kMetafileChildArgument) == 0;
}

int runMetafileChild(int argc, char **argv)
{
#ifdef Q_OS_UNIX
    limitChild();
    const int replyChannel = takeStandardOutput();
    if (argc != 3 || replyChannel < 0)
        return 1;
    const bool windows = std::strcmp(argv[2], "wmf") == 0;
    if (!windows && std::strcmp(argv[2], "emf") != 0)
        return 1;
    const QByteArray input = readStandardInput();
    if (input.isEmpty())
        return 1;
    // Text in a metafile needs fonts, and fonts need a GUI application; it never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QByteArray reply = encodeMetafileReply(renderMetafile(input, windows ? MetafileKind::Windows : MetafileKind::Enhanced));
    if (reply.isEmpty())
        return 1;
    return writeAll(replyChannel, reply) ? 0 : 1;
#else
    // Without the system's limits the decoder would be no safer in a child; refuse instead.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return 1;
#endif
}

} // namespace tolvane::photo
