// Seat assignment and the exam-time command over 10,000 records, side by side in one run with
// two bare loops of the same single-row UPDATE the dataset sends (its statement text, key plus
// the values read): one committing every row, one in a single transaction.
//
//   bench_seats sqlite FILE [records] [runs]   the embedded database in FILE (on disk)
//   bench_seats postgresql [records] [runs]    TOLVANE_TEST_PG_HOST, _PORT, _USER, _PASSWORD
//
// TOLVANE_BENCH_PHOTOS=1 gives every record a camera-like 120 x 160 portrait (24-bit BMP, as the
// desk stores them), so that the table holds photos as a real desk's does.
//
// scripts/bench.sh builds it in Release and runs it on both, PostgreSQL on a durable cluster of
// its own (fsync and synchronous_commit on). The program adds and afterwards removes its own
// rows (marked by their College), so an existing table keeps its data.

#include "core/enrolfields.h"
#include "core/error.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/rowstatements.h"
#include "exam/random.h"
#include "exam/seatassignment.h"
#include "photos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace tolvane;

namespace {

// Qt SQL reports failure through return values, so this turns a false result into an exception for
// main() to catch. The query comes by reference, and its lastError() is read only after the exec()
// or prepare() passed as the first argument has run.
void check(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw std::runtime_error(query.lastError().text().toStdString());
}

// Takes a copy, so sorting leaves the caller's round order alone. An odd count gives the middle
// value and an even count the mean of the two middle ones: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and
// gives 2.5. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The last known state of one row. BareUpdates uses these values both to compute the next seat and
// as the old values its WHERE clause must match, so they have to stay in step with the table.
struct Seat
{
    int id;
    int room;
    int chair;
    QString number;
};

/// @brief The bare loop: the dataset's own UPDATE text, prepared once, bound row by row.
class BareUpdates
{
public:
    explicit BareUpdates(QSqlDatabase database)
        : m_database(database)
        , m_query(database)
    {
        // Columns as the dataset names them: the server's spelling, quoted by its driver.
        QSqlQuery probe(database);
        check(probe.exec(QStringLiteral("SELECT * FROM EnrollData WHERE 1 = 0")), probe);
        const QSqlRecord record = probe.record();
        const auto quoted = [&](const char *name) {
            return database.driver()->escapeIdentifier(record.fieldName(record.indexOf(QLatin1StringView(name))),
                                                       QSqlDriver::FieldName);
        };
        const QVariant some(1);
        // The embedded database's records apart from their photos take the desk's writes.
        const bool apart = database.tables().contains(QStringLiteral("EnrollRecord"), Qt::CaseInsensitive);
        const db::BoundStatement statement = db::buildUpdate(
            apart ? QStringLiteral("EnrollRecord") : QStringLiteral("EnrollData"),
            {{quoted("ExamRoom"), some}, {quoted("ExamChair"), some}, {quoted("ExamNumber"), some}},
            {{quoted("Id"), some}, {quoted("ExamRoom"), some}, {quoted("ExamChair"), some}, {quoted("ExamNumber"), some}});
        m_query.setForwardOnly(true);
        check(m_query.prepare(statement.sql), m_query);
    }

