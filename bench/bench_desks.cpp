// Desks saving at once against one PostgreSQL server: N threads, each a desk with its own
// connection and its own dataset, look up random records of one table of 10,000 with photos,
// change one field and save, for a fixed time.
//
//   bench_desks DESKS [seconds] [records]     TOLVANE_TEST_PG_HOST, _PORT, _USER, _PASSWORD
//
// Prints saves per second, the median and 99th-percentile save latency over all saves of all
// desks (from the call to the save until it returns), the conflicts the desks were told of, and
// the lost updates found by comparing every desk's log of its saves with the table at the end:
// a save reported done whose value is not the row's last, or a save that overwrote a value it
// had not read without a conflict error. scripts/bench.sh runs it for 1, 10 and 50 desks on a
// durable cluster. The program adds and afterwards removes its own rows (marked by College).

#include "core/error.h"
#include "db/connection.h"
#include "setupdatabase.h"
#include "db/dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tolvane;
using Clock = std::chrono::steady_clock;

namespace {

void check(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw std::runtime_error(query.lastError().text().toStdString());
}

/// @brief One save a desk made: which row, what it read, what it wrote, when the save returned.
struct Save
{
    int key = 0;
    QString read;
    QString written;
    Clock::time_point done;
    double milliseconds = 0;
    bool confirmed = false;
};

/// @brief What one desk did.
struct DeskLog
{
    std::vector<Save> saves;
    int conflicts = 0;
    int otherErrors = 0;
    QString firstError;
};

db::Login loginFromEnvironment()
{
    return {qEnvironmentVariable("TOLVANE_TEST_PG_USER"), qEnvironmentVariable("TOLVANE_TEST_PG_PASSWORD"),
            qEnvironmentVariable("TOLVANE_TEST_PG_HOST"), qEnvironmentVariable("TOLVANE_TEST_PG_PORT")};
}

/// One desk until @p deadline: look a random record up, change its phone, save.
void runDesk(int desk, const std::vector<int> &keys, Clock::time_point deadline, DeskLog &log)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    try {
        connection.open(loginFromEnvironment());
    } catch (const Error &e) {
        ++log.otherErrors;
        log.firstError = e.message();
        return;
    }
    std::mt19937 random(std::random_device{}() + unsigned(desk));
    std::uniform_int_distribution<size_t> pick(0, keys.size() - 1);
    int sequence = 0;
    while (Clock::now() < deadline) {
        const int key = keys[pick(random)];
        Save save;
        save.key = key;
        save.written = QStringLiteral("d%1-%2").arg(desk).arg(++sequence);
        try {
            dataset.setStatement(QStringLiteral("SELECT * FROM EnrollData WHERE Id = ?"), {key});
            dataset.open();
            save.read = dataset.displayText(u"Phone");
            dataset.edit();
            dataset.setFieldValue(u"Phone", save.written);
            const Clock::time_point start = Clock::now();
            try {
                dataset.post();
                save.confirmed = true;
            } catch (const Error &e) {
                if (e.kind() == ErrorKind::Conflict) {
                    ++log.conflicts;
                } else {
                    ++log.otherErrors;
                    if (log.firstError.isEmpty())
                        log.firstError = e.message();
                }
                dataset.cancel();
            }
            save.done = Clock::now();
            save.milliseconds = std::chrono::duration<double, std::milli>(save.done - start).count();
            log.saves.push_back(save);
        } catch (const Error &e) {
            ++log.otherErrors;
            if (log.firstError.isEmpty())
                log.firstError = e.message();
        }
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int desks = args.value(1).toInt();
    const int seconds = args.size() > 2 ? args.at(2).toInt() : 30;
    const int records = args.size() > 3 ? args.at(3).toInt() : 10000;
    if (desks < 1 || seconds < 1 || records < 1 || qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_HOST")) {
        std::fprintf(stderr, "usage: bench_desks DESKS [seconds] [records], with TOLVANE_TEST_PG_HOST, _PORT, _USER, "
                             "_PASSWORD set\n");
        return 2;
    }
    qputenv("TOLVANE_SERVER_KIND", "postgresql");

    try {
        db::Connection connection;
        connection.open(loginFromEnvironment());
        QSqlDatabase database = bench::setupDatabase(connection, loginFromEnvironment());
        QSqlQuery query(database);
        QFile schema(QStringLiteral(TOLVANE_SQL_DIR "/postgresql.sql"));
        if (!schema.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read sql/postgresql.sql");
        check(query.exec(QString::fromUtf8(schema.readAll())), query);

        // Every record holds a photo of a camera's usual size.
        const QString marker = QStringLiteral("desks-%1").arg(QCoreApplication::applicationPid());
        QByteArray photo(57 * 1024, '\0');
        std::mt19937 bytes(7);
        for (char &c : photo)
            c = char(bytes() & 0xff);
        photo[0] = 'B';
        photo[1] = 'M';
        QSqlQuery insert(database);
        check(insert.prepare(QStringLiteral("INSERT INTO EnrollData (Name, College, Phone, Photo) VALUES (?, ?, '', ?)")),
              insert);
        database.transaction();
        for (int i = 0; i < records; ++i) {
            insert.addBindValue(QStringLiteral("n%1").arg(i));
            insert.addBindValue(marker);
            insert.addBindValue(photo);
            check(insert.exec(), insert);
        }
        database.commit();
        std::vector<int> keys;
        check(query.exec(QStringLiteral("SELECT Id FROM EnrollData WHERE College = '%1'").arg(marker)), query);
        while (query.next())
            keys.push_back(query.value(0).toInt());

        std::vector<DeskLog> logs{size_t(desks)};
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
        {
            std::vector<std::jthread> threads;
            for (int d = 0; d < desks; ++d)
                threads.emplace_back([&, d] { runDesk(d, keys, deadline, logs[size_t(d)]); });
        }

        // Each row's confirmed saves in the order they returned: each must have read what the one
        // before it wrote, and the last one's value must be the row's.
        std::map<int, std::vector<const Save *>> byRow;
        std::vector<double> latencies;
        int conflicts = 0;
        int otherErrors = 0;
        QString firstError;
        for (const DeskLog &log : logs) {
            conflicts += log.conflicts;
            otherErrors += log.otherErrors;
            if (firstError.isEmpty())
                firstError = log.firstError;
            for (const Save &save : log.saves) {
                latencies.push_back(save.milliseconds);
                if (save.confirmed)
                    byRow[save.key].push_back(&save);
            }
        }
        std::map<int, QString> final;
        check(query.exec(QStringLiteral("SELECT Id, Phone FROM EnrollData WHERE College = '%1'").arg(marker)), query);
        while (query.next())
            final[query.value(0).toInt()] = query.value(1).toString();
        // A crossing: a value that landed in a row or a column it was not written for.
        std::map<int, std::set<QString>> writtenFor;
        for (const DeskLog &log : logs) {
            for (const Save &save : log.saves)
                writtenFor[save.key].insert(save.written);
        }
        int crossings = 0;
        for (const auto &[key, value] : final) {
            if (!value.isEmpty() && !writtenFor[key].contains(value))
                ++crossings;
        }
        check(query.exec(QStringLiteral("SELECT count(*) FROM EnrollData WHERE College = '%1' AND (Major IS NOT NULL OR "
                                        "Grade IS NOT NULL OR ExamTime IS NOT NULL OR Name NOT LIKE 'n%%')")
                             .arg(marker)),
              query);
        if (query.next())
            crossings += query.value(0).toInt();
        int lost = 0;
        qint64 confirmed = 0;
        for (auto &[key, saves] : byRow) {
            // Each save writes a value of its own, so a row's confirmed saves must form one chain,
            // each reading what the one before it wrote. The clocks of threads that share two cores
            // cannot order them: the chain is followed by value.
            confirmed += qint64(saves.size());
            std::map<QString, std::vector<const Save *>> byRead;
            for (const Save *save : saves)
                byRead[save->read].push_back(save);
            int forks = 0; // saves confirmed over a value another confirmed save had also read
            for (const auto &[read, readers] : byRead)
                forks += int(readers.size()) - 1;
            QString value; // the rows start with no phone
            size_t onChain = 0;
            for (auto next = byRead.find(value); next != byRead.end() && onChain < saves.size(); next = byRead.find(value)) {
                value = next->second.front()->written;
                ++onChain;
            }
            lost += std::max(forks, int(saves.size() - onChain)); // overwrote a value it had not read, unwarned
            if (final[key] != value)
                ++lost; // a save reported done whose value the row does not hold
        }

        std::printf("%3d desks, %d s: %8.1f saves/s, median %6.2f ms, p99 %7.2f ms, %lld saves, %d conflicts, "
                    "%d other errors, %d lost updates, %d crossings\n",
                    desks, seconds, double(confirmed) / seconds, percentile(latencies, 0.5), percentile(latencies, 0.99),
                    static_cast<long long>(confirmed), conflicts, otherErrors, lost, crossings);
        if (!firstError.isEmpty())
            std::printf("    first other error: %s\n", qPrintable(firstError));

        check(query.exec(QStringLiteral("DELETE FROM EnrollData WHERE College = '%1'").arg(marker)), query);
        return lost == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_desks: %s\n", e.what());
        return 1;
    }
}
