// Seat assignment over 10,000 records against the floor it cannot beat: the same number of
// prepared single-row UPDATEs over one connection, timed in the same run.
//
// Build and run (the server comes from scripts/with-postgres.sh, which exports the variables):
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON -DBUILD_TESTING=OFF
//   cmake --build build-bench --target bench_seats
//   bash scripts/with-postgres.sh build-bench/bench/bench_seats [records] [runs]
// It reads TOLVANE_TEST_PG_HOST, _PORT, _USER and _PASSWORD, works in the database Kavrel,
// creates the table if it is missing, and adds and afterwards removes its own rows only
// (marked by their College), so an existing table keeps its data.

#include "db/connection.h"
#include "db/connectionstring.h"
#include "db/dataset.h"
#include "core/error.h"
#include "exam/seatassignment.h"
#include "exam/random.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace tolvane;

namespace {

void run(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int records = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int runs = args.size() > 2 ? args.at(2).toInt() : 5;
    if (env("TOLVANE_TEST_PG_HOST").isEmpty()) {
        std::fprintf(stderr, "TOLVANE_TEST_PG_HOST is not set; run under scripts/with-postgres.sh\n");
        return 2;
    }

    try {
        db::Connection connection;
        connection.setParameterString(db::joinParameters({
            {QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1")},
            {QStringLiteral("Password"), env("TOLVANE_TEST_PG_PASSWORD")},
            {QStringLiteral("User ID"), env("TOLVANE_TEST_PG_USER")},
            {QStringLiteral("Initial Catalog"), QString::fromLatin1(db::kCatalog)},
            {QStringLiteral("Data Source"), env("TOLVANE_TEST_PG_HOST") + u',' + env("TOLVANE_TEST_PG_PORT")},
        }));
        connection.open();
        QSqlDatabase database = connection.database();
        QSqlQuery query(database);

        QFile schema(QStringLiteral(TOLVANE_SQL_DIR "/postgresql.sql"));
        if (!schema.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read sql/postgresql.sql");
        run(query, QString::fromUtf8(schema.readAll()));

        const QString marker = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
        QSqlQuery insert(database);
        insert.prepare(QStringLiteral("insert into EnrollData (Name, College, ExamYear) values (?, ?, ?)"));
        database.transaction();
        for (int i = 0; i < records; ++i) {
            insert.bindValue(0, QStringLiteral("n%1").arg(i % 1000));
            insert.bindValue(1, marker);
            insert.bindValue(2, QStringLiteral("2006"));
            if (!insert.exec())
                throw std::runtime_error(insert.lastError().text().toStdString());
        }
        database.commit();

        std::vector<int> ids;
        QSqlQuery select(database);
        select.prepare(QStringLiteral("select Id from EnrollData where College = ? order by Id"));
        select.addBindValue(marker);
        if (!select.exec())
            throw std::runtime_error(select.lastError().text().toStdString());
        while (select.next())
            ids.push_back(select.value(0).toInt());

        db::Dataset dataset(&connection);
        dataset.setStatement(QStringLiteral("select * from EnrollData where College = ?"), {marker});

        std::vector<double> seatTimes;
        std::vector<double> bareTimes;
        exam::LcgRandom rng(12345);
        QSqlQuery update(database);
        update.prepare(QStringLiteral(
            "update EnrollData set ExamRoom = ?, ExamChair = ?, ExamNumber = ? where Id = ?"));

        for (int r = 0; r < runs; ++r) {
            dataset.close();
            dataset.open(); // not timed: the snapshot is read before the command starts
            QElapsedTimer timer;
            timer.start();
            exam::assignSeats(dataset, QStringLiteral("30"), rng);
            seatTimes.push_back(timer.nsecsElapsed() / 1e6);

            timer.restart();
            int k = 0;
            for (int id : ids) {
                ++k;
                update.bindValue(0, k / 30 + 1);
                update.bindValue(1, k % 30 + 1);
                update.bindValue(2, QStringLiteral("2006000%1000%2").arg(k / 30 + 1).arg(k % 30 + 1));
                update.bindValue(3, id);
                if (!update.exec())
                    throw std::runtime_error(update.lastError().text().toStdString());
            }
            bareTimes.push_back(timer.nsecsElapsed() / 1e6);
            std::printf("run %d: assignSeats %.1f ms, bare updates %.1f ms\n", r + 1, seatTimes.back(),
                        bareTimes.back());
        }

        dataset.close();
        QSqlQuery cleanup(database);
        cleanup.prepare(QStringLiteral("delete from EnrollData where College = ?"));
        cleanup.addBindValue(marker);
        cleanup.exec();

        const double seats = median(seatTimes);
        const double bare = median(bareTimes);
        std::printf("records %d, runs %d\n", records, runs);
        std::printf("median assignSeats   %.1f ms (%.1f us/record)\n", seats, seats * 1000.0 / records);
        std::printf("median bare updates  %.1f ms (%.1f us/record)\n", bare, bare * 1000.0 / records);
        std::printf("ratio                %.2f\n", seats / bare);
    } catch (const Error &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