    /// Moves every seat one room on, each row committed alone or all in one transaction.
    double run(std::vector<Seat> &seats, bool oneTransaction)
    {
        // Started before the transaction opens and read after the commit, so the cost of both
        // counts in the result.
        QElapsedTimer timer;
        timer.start();
        if (oneTransaction)
            m_database.transaction();
        for (Seat &seat : seats) {
            const int room = seat.room + 1;
            // The room is padded to three digits and the chair to two: chair 5 moving from room 1
            // to room 2 gets 200600205.
            const QString number = QStringLiteral("2006%1%2").arg(room, 3, 10, QChar(u'0')).arg(seat.chair, 2, 10, QChar(u'0'));
            m_query.addBindValue(room);
            m_query.addBindValue(seat.chair);
            m_query.addBindValue(number);
            m_query.addBindValue(seat.id);
            m_query.addBindValue(seat.room);
            m_query.addBindValue(seat.chair);
            m_query.addBindValue(seat.number);
            check(m_query.exec(), m_query);
            // The WHERE clause includes the old values, so a row that differs from its Seat
            // matches nothing and the count is 0. Stopping here keeps a loop that skipped work
            // from being timed as a full one.
            if (m_query.numRowsAffected() != 1)
                throw std::runtime_error("bare update missed its row");
            m_query.finish();
            // Recorded only after the update succeeded, so a second run() over the same seats
            // finds its rows.
            seat.room = room;
            seat.number = number;
        }
        if (oneTransaction)
            m_database.commit();
        return timer.nsecsElapsed() / 1e6;
    }

private:
    // Copies of a QSqlDatabase share one connection, so a transaction started on this one covers
    // the updates sent through m_query.
    QSqlDatabase m_database;
    QSqlQuery m_query;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool embedded = args.value(1) == u"sqlite";
    if (args.size() < 2 || (embedded && args.size() < 3) || (!embedded && args.value(1) != u"postgresql")) {
        std::fprintf(stderr, "usage: bench_seats sqlite FILE [records] [runs] | bench_seats postgresql [records] [runs]\n");
        return 2;
    }
    const int first = embedded ? 3 : 2;
    const int records = args.size() > first ? args.at(first).toInt() : 10000;
    const int runs = args.size() > first + 1 ? args.at(first + 1).toInt() : 5;
    // Through a slow link a bare loop takes a minute a run: TOLVANE_BENCH_BARE_RUNS runs fewer of them.
    const int bareRuns = std::clamp(qEnvironmentVariableIsSet("TOLVANE_BENCH_BARE_RUNS")
                                        ? qEnvironmentVariableIntValue("TOLVANE_BENCH_BARE_RUNS")
                                        : runs,
                                    1, runs);

    db::Login login;
    if (embedded) {
        qputenv("TOLVANE_EMBEDDED_DB", args.at(2).toUtf8());
    } else {
        if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_HOST")) {
            std::fprintf(stderr, "TOLVANE_TEST_PG_HOST is not set\n");
            return 2;
        }
        qputenv("TOLVANE_SERVER_KIND", "postgresql");
        login = {qEnvironmentVariable("TOLVANE_TEST_PG_USER"), qEnvironmentVariable("TOLVANE_TEST_PG_PASSWORD"),
                 qEnvironmentVariable("TOLVANE_TEST_PG_HOST"), qEnvironmentVariable("TOLVANE_TEST_PG_PORT")};
    }

