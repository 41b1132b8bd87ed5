#include "seatassignment.h"

#include "random.h"
#include "seatplan.h"

#include "db/dataset.h"

namespace tolvane::exam {

void assignSeats(db::Dataset &ds, const QString &roomSizeText, RandomSource &rng, const WalkProgress &progress)
{
    // A closed dataset refuses the count before anything else happens.
    (void)ds.recordCount();
    // Save a pending record before counting, so that a record being inserted gets a seat too
    // and the walk reaches the last record of the result set. It stays current, so a failure
    // leaves the operator on it.
    ds.settle();
    const int n = ds.recordCount();

    SeatPlan plan(n, roomSizeText); // may refuse the room size; no record touched yet
    plan.shuffle(rng);

    // One transaction: a refused row leaves every seat as it was, so no two candidates share one.
    ds.runBatch([&] {
        ds.first();
        for (int k = 1; k <= n; ++k) {
            ds.edit();
            ds.setFieldValue(u"ExamRoom", plan.room(k));
            ds.setFieldValue(u"ExamChair", plan.chair(k));
            const QString year = ds.displayText(u"ExamYear");
            ds.setFieldValue(u"ExamNumber", SeatPlan::examNumber(year, plan.room(k), plan.chair(k)));
            ds.post();
            ds.next();
            if (progress)
                progress(k, n);
        }
        ds.first();
    });
}

void assignSeats(db::Dataset &ds, const QString &roomSizeText)
{
    LcgRandom rng = LcgRandom::seededNow();
    assignSeats(ds, roomSizeText, rng);
}

void stampExamTime(db::Dataset &ds, const QString &text, const WalkProgress &progress)
{
    // An empty edit must store an empty text, never a missing value: make sure the string is not null.
    const QString value = text.isNull() ? QStringLiteral("") : text;

    (void)ds.recordCount(); // a closed dataset refuses before anything else happens
    ds.settle();
    const int n = ds.recordCount();
    ds.runBatch([&] {
        ds.first();
        for (int i = 1; i <= n; ++i) {
            ds.edit();
            ds.setFieldValue(u"ExamTime", value);
            ds.post();
            ds.next();
            if (progress)
                progress(i, n);
        }
        ds.first();
    });
}

} // namespace tolvane::exam
