#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/textclean.h"
#include "core/textwidth.h"
#include "db/dataset.h"
#include "exam/random.h"
#include "exam/seatassignment.h"
#include "progress.h"
#include "db/connection.h"
#include "db/tablereads.h"
#include "terminal.h"

#include <map>

namespace tolvane::cli {

namespace {

using db::Seat;
using db::seatOf;

/// Connects and opens @p dataset on the records the filter selects.
void openBatch(const BatchRequest &request, db::Connection &connection, db::Dataset &dataset)
{
    openConnection(connection, request.server);
    openFiltered(dataset, request.filter);
}

/// Progress of a batch walk on the terminal; an interrupt stops the walk, which then changes nothing.
exam::WalkProgress walkProgress(std::unique_ptr<Progress> &progress, const QString &label)
{
    return [&progress, label](int done, int total) {
        if (!progress)
            progress = std::make_unique<Progress>(label, total);
        progress->update(done);
        stopIfInterrupted();
    };
}

} // namespace

int sharedSeats(const db::Dataset &dataset, db::RecordStore &store)
{
    std::map<Seat, int> inPlan;
    for (int i = 0; i < dataset.recordCount(); ++i) {
        const QVariant room = dataset.fieldValueAt(i, u"ExamRoom");
        const QVariant chair = dataset.fieldValueAt(i, u"ExamChair");
        if (!room.isNull() && !chair.isNull())
            ++inPlan[seatOf(dataset.fieldValueAt(i, u"ExamYear"), room, chair)];
    }
    // Only seats held more than once can be held outside the plan too.
    const std::map<Seat, int> holders = db::seatsHeldMoreThanOnce(store);

    int shared = 0;
    for (const auto &[seat, count] : inPlan) {
        const auto found = holders.find(seat);
        if (found != holders.end() && found->second > count)
            shared += count;
    }
    return shared;
}

int assignSeats(const BatchRequest &request, exam::RandomSource *draws)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    openBatch(request, connection, dataset);

    std::unique_ptr<Progress> progress;
    const exam::WalkProgress step = walkProgress(progress, QStringLiteral("seats"));
    if (draws) {
        exam::assignSeats(dataset, request.value, *draws, step);
    } else {
        exam::LcgRandom clock = exam::LcgRandom::seededNow();
        exam::assignSeats(dataset, request.value, clock, step);
    }
    if (progress)
        progress->finish();
    const int records = dataset.recordCount();
    printLine(Stream::Output, QStringLiteral("Assigned seats to %1 records").arg(records));
    // Seating over different result sets may give out a seat twice; that is allowed, but said.
    if (const int shared = sharedSeats(dataset, connection.store()); shared > 0)
        printLine(Stream::Error, QStringLiteral("%1 seats of this plan are also held by records outside it; "
                                                "tolvane check lists them")
                                     .arg(shared));
    return 0;
}

int stampExamTime(const BatchRequest &request)
{
    // The window cuts a text wider than the column; a command refuses it before anything changes.
    const core::FieldDef &field = core::enrolFields()[core::fieldIndex(u"ExamTime")];
    const int width = core::gbByteLength(core::cleanText(request.value));
    if (width > field.width)
        throw Error(QStringLiteral("the exam time is %1 bytes wide (GB18030); ExamTime holds at most %2 bytes")
                        .arg(width)
                        .arg(field.width));

    db::Connection connection;
    db::Dataset dataset(&connection);
    openBatch(request, connection, dataset);

    std::unique_ptr<Progress> progress;
    exam::stampExamTime(dataset, request.value, walkProgress(progress, QStringLiteral("exam time")));
    if (progress)
        progress->finish();
    printLine(Stream::Output, QStringLiteral("Set the exam time of %1 records").arg(dataset.recordCount()));
    return 0;
}

} // namespace tolvane::cli