    try {
        db::Connection connection;
        connection.open(login);
        QSqlDatabase database = connection.database();
        QSqlQuery query(database);
        if (!embedded) {
            QFile schema(QStringLiteral(TOLVANE_SQL_DIR "/postgresql.sql"));
            if (!schema.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read sql/postgresql.sql");
            check(query.exec(QString::fromUtf8(schema.readAll())), query);
        }

        const QString marker = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
        const bool withPhotos = qEnvironmentVariableIntValue("TOLVANE_BENCH_PHOTOS") == 1;
        std::vector<QByteArray> photos;
        std::mt19937 random(7);
        for (int i = 0; withPhotos && i < 50; ++i)
            photos.push_back(photo::writeBmp(test::cameraPhoto(random), 24));
        QSqlQuery insert(database);
        check(insert.prepare(QStringLiteral("INSERT INTO EnrollData (Name, College, ExamYear, ExamRoom, ExamChair, "
                                            "ExamNumber, ExamTime, Photo) VALUES (?, ?, '2006', ?, ?, ?, '', ?)")),
              insert);
        database.transaction();
        for (int i = 0; i < records; ++i) {
            insert.addBindValue(QStringLiteral("n%1").arg(i % 1000));
            insert.addBindValue(marker);
            insert.addBindValue(i / 30 + 1);
            insert.addBindValue(i % 30 + 1);
            insert.addBindValue(QStringLiteral("2006%1%2").arg(i / 30 + 1, 3, 10, QChar(u'0')).arg(i % 30 + 1, 2, 10, QChar(u'0')));
            insert.addBindValue(withPhotos ? QVariant(photos[size_t(i) % photos.size()]) : QVariant(QMetaType(QMetaType::QByteArray)));
            check(insert.exec(), insert);
        }
        database.commit();

        std::vector<Seat> seats;
        QSqlQuery select(database);
        select.prepare(QStringLiteral("SELECT Id, ExamRoom, ExamChair, ExamNumber FROM EnrollData WHERE College = ? ORDER BY Id"));
        select.addBindValue(marker);
        check(select.exec(), select);
        while (select.next())
            seats.push_back({select.value(0).toInt(), select.value(1).toInt(), select.value(2).toInt(), select.value(3).toString()});
        select.finish();

        db::Dataset dataset(&connection);
        dataset.setStatement(QStringLiteral("select * from EnrollData where College = ?"), {marker});
        BareUpdates bare(database);
        exam::LcgRandom rng(12345);
        std::vector<double> seatTimes, timeTimes, autocommitTimes, transactionTimes;

        for (int r = 0; r < runs; ++r) {
            // The snapshot is read before each command starts, as the operator's press finds it.
            dataset.close();
            dataset.open();
            QElapsedTimer timer;
            timer.start();
            exam::assignSeats(dataset, QStringLiteral("30"), rng);
            seatTimes.push_back(timer.nsecsElapsed() / 1e6);

            dataset.close();
            dataset.open();
            timer.restart();
            exam::stampExamTime(dataset, QStringLiteral("2006-12-23 9:00 run %1").arg(r));
            timeTimes.push_back(timer.nsecsElapsed() / 1e6);

            if (r >= bareRuns) {
                std::printf("run %d: assignSeats %.1f ms, stampExamTime %.1f ms\n", r + 1, seatTimes.back(), timeTimes.back());
                std::fflush(stdout);
                continue;
            }
            // The bare loops start from the rows as the commands left them.
            select.addBindValue(marker);
            check(select.exec(), select);
            for (Seat &seat : seats) {
                select.next();
                seat = {select.value(0).toInt(), select.value(1).toInt(), select.value(2).toInt(), select.value(3).toString()};
            }
            select.finish();
            autocommitTimes.push_back(bare.run(seats, false));
            transactionTimes.push_back(bare.run(seats, true));
            std::printf("run %d: assignSeats %.1f ms, stampExamTime %.1f ms, bare autocommit %.1f ms, bare one "
                        "transaction %.1f ms\n",
                        r + 1, seatTimes.back(), timeTimes.back(), autocommitTimes.back(), transactionTimes.back());
            std::fflush(stdout);
        }

        dataset.close();
        QSqlQuery cleanup(database);
        cleanup.prepare(QStringLiteral("DELETE FROM EnrollData WHERE College = ?"));
        cleanup.addBindValue(marker);
        cleanup.exec();

        const double seatsMs = median(seatTimes);
        const double timeMs = median(timeTimes);
        const double autocommit = median(autocommitTimes);
        const double transaction = median(transactionTimes);
        std::printf("%s, %d records%s, median of %d runs (bare loops: %d)\n", embedded ? "SQLite file" : "PostgreSQL", records,
                    withPhotos ? " with photos" : "", runs, bareRuns);
        std::printf("  assignSeats            %9.1f ms   %.3fx autocommit   %.2fx one transaction\n", seatsMs,
                    seatsMs / autocommit, seatsMs / transaction);
        std::printf("  stampExamTime          %9.1f ms   %.3fx autocommit   %.2fx one transaction\n", timeMs,
                    timeMs / autocommit, timeMs / transaction);
        std::printf("  bare autocommit        %9.1f ms\n", autocommit);
        std::printf("  bare one transaction   %9.1f ms\n", transaction);
    } catch (const Error &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
