#pragma once

#include "db/dataset.h"
#include "pageprinter.h"
#include "photoformat.h"
#include "rosterpages.h"
#include "ticketlayout.h"
#include "ticketpages.h"
#include "ticketpainter.h"
#include "unshowntexts.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPageLayout;
class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace tolvane::report {

/// @brief The ticket report (`QuickRep1`): walks the enrolment dataset and prints one ticket band per record, two per page.
///
/// Each production reads the dataset afresh. With the dataset closed or its result set
/// empty, one blank ticket (frame and captions) is printed. Otherwise the dataset moves
/// to its first record (which settles a pending edit), one band is printed per record,
/// pending events run between two records, and the dataset is left at its end: the last
/// record current with eof set. Errors of the dataset propagate.
class TicketReport : public QObject
{
    Q_OBJECT
public:
    explicit TicketReport(db::Dataset *dataset, QObject *parent = nullptr);
    ~TicketReport() override;

    db::Dataset *dataset() const { return m_dataset; }
    const TicketLayout &layout() const { return m_layout; }

    /// Whether pages are being produced right now.
    bool busy() const { return m_busy; }

    /// Stops the running production after the ticket being printed; a printer's job is aborted,
    /// so nothing of it is printed. Does nothing when no production runs.
    void cancel();
    /// Whether the last production was stopped by cancel().
    bool wasCancelled() const { return m_cancelled; }

    /// Produces the report onto a printer, PDF writer or preview printer through Qt's painting,
    /// one page per two tickets. Returns false at once, drawing nothing, while a production is
    /// running. An error during the walk aborts a printer's job (no partial job is printed, no
    /// partial file left) and propagates.
    bool produce(QPagedPaintDevice *device);
    /// Writes the report's pages in @p pages as a PDF file at @p path, through our own writer:
    /// photos and pages compressed on a second thread, photos as photoFormat() says. Returns
    /// false at once while a production is running, and leaves no file behind a cancel or an
    /// error (which propagates). Afterwards unshown() lists what its texts could not show.
    bool writePdf(const QString &path, PageRange pages = {});

    /// How writePdf() stores photos; JPEG unless set.
    PhotoFormat photoFormat() const { return m_photoFormat; }
    void setPhotoFormat(PhotoFormat format) { m_photoFormat = format; }
    /// The records of the last writePdf() whose texts could not be shown in full.
    const UnshownTexts &unshown() const { return m_unshown; }
    /// Produces the report with @p painter, active on the first page, in device units from the
    /// page's top-left corner at @p dotsPerInch; @p newPage moves the painter to a fresh page.
    bool produce(QPainter &painter, double dotsPerInch, const std::function<void()> &newPage);

    /// The report's pages for a preview, over a snapshot of the dataset taken now: a pending edit
    /// is settled first (as a production does), and the dataset is left on its last record.
    std::unique_ptr<TicketPages> snapshotPages();
    /// The room sign-in sheets of the same result set, taken as snapshotPages() takes the tickets.
    std::unique_ptr<RosterPages> snapshotRosters();

    /// The pages of the report as white images at @p dpi.
    QList<QImage> renderPages(int dpi);

    /// Puts the report's page setup on @p printer: A4 landscape, 10 mm margins, one copy,
    /// no duplex, all pages, automatic paper source.
    static void setUpPrinter(QPrinter &printer);

Q_SIGNALS:
    /// A production has started; @p tickets is the number of tickets it will print.
    void started(int tickets);
    /// Ticket @p done of @p tickets has been printed.
    void progress(int done, int tickets);
    /// A production has ended normally with @p tickets tickets on @p pages pages.
    void produced(int tickets, int pages);
    /// A production was stopped by cancel() after @p tickets tickets.
    void cancelled(int tickets);

private:
    /// Settles a pending edit, makes @p take(dataset) and leaves the dataset on its last record.
    template<typename Pages>
    std::unique_ptr<Pages> settledSnapshot(const std::function<std::unique_ptr<Pages>(db::Dataset *)> &take);
    /// The walk itself; @p enterPage(page) moves the painter to @p page and says whether it
    /// prints, @p paintTicket(index, data) paints ticket @p index there.
    bool produceTickets(const std::function<bool(int)> &enterPage,
                        const std::function<void(int, const TicketData &)> &paintTicket);
    TicketData currentTicket() const;

    QPointer<db::Dataset> m_dataset;
    TicketLayout m_layout;
    bool m_busy = false;
    bool m_cancelRequested = false;
    bool m_cancelled = false;
    PhotoFormat m_photoFormat = PhotoFormat::Jpeg;
    UnshownTexts m_unshown;
};

} // namespace tolvane::report
