#pragma once

#include "printpreviewwindow.h"
#include "report/printqueue.h"
#include "report/ticketreport.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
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
    /// Otherwise the report's records are taken as they are now (a pending edit is settled
    /// first, and the dataset is left on its last record), the preview opens maximised and
    /// non-modal, drawing only the pages in view, and a nested event loop keeps the application
    /// running until it closes. It shows the tickets first and offers the room sign-in sheets of
    /// the same records, taken at the same moment. Printing from it produces the report shown
    /// again from the dataset as it is then, behind a progress window with Cancel that holds off all other input; an
    /// error while printing aborts the job and propagates from the print command at once. An
    /// error while taking the records, or while drawing a page, closes the preview and
    /// propagates from here.
    void preview();

    /// The preview window while one is open.
    PrintPreviewWindow *previewWindow() const { return m_preview; }
    /// The pages the open preview shows; nullptr with none open.
    report::TicketPages *pages() const { return m_pages; }

    /// Closing @p window (the main window) closes an open preview with it, so that the program ends.
    void closeWith(QWidget *window);

    /// How saving as PDF stores photos: JPEG unless the operator chose otherwise in the preview.
    report::PhotoFormat photoFormat() const { return m_photoFormat; }
    void setPhotoFormat(report::PhotoFormat format) { m_photoFormat = format; }
    /// What the open preview's tickets cannot show in full, as far as checked so far (the check
    /// runs in steps while the preview is open; checkDone() tells when it is complete).
    const report::UnshownTexts &unshown() const { return m_unshown; }
    bool checkDone() const { return m_checked >= 0 && m_pages && m_checked >= m_pages->ticketCount(); }

    /// How long a job sent to a print queue is followed before it is left to the queue; 30 s unless set.
    void setJobFollowLimit(std::chrono::milliseconds limit) { m_jobFollowLimit = limit; }

Q_SIGNALS:
    /// The preview window is shown and about to wait for its window to close.
    void previewShown(tolvane::widgets::PrintPreviewWindow *window);
    /// @p text is for the message box: a job waits in a stopped queue.
    void notice(const QString &text);
    /// Following job @p id of the print queue @p printer has ended as @p kind (a report::JobEnd::Kind)
    /// says, after its box, if any, was shown.
    void jobFollowed(const QString &printer, int id, int kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using PageDone = std::function<bool(int done, int total)>;
    using SheetsProduction = std::function<void(report::RosterPages &sheets, const PageDone &pageDone)>;

    /// Runs @p produce, a production of the tickets, behind a progress window whose Cancel cancels the report.
    void produceTickets(const std::function<void()> &produce);
    /// Takes the sheets afresh and runs @p produce on them behind a progress window; its @p pageDone
    /// shows each page done and says whether to go on.
    void produceSheets(const SheetsProduction &produce);
    void printPages(QPrinter *printer);
    void printRosters(QPrinter *printer);
    /// Sends the PDF file @p pdf to @p printer's queue as the job @p title and follows it off this thread.
    void sendToQueue(const QPrinter *printer, const QString &pdf, const QString &title);
    /// Tells how following job @p job ended: the error box for a job that will not print, the
    /// message box for one waiting in a stopped queue.
    void tellJobEnd(const report::PrintJob &job, const report::JobEnd &end);
    /// Writes the tickets, or the sheets when they are shown, to the PDF file @p path.
    void savePdf(const QString &path);
    /// Checks the next step of the shown tickets' texts and tells the status bar.
    void checkStep();
    /// A progress window with Cancel over the preview that holds off all other input.
    std::unique_ptr<QProgressDialog> productionProgress();

    report::TicketReport *m_report;
    QPointer<PrintPreviewWindow> m_preview;
    report::TicketPages *m_pages = nullptr;
    bool m_rostersShown = false;
    QPointer<QWidget> m_owner;
    report::PhotoFormat m_photoFormat = report::PhotoFormat::Jpeg;
    report::UnshownTexts m_unshown;
    int m_checked = -1; // tickets checked so far; -1 while no preview is open
    std::chrono::milliseconds m_jobFollowLimit = std::chrono::seconds(30);
};

} // namespace tolvane::widgets
