#pragma once

#include <QString>

namespace tolvane::db {
class Dataset;
}

namespace tolvane::exam {

class RandomSource;

/// Gives every record of the result set a room, a chair and an exam number.
///
/// A record still being edited or inserted is saved first and counted with the rest. Each
/// exam number starts with that record's own `ExamYear`. Errors of the dataset and of the
/// room-size reading propagate. The records are written in one transaction: on any error none
/// of them changes, on the server or in the dataset.
void assignSeats(db::Dataset &ds, const QString &roomSizeText, RandomSource &rng);

/// The same with the generator seeded from the clock, as the window calls it.
void assignSeats(db::Dataset &ds, const QString &roomSizeText);

/// Writes @p text unchanged into `ExamTime` of every record of the result set, in one transaction.
void stampExamTime(db::Dataset &ds, const QString &text);

} // namespace tolvane::exam
