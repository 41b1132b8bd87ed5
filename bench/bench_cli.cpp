// Import and export through the command line: wall time and peak memory of the `tolvane`
// process, at two table sizes (memory should not grow with the rows), on the embedded database
// and on PostgreSQL, against a bare baseline in the same run: the same rows inserted by a
// prepared statement in one transaction, with no file and no checks.
//
//   cmake -B build-bench -DTOLVANE_BENCH=ON && cmake --build build-bench --target bench_cli tolvane
//   bash scripts/with-postgres.sh build-bench/bench/bench_cli [runs] [rows...]
//
// PostgreSQL is measured when TOLVANE_TEST_PG_HOST/PORT/USER/PASSWORD are set (scripts/with-postgres.sh).
// Each figure is the median of the runs (5 by default) of 2,000 and 10,000 rows.
// Imports with photos run twice: flat photos (each of one colour, which the server's compression
// shrinks to almost nothing) and camera-like ones (noise that no compression takes), the latter
// beside the server's floor for the same bytes: one binary COPY through libpq, no file, no checks.

#include "db/embeddedschema.h"
#include "photo/bmp.h"
#include "photos.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

/// @brief One child run: seconds and peak resident memory.
struct Sample
{
    double seconds;
    double peakMiB;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Runs the program with @p arguments and measures it alone (wait4 gives that child's rusage).
Sample runChild(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(stdout); // else the child's stdout would write our buffer a second time
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("tolvane failed: " + arguments.join(u' ').toStdString());
    return {clock.nsecsElapsed() / 1e9, usage.ru_maxrss / 1024.0};
}

/// @brief A server under test: how the program reaches it and how its table is made empty.
struct Server
{
    QString name;
    QStringList options;
    QSqlDatabase admin;
    QString schemaFile;

    void reset() const
    {
        QSqlQuery query(admin);
        if (admin.driverName() != QLatin1String("QPSQL")) {
            // The embedded EnrollData is a view over the records and their photos.
            query.exec(QStringLiteral("DROP VIEW IF EXISTS EnrollData"));
            query.exec(QStringLiteral("DROP TABLE IF EXISTS EnrollRecord"));
            query.exec(QStringLiteral("DROP TABLE IF EXISTS EnrollPhoto"));
        }
        query.exec(QStringLiteral("DROP TABLE IF EXISTS EnrollData"));
        QFile schema(schemaFile);
        if (!schema.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the schema");
        const QString text = QString::fromUtf8(schema.readAll());
        // PostgreSQL takes the script whole (its role block holds ";" inside "$$"); SQLite a statement a call.
        if (admin.driverName() == QLatin1String("QPSQL")) {
            if (!query.exec(text))
                throw std::runtime_error(query.lastError().text().toStdString());
            return;
        }
        for (const QString &sql : tolvane::db::sqliteStatements(text)) {
            if (!query.exec(sql))
                throw std::runtime_error(query.lastError().text().toStdString());
        }
    }
};

/// @brief What photos a list carries.
enum class Photos { None, Flat, Camera };

/// Writes a list of @p rows candidates, with or without photo files.
void writeList(const QString &file, int rows, const QString &photoDir, Photos photos)
{
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(photos == Photos::None ? "Name,Sex,IDCard,College,Major,Grade,Phone,ExamYear\n"
                                     : "Name,Sex,IDCard,College,Major,Grade,Phone,ExamYear,Photo\n");
    QImage image(120, 160, QImage::Format_RGB32);
    std::mt19937 random(1);
    for (int i = 0; i < rows; ++i) {
        QByteArray line = QStringLiteral("考生%1,男,1101051990%2,外国语学院,英语,2023,1380000%3,2024")
                              .arg(i % 100)
                              .arg(i, 8, 10, QLatin1Char('0'))
                              .arg(i % 10000, 4, 10, QLatin1Char('0'))
                              .toUtf8();
        if (photos != Photos::None) {
            if (photos == Photos::Flat)
                image.fill(qRgb(i % 256, (i / 256) % 256, 128));
            else
                image = tolvane::test::cameraPhoto(random);
            const QString name = QStringLiteral("%1/%2.bmp").arg(photoDir).arg(i);
            QFile photo(name);
            photo.open(QIODevice::WriteOnly);
            photo.write(tolvane::photo::writeBmp(image, 24));
            line += ',' + QDir(QFileInfo(file).absolutePath()).relativeFilePath(name).toUtf8();
        }
        out.write(line + '\n');
    }
}

/// The server's floor for the photos of @p photoDir: one binary COPY of name and photo through
/// libpq in one transaction, the files read as they go.
double bareCopy(const Server &server, int rows, const QString &photoDir)
{
    server.reset();
    const QByteArray options = QStringLiteral("host=%1 port=%2 dbname=Kavrel user=%3 password=%4")
                                   .arg(qEnvironmentVariable("TOLVANE_TEST_PG_HOST"), qEnvironmentVariable("TOLVANE_TEST_PG_PORT"),
                                        qEnvironmentVariable("TOLVANE_TEST_PG_USER"),
                                        qEnvironmentVariable("TOLVANE_TEST_PG_PASSWORD"))
                                   .toUtf8();
    QElapsedTimer clock;
    clock.start();
    PGconn *connection = PQconnectdb(options.constData());
    if (PQstatus(connection) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(connection));
    const auto run = [connection](const char *sql, ExecStatusType wanted) {
        PGresult *result = PQexec(connection, sql);
        const bool ok = PQresultStatus(result) == wanted;
        PQclear(result);
        if (!ok)
            throw std::runtime_error(PQerrorMessage(connection));
    };
    run("BEGIN", PGRES_COMMAND_OK);
    run("COPY EnrollData (Name, Photo) FROM STDIN (FORMAT binary)", PGRES_COPY_IN);
    const auto be16 = [](QByteArray &out, quint16 v) { out.append(char(v >> 8)).append(char(v & 0xff)); };
    const auto be32 = [](QByteArray &out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    QByteArray chunk("PGCOPY\n\xff\r\n\0", 11);
    be32(chunk, 0);
    be32(chunk, 0);
    for (int i = 0; i < rows; ++i) {
        QFile file(QStringLiteral("%1/%2.bmp").arg(photoDir).arg(i));
        file.open(QIODevice::ReadOnly);
        const QByteArray photo = file.readAll();
        const QByteArray name = QStringLiteral("考生%1").arg(i % 100).toUtf8();
        be16(chunk, 2);
        be32(chunk, quint32(name.size()));
        chunk += name;
        be32(chunk, quint32(photo.size()));
        chunk += photo;
        if (chunk.size() > (1 << 20) || i + 1 == rows) {
            if (i + 1 == rows)
                be16(chunk, 0xffff);
            if (PQputCopyData(connection, chunk.constData(), int(chunk.size())) != 1)
                throw std::runtime_error(PQerrorMessage(connection));
            chunk.clear();
        }
    }
    if (PQputCopyEnd(connection, nullptr) != 1)
        throw std::runtime_error(PQerrorMessage(connection));
    PGresult *result = PQgetResult(connection);
    const bool copied = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    while ((result = PQgetResult(connection)))
        PQclear(result);
    if (!copied)
        throw std::runtime_error(PQerrorMessage(connection));
    run("COMMIT", PGRES_COMMAND_OK);
    PQfinish(connection);
    return clock.nsecsElapsed() / 1e9;
}

/// The bare baseline: the rows of @p file (no photos) inserted by one prepared statement in one transaction.
double bareInsert(const Server &server, int rows)
{
    server.reset();
    QSqlDatabase db = server.admin;
    QElapsedTimer clock;
    clock.start();
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO EnrollData (Name, Sex, IDCard, College, Major, Grade, Phone, ExamYear) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < rows; ++i) {
        const QVariantList values{QStringLiteral("考生%1").arg(i % 100), QStringLiteral("男"),
                                  QStringLiteral("1101051990%1").arg(i, 8, 10, QLatin1Char('0')),
                                  QStringLiteral("外国语学院"), QStringLiteral("英语"), QStringLiteral("2023"),
                                  QStringLiteral("1380000%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
                                  QStringLiteral("2024")};
        for (int v = 0; v < values.size(); ++v)
            query.bindValue(v, values[v]);
        query.exec();
    }
    db.commit();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 10000};
    const QString program = QStringLiteral(TOLVANE_EXECUTABLE);
    QTemporaryDir dir;
    qputenv("TOLVANE_REGISTRY_FILE", dir.filePath(QStringLiteral("registry.ini")).toUtf8());
    const QString sqliteFile = dir.filePath(QStringLiteral("Kavrel.sqlite"));
    qputenv("TOLVANE_EMBEDDED_DB", sqliteFile.toUtf8());

    std::vector<Server> servers;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
        db.setDatabaseName(sqliteFile);
        db.open();
        servers.push_back({QStringLiteral("embedded"), {}, db, QStringLiteral(TOLVANE_SQL_DIR "/sqlite.sql")});
    }
    if (!qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_PORT")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg"));
        db.setHostName(qEnvironmentVariable("TOLVANE_TEST_PG_HOST"));
        db.setPort(qEnvironmentVariable("TOLVANE_TEST_PG_PORT").toInt());
        db.setUserName(qEnvironmentVariable("TOLVANE_TEST_PG_USER"));
        db.setPassword(qEnvironmentVariable("TOLVANE_TEST_PG_PASSWORD"));
        db.setDatabaseName(QStringLiteral("Kavrel"));
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        qputenv("TOLVANE_PASSWORD", qgetenv("TOLVANE_TEST_PG_PASSWORD"));
        servers.push_back({QStringLiteral("postgresql"),
                           {QStringLiteral("--server"),
                            qEnvironmentVariable("TOLVANE_TEST_PG_HOST") + u',' + qEnvironmentVariable("TOLVANE_TEST_PG_PORT"),
                            QStringLiteral("--user"), qEnvironmentVariable("TOLVANE_TEST_PG_USER")},
                           db, QStringLiteral(TOLVANE_SQL_DIR "/postgresql.sql")});
    }

