#pragma once

#include "search.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <tuple>

namespace tolvane::db {

class RecordStore;

/// Whether EnrollData has the key column (tables made from sql/ do; legacy ones may not).
bool hasKeyColumn(RecordStore &store);

/// The number of rows @p statement selects.
qint64 countRows(RecordStore &store, const SearchStatement &statement);

/// Every identity-card number the table holds, as stored.
QSet<QString> storedIdCards(RecordStore &store);

/// A seat as the table holds it: exam year (a missing one is empty), room and chair.
using Seat = std::tuple<QString, int, int>;
/// The seat of @p year, @p room and @p chair as the table's values give them.
Seat seatOf(const QVariant &year, const QVariant &room, const QVariant &chair);

/// Every seat that more than one record holds, with how many hold it.
std::map<Seat, int> seatsHeldMoreThanOnce(RecordStore &store);

/// The embedded database file's own check (SQLite's integrity check): each problem it finds, in
/// its words; none for a sound file. Throws when the file is too damaged for the check to run.
QStringList embeddedFileProblems(RecordStore &store);

/// The select list of @p fields (field names, which are also the columns), led by the key
/// column when @p keyed.
QString selectList(const QStringList &fields, bool keyed);

} // namespace tolvane::db
