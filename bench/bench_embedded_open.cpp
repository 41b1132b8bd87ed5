// Opening the embedded database at desk scale: the time until the first record is shown, on a
// file whose records hold camera-like photos, as a real desk's do.
//
//   bench_embedded_open FILE [records] [runs]
//
// The file is made by the program's own schema (the first connect), then filled; each run opens a
// new connection and the enrolment dataset, and reads the first record's name and photo.

#include "core/error.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "photo/bmp.h"
#include "photos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace tolvane;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_embedded_open FILE [records] [runs]\n");
        return 2;
    }
    const int records = args.size() > 2 ? args.at(2).toInt() : 100000;
    const int runs = args.size() > 3 ? args.at(3).toInt() : 5;
    QFile::remove(args.at(1));
    qputenv("TOLVANE_EMBEDDED_DB", args.at(1).toUtf8());
    try {
        {
            db::Connection connection;
            connection.open(db::Login{});
            QSqlDatabase database = connection.database();
            std::vector<QByteArray> photos;
            std::mt19937 random(7);
            for (int i = 0; i < 50; ++i)
                photos.push_back(photo::writeBmp(test::cameraPhoto(random), 24));
            QSqlQuery insert(database);
            insert.prepare(QStringLiteral("INSERT INTO EnrollData (Name, College, ExamYear, ExamRoom, ExamChair, ExamNumber, "
                                          "ExamTime, Photo) VALUES (?, 'bench', '2006', ?, ?, ?, '', ?)"));
            database.transaction();
            for (int i = 0; i < records; ++i) {
                insert.addBindValue(QStringLiteral("n%1").arg(i % 1000));
                insert.addBindValue(i / 30 + 1);
                insert.addBindValue(i % 30 + 1);
                insert.addBindValue(QStringLiteral("2006%1").arg(i, 5, 10, QChar(u'0')));
                insert.addBindValue(photos[size_t(i) % photos.size()]);
                if (!insert.exec()) {
                    std::fprintf(stderr, "error: %s\n", qPrintable(insert.lastError().text()));
                    return 1;
                }
            }
            database.commit();
        }
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            db::Connection connection;
            connection.open(db::Login{});
            db::Dataset dataset(&connection);
            dataset.open();
            const QString name = dataset.displayText(u"Name");
            const QByteArray photo = dataset.photo();
            times.push_back(timer.nsecsElapsed() / 1e6);
            std::printf("run %d: first record shown after %.1f ms (%s, photo %lld bytes)\n", r + 1, times.back(),
                        qPrintable(name), qlonglong(photo.size()));
            std::fflush(stdout);
        }
        std::sort(times.begin(), times.end());
        std::printf("SQLite file, %d records with photos: first record shown after %.1f ms (median of %d)\n", records,
                    times[times.size() / 2], runs);
    } catch (const Error &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
