#include "tablereads.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "recordstore.h"

namespace tolvane::db {

namespace {

QString table()
{
    return QString::fromLatin1(core::kEnrolTable);
}

} // namespace

bool hasKeyColumn(RecordStore &store)
{
    const QSqlRecord columns = store.columnsOf({QStringLiteral("SELECT * FROM ") + table(), {}});
    return columns.indexOf(QLatin1StringView(core::kKeyColumn)) >= 0;
}

qint64 countRows(RecordStore &store, const SearchStatement &statement)
{
    const StatementResult result =
        store.run({QStringLiteral("SELECT count(*) FROM (%1) counted").arg(statement.sql), statement.params});
    return result.rows.empty() ? 0 : result.rows.front().value(0).toLongLong();
}

QSet<QString> storedIdCards(RecordStore &store)
{
    QSet<QString> numbers;
    const std::unique_ptr<RowSource> rows =
        store.openRows({QStringLiteral("SELECT IDCard FROM %1 WHERE IDCard IS NOT NULL").arg(table()), {}});
    while (rows->next())
        numbers.insert(rows->value(0).toString());
    return numbers;
}

Seat seatOf(const QVariant &year, const QVariant &room, const QVariant &chair)
{
    return {year.toString(), room.toInt(), chair.toInt()};
}

std::map<Seat, int> seatsHeldMoreThanOnce(RecordStore &store)
{
    std::map<Seat, int> holders;
    const std::unique_ptr<RowSource> rows =
        store.openRows({QStringLiteral("SELECT ExamYear, ExamRoom, ExamChair, COUNT(*) FROM %1 "
                                       "WHERE ExamRoom IS NOT NULL AND ExamChair IS NOT NULL "
                                       "GROUP BY ExamYear, ExamRoom, ExamChair HAVING COUNT(*) > 1")
                            .arg(table()),
                        {}});
    while (rows->next())
        holders[seatOf(rows->value(0), rows->value(1), rows->value(2))] += rows->value(3).toInt();
    return holders;
}

QStringList embeddedFileProblems(RecordStore &store)
{
    QStringList problems;
    try {
        const std::unique_ptr<RowSource> rows = store.openRows({QStringLiteral("PRAGMA integrity_check"), {}});
        while (rows->next()) {
            // The first answer may hold several problems, a line each.
            for (const QString &line : rows->value(0).toString().split(u'\n', Qt::SkipEmptyParts)) {
                if (line != u"ok")
                    problems << line.trimmed();
            }
        }
    } catch (const Error &e) {
        throw Error(QStringLiteral("The embedded database file is damaged: %1").arg(e.message()));
    }
    return problems;
}

QString selectList(const QStringList &fields, bool keyed)
{
    QStringList columns = fields;
    if (keyed)
        columns.prepend(QLatin1StringView(core::kKeyColumn));
    return columns.join(QStringLiteral(", "));
}

} // namespace tolvane::db
