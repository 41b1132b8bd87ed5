#include "pdfwriting.h"

#include "core/error.h"
#include "core/systemerror.h"
#include "paintingthread.h"
#include "pdfdocument.h"
#include "pdfpagecanvas.h"

#include <cerrno>

namespace tolvane::report {

namespace {

// zlib's level for a PDF's photos.
constexpr int kPdfCompression = 6;
// zlib's level for the pages' content: as fast as the lowest levels on these operators, and
// within 2 % of the default's size.
constexpr int kPageCompression = 3;

} // namespace

PdfFile::PdfFile(const QString &path, const QPageLayout &paper, PhotoFormat format)
    : m_file(path)
    , m_format(format)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("The printer could not be started"));
    m_document = std::make_unique<PdfDocument>(&m_file, paper.fullRect(QPageLayout::Point).size());
    m_canvas = std::make_unique<PdfPageCanvas>();
    m_writing = std::make_unique<PaintingThread>();
}

PdfFile::~PdfFile()
{
    m_writing.reset(); // no job touches the file after this
    if (!m_finished) {
        // No partial file stays behind an error or a cancel.
        m_file.close();
        m_file.remove();
    }
}

TicketCanvas &PdfFile::canvas()
{
    return *m_canvas;
}

void PdfFile::endPage()
{
    m_writing->post([document = m_document.get(), format = m_format, page = m_canvas->takePage()] {
        QList<PdfImage> images;
        images.reserve(page.images.size());
        for (const QImage &image : page.images)
            images.append(encodePdfPhoto(image, format, kPdfCompression));
        document->addPage(page.content, images, kPageCompression);
    });
}

void PdfFile::finish()
{
    // The fonts go to the writing thread once every page is built: from here only it uses them.
    m_writing->post([document = m_document.get(), fonts = m_canvas->fonts()] { document->finish(fonts); });
    m_writing->drain();
    errno = 0;
    if (!m_file.flush())
        throw Error(QStringLiteral("Could not write the PDF: %1").arg(core::writeFailureReason(m_file, errno)));
    m_file.close();
    m_finished = true;
}

} // namespace tolvane::report
