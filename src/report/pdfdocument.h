#pragma once

#include "pdffonts.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

class QIODevice;

namespace tolvane::report {

/// @brief An image's samples as a PDF image object takes them: RGB bytes or a one-bit stencil, Flate-compressed, or a JPEG stream.
struct PdfImage
{
    int width = 0;
    int height = 0;
    bool stencil = false; // one bit a pixel, 0 painted in the fill colour (a check-in symbol)
    bool jpeg = false;    // data is a baseline JPEG stream of 8-bit RGB (DCTDecode), not Flate samples
    QByteArray data;      // the samples, compressed with Flate, or the JPEG stream
};

/// The samples of @p image for a PDF, losslessly: a one-bit image becomes a stencil whose colour
/// index 0 is painted; any other image becomes 8-bit RGB, laid on white where it is transparent.
/// @p level is zlib's compression level.
PdfImage encodePdfImage(const QImage &image, int level);

/// @p image as 8-bit RGB, laid on white where it is transparent (the ticket's ground is white).
QImage opaqueRgb(const QImage &image);

/// @brief Writes a PDF file object by object: pages as they come, the fonts they used (subset) at the end.
///
/// Qt's PDF engine compresses every image and every page on the thread that paints, at zlib's
/// default level, and offers no way to hand it samples compressed elsewhere; a ticket run spends
/// most of its time there. This writer takes page contents built by the caller (in device units
/// of kUnitsPerInch, y down) and images encoded on any thread, so the work can be spread.
///
/// The fonts are collected apart (PdfFonts, on the thread that builds the pages) and handed to
/// finish() once every page is built: a document and a font collection each belong to one thread.
class PdfDocument
{
public:
    /// Device units of a page's content: the resolution of the layouts drawn onto it.
    static constexpr double kUnitsPerInch = 1200.0;

    /// Starts a document on @p out (open for writing) with pages of @p pageSizePoints.
    PdfDocument(QIODevice *out, QSizeF pageSizePoints, const QString &title = {});
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    /// Writes a page: @p content in device units from the page's top-left corner, y down, which
    /// names image @p images[i] "/I<i>", fonts "/F<index>" of the collection given to finish()
    /// and the invisible font "/FI". @p level is zlib's level for the content.
    void addPage(const QByteArray &content, const QList<PdfImage> &images, int level);
    /// Writes @p fonts (subset), the page tree and the cross-reference table. Throws Error when
    /// a font cannot be subset or the output cannot be written.
    void finish(const PdfFonts &fonts);

private:
    int newObject();
    void beginObject(int object);
    void write(const QByteArray &bytes);
    void writeStream(const QByteArray &dictionary, const QByteArray &data);
    int writeImage(const PdfImage &image);
    void writeFont(int index, const PdfFonts::Face &face, int object);
    void writeInvisibleFont(int object);

    QIODevice *m_out;
    qint64 m_position = 0;
    QList<qint64> m_offsets; // by object number; 0 is the free list's head
    QSizeF m_pageSize;
    QString m_title;
    int m_catalog = 0;
    int m_pageTree = 0;
    int m_fontResources = 0;
    QList<int> m_pages;
};

} // namespace tolvane::report