    std::printf("%-10s %6s  %-22s %9s %9s  %s\n", "server", "rows", "work", "median s", "peak MiB", "bare insert s");
    for (int rows : sizes) {
        const QString plain = dir.filePath(QStringLiteral("plain-%1.csv").arg(rows));
        const QString withPhotos = dir.filePath(QStringLiteral("photos-%1.csv").arg(rows));
        const QString withCameraPhotos = dir.filePath(QStringLiteral("camera-%1.csv").arg(rows));
        const QString photoDir = dir.filePath(QStringLiteral("in-%1").arg(rows));
        const QString cameraDir = dir.filePath(QStringLiteral("camera-%1").arg(rows));
        QDir().mkpath(photoDir);
        QDir().mkpath(cameraDir);
        writeList(plain, rows, QString(), Photos::None);
        writeList(withPhotos, rows, photoDir, Photos::Flat);
        writeList(withCameraPhotos, rows, cameraDir, Photos::Camera);
        for (const Server &server : servers) {
            // Through a slow link the bare insert takes a minute a run: TOLVANE_BENCH_BARE_RUNS runs fewer.
            const int bareRuns = std::clamp(qEnvironmentVariableIsSet("TOLVANE_BENCH_BARE_RUNS")
                                                ? qEnvironmentVariableIntValue("TOLVANE_BENCH_BARE_RUNS")
                                                : runs,
                                            1, runs);
            std::vector<double> bare;
            for (int r = 0; r < bareRuns; ++r)
                bare.push_back(bareInsert(server, rows));
            const auto measure = [&](const char *work, const QStringList &arguments, bool emptyFirst) {
                std::vector<double> seconds;
                std::vector<double> peaks;
                for (int r = 0; r < runs; ++r) {
                    if (emptyFirst)
                        server.reset();
                    const Sample sample = runChild(QStringList{program} << arguments << server.options);
                    seconds.push_back(sample.seconds);
                    peaks.push_back(sample.peakMiB);
                }
                std::printf("%-10s %6d  %-22s %9.3f %9.1f  %.3f\n", qPrintable(server.name), rows, work, median(seconds),
                            median(peaks), median(bare));
                std::fflush(stdout);
            };
            measure("import, no photos", {QStringLiteral("import"), plain}, true);
            measure("import, photos", {QStringLiteral("import"), withPhotos}, true);
            if (server.name == u"postgresql") {
                std::vector<double> copies;
                for (int r = 0; r < runs; ++r)
                    copies.push_back(bareCopy(server, rows, cameraDir));
                std::printf("%-10s %6d  %-22s %9.3f %9s  %s\n", "postgresql", rows, "bare COPY, camera", median(copies), "",
                            "(the server's floor)");
            }
            measure("import, camera photos", {QStringLiteral("import"), withCameraPhotos}, true);
            measure("export csv, no photos", {QStringLiteral("export"), dir.filePath(QStringLiteral("out.csv"))}, false);
            measure("export csv, photos", {QStringLiteral("export"), dir.filePath(QStringLiteral("out.csv")),
                                           QStringLiteral("--photos"), dir.filePath(QStringLiteral("out"))},
                    false);
            measure("export xlsx, photos", {QStringLiteral("export"), dir.filePath(QStringLiteral("out.xlsx")),
                                            QStringLiteral("--photos"), dir.filePath(QStringLiteral("out"))},
                    false);
        }
        QDir(photoDir).removeRecursively();
        QDir(cameraDir).removeRecursively();
    }
    return 0;
}
