#pragma once

#include "report/ticketreport.h"

#include <QPointer>
#include <QPrintPreviewDialog>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>

class QPrinter;
class QProgressDialog;

namespace tolvane::widgets {

/// @brief The hidden report window (`Form2`): carries the ticket report and opens its print preview.
class TicketPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TicketPreview(db::Dataset *dataset, QWidget *parent = nullptr);
    ~TicketPreview() override;

    /// The ticket report (`QuickRep1`), bound to the enrolment dataset.
    report::TicketReport *report() const { return m_report; }

    /// Opens the report's preview and returns when it has closed (or the application ends).
    ///
    /// Pending events run first; if the report is producing pages then, nothing happens. A
    /// preview that is still open is brought to the front instead of opening a second one.
    /// Otherwise the preview opens maximised and non-modal, produces its pages from the
    /// dataset, and a nested event loop keeps the application running until it closes.
    /// Printing from it produces the report again from the dataset as it is then. An error
    /// of the dataset during production closes the preview and propagates from here.
    void preview();

    /// The preview window while one is open.
    QPrintPreviewDialog *previewWindow() const { return m_preview; }

Q_SIGNALS:
    /// The preview has produced its pages and is about to wait for its window to close.
    void previewShown(QPrintPreviewDialog *window);

private:
    void producePages(QPrinter *printer);

    report::TicketReport *m_report;
    QPointer<QPrintPreviewDialog> m_preview;
    bool m_previewCancelled = false; // the operator stopped the pages for the preview: it closes
    std::exception_ptr m_error; // an error raised while Qt's preview called us, raised again in preview()
};

} // namespace tolvane::widgets
