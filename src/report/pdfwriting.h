#pragma once

#include "photoformat.h"

#include <QFile>
#include <QPageLayout>
#include <QString>

#include <memory>

namespace tolvane::report {

class PaintingThread;
class PdfDocument;
class PdfPageCanvas;
class TicketCanvas;

/// @brief A PDF file being written by our writer: pages drawn on this thread onto a canvas, their
/// images encoded and the pages written on a second thread.
///
/// The file appears complete after finish(), or not at all: destroyed before it (a cancel, an
/// error), it removes what it wrote.
class PdfFile
{
public:
    /// Opens @p path for pages of @p paper, photos stored as @p format. Throws Error when the
    /// file cannot be made.
    PdfFile(const QString &path, const QPageLayout &paper, PhotoFormat format);
    ~PdfFile();
    PdfFile(const PdfFile &) = delete;
    PdfFile &operator=(const PdfFile &) = delete;

    /// What the current page is drawn onto, in units of PdfDocument::kUnitsPerInch.
    TicketCanvas &canvas();
    /// Hands the page drawn to the writing thread; the canvas starts a new page.
    void endPage();
    /// Writes the fonts and the document's tables and closes the file. Throws Error when the
    /// file cannot be written.
    void finish();

private:
    QFile m_file;
    PhotoFormat m_format;
    std::unique_ptr<PdfDocument> m_document;
    std::unique_ptr<PdfPageCanvas> m_canvas;
    std::unique_ptr<PaintingThread> m_writing; // stopped first: its jobs use the document and the file
    bool m_finished = false;
};

} // namespace tolvane::report
