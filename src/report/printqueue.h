#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace tolvane::report {

/// @brief What a CUPS queue says of itself: printer-state, printer-state-reasons, printer-state-message, printer-is-accepting-jobs.
struct QueueState
{
    enum State { Idle = 3, Processing = 4, Stopped = 5 };

    int state = 0;
    bool accepting = false;
    QStringList reasons; // printer-state-reasons without "none"
    QString message;     // printer-state-message, often what `cupsreject -r` or the backend said

    /// The queue's own words for its state: its message, else its reasons, else @p fallback.
    QString reasonText(const QString &fallback) const;
};

/// @brief How many copies a job asks for and how they are laid out: the print dialog's choices.
struct PrintJobOptions
{
    int copies = 1;
    bool collate = true;
    QString sides; // IPP's "sides" keyword; empty leaves the queue's default
};

/// @brief A job that CUPS has taken: its queue and number.
struct PrintJob
{
    QString printer;
    int id = 0;
};

/// @brief How following a job ended.
struct JobEnd
{
    enum Kind {
        Printed,  ///< the queue completed it
        Refused,  ///< aborted or cancelled after it was sent; reason says why
        Stopped,  ///< waiting in a stopped queue: it prints when the queue is started
        Held,     ///< held in the queue (a hold-until, an operator's hold); reason says why
        Waiting,  ///< still pending or processing when the time ran out
        Unfollowed, ///< the print system stopped answering about it, or following was stopped
    };
    Kind kind = Waiting;
    QString reason;
};

/// Reads @p printer's state from the print system CUPS names (CUPS_SERVER, ~/.cups/client.conf,
/// the local scheduler). Throws Error naming the printer and the reason when the printer is
/// gone or the print system cannot be reached.
QueueState readQueueState(const QString &printer);

/// Reads @p printer's state as readQueueState() does, and throws Error naming the printer and
/// the queue's reason when it does not accept jobs.
QueueState checkQueue(const QString &printer);

/// Reads @p printer's state, refuses a queue that does not accept jobs, and sends the PDF file
/// @p pdfPath to it as one job named @p title (cupsCreateJob, cupsStartDocument,
/// cupsFinishDocument). Throws Error naming the printer and CUPS's reason on any failure; a job
/// created but not completely sent is cancelled.
PrintJob submitPdf(const QString &printer, const QString &pdfPath, const QString &title,
                   const PrintJobOptions &options = {});

/// Follows @p job until it ends, its queue stops with it waiting, or @p limit passes, asking
/// a few times a second; returns early once @p stop is set. Blocks: run it off the window's thread.
JobEnd followJob(const PrintJob &job, std::chrono::milliseconds limit, const std::atomic_bool &stop);

} // namespace tolvane::report
