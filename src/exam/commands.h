#pragma once

#include <QString>

#include <functional>

namespace tolvane::db {
class Dataset;
}

namespace tolvane::exam {

class RandomSource;

/// `Button13Click`'s work: gives every record of the result set a room, a chair and an exam number.
///
/// A record still being edited or inserted is saved first and counted with the rest.
/// @p examYear is asked once per record while that record is current (the window reads `DBEdit1`).
/// Errors of the dataset and of the room-size reading propagate; records already posted stay posted.
void assignSeats(db::Dataset &ds, const QString &roomSizeText, const std::function<QString()> &examYear,
                 RandomSource &rng);

/// The same with the generator seeded from the clock, as the window calls it.
void assignSeats(db::Dataset &ds, const QString &roomSizeText, const std::function<QString()> &examYear);

/// `Button18Click`'s work: writes @p text unchanged into `ExamTime` of every record of the result set.
void stampExamTime(db::Dataset &ds, const QString &text);

} // namespace tolvane::exam
