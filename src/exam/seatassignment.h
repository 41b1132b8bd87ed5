#pragma once

#include <QString>

#include <functional>

namespace tolvane::db {
class Dataset;
}

namespace tolvane::exam {

class RandomSource;

/// Called after each record of a walk with the records done and the records in all; it may throw
/// to stop the walk, which then changes nothing.
using WalkProgress = std::function<void(int done, int total)>;

/// Gives every record of the result set a room, a chair and an exam number.
///
/// A record still being edited or inserted is saved first and counted with the rest. Each
/// exam number starts with that record's own `ExamYear`. Errors of the dataset and of the
/// room-size reading propagate. The records are written in one transaction: on any error none
/// of them changes, on the server or in the dataset.
void assignSeats(db::Dataset &ds, const QString &roomSizeText, RandomSource &rng, const WalkProgress &progress = {});

/// The same with the generator seeded from the clock, as the window calls it.
void assignSeats(db::Dataset &ds, const QString &roomSizeText);

/// Writes @p text unchanged into `ExamTime` of every record of the result set, in one transaction.
void stampExamTime(db::Dataset &ds, const QString &text, const WalkProgress &progress = {});

} // namespace tolvane::exam
