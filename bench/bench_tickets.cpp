// Admission tickets to PDF: our report against ReportLab drawing the same layout with the same
// photos, timed in the same run; then a large site: its PDF's memory and the print preview's
// time to first page, page turn and memory.
//
// Build and run (no server needed: the records live in a temporary embedded database):
//   bash scripts/bench.sh tickets
// or by hand:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON -DBUILD_TESTING=OFF
//   cmake --build build-bench --target bench_tickets
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_tickets [tickets] [runs] [preview-tickets]
// Defaults: 1000 tickets, 5 runs, 10000 tickets for the large site. Each record has its own
// camera-like 120 x 160 photo (a smooth face-like picture with Gaussian noise of 4 grey levels,
// generator seeded with 1). Both photo settings are measured: ours stores them as quality-90 JPEG
// or losslessly; ReportLab gets the same photos as JPEG files (which it embeds as they are) or as
// BMP files (which it stores losslessly). Times are medians; memory is the peak resident set of a
// process that only opens the prepared database and prints (ours and ReportLab's alike), or opens
// the preview.
//   bench_tickets --pdf N RUNS FILE FORMAT   prints the prepared database RUNS times to FILE,
//                                            photos as FORMAT (jpeg or lossless)
//   bench_tickets --preview N         opens the preview on the prepared database
//   bench_tickets --seed N            prepares the database (for profiling a child by hand: set
//                                     TOLVANE_EMBEDDED_DB and TOLVANE_BENCH_CHILD=1 first)

#include "app/platform.h"
#include "db/connect.h"
#include "db/connection.h"
#include "setupdatabase.h"
#include "db/dataset.h"
#include "core/enrolfields.h"
#include "photo/bmp.h"
#include "photos.h"
#include "report/photoformat.h"
#include "report/ticketreport.h"
#include "core/texts.h"
#include "widgets/ticketpreview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QAction>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace tolvane;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

long peakKiB(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

QStringList recordValues(int i)
{
    // Name, Sex, IDCard, Phone, College, Major, Grade, ExamRoom, ExamChair, ExamNumber, ExamTime
    return {QStringLiteral("考生%1").arg(i % 1000),
            i % 2 ? QStringLiteral("男") : QStringLiteral("女"),
            QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("计算机学院"),
            QStringLiteral("软件工程"),
            QStringLiteral("2021级"),
            QString::number(i / 30 + 1),
            QString::number(i % 30 + 1),
            QStringLiteral("2024%1").arg(i, 6, 10, QLatin1Char('0')),
            QStringLiteral("2024年6月15日 9:00")};
}

const QStringList kColumns{"Name",    "Sex",   "IDCard",   "Phone",     "College",   "Major",
                           "Grade",   "ExamRoom", "ExamChair", "ExamNumber", "ExamTime"};

/// Fills the embedded database with @p tickets records; with @p photoDir, also writes each photo
/// there, as BMP and as the quality-90 JPEG our writer makes, and a tab-separated list of the
/// records for the ReportLab script for each (records-lossless.tsv, records-jpeg.tsv).
void seed(int tickets, const QString &photoDir = {})
{
    db::Connection connection;
    connection.open(db::Login{}); // creates the file and its table
    QSqlDatabase database = bench::setupDatabase(connection, db::Login{});
    QSqlQuery query(database);
    database.transaction();
    query.exec(QStringLiteral("DELETE FROM EnrollData"));
    query.prepare(QStringLiteral("INSERT INTO EnrollData (%1, Photo) VALUES (%2?)")
                      .arg(kColumns.join(u','), QStringLiteral("?,").repeated(kColumns.size())));
    QFile lossless(photoDir + QStringLiteral("/records-lossless.tsv"));
    QFile jpeg(photoDir + QStringLiteral("/records-jpeg.tsv"));
    QTextStream losslessList(&lossless);
    QTextStream jpegList(&jpeg);
    if (!photoDir.isEmpty() && (!lossless.open(QIODevice::WriteOnly) || !jpeg.open(QIODevice::WriteOnly)))
        throw std::runtime_error("cannot write the record lists");
    const auto writeFile = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a photo");
    };
    std::mt19937 random(1);
    for (int i = 0; i < tickets; ++i) {
        const QStringList values = recordValues(i);
        for (int c = 0; c < values.size(); ++c) {
            const bool integer = kColumns[c] == u"ExamRoom" || kColumns[c] == u"ExamChair";
            query.addBindValue(integer ? QVariant(values[c].toInt()) : QVariant(values[c]));
        }
        const QImage photo = test::cameraPhoto(random);
        const QByteArray bmp = photo::writeBmp(photo, 24);
        query.addBindValue(bmp);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        if (!photoDir.isEmpty()) {
            const QString bmpFile = photoDir + QStringLiteral("/p%1.bmp").arg(i);
            const QString jpegFile = photoDir + QStringLiteral("/p%1.jpg").arg(i);
            writeFile(bmpFile, bmp);
            writeFile(jpegFile, report::encodeJpeg(photo::readBmp(bmp)));
            losslessList << values.join(u'\t') << u'\t' << bmpFile << u'\n';
            jpegList << values.join(u'\t') << u'\t' << jpegFile << u'\n';
        }
    }
    database.commit();
}

/// The print preview itself: from the press to its first page drawn, then page turns.
int previewChild(int tickets)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    db::openEnrolment(connection, dataset, db::Login{});
    widgets::TicketPreview form(&dataset);
    QElapsedTimer timer;
    double firstPage = 0;
    std::vector<double> turns;
    QObject::connect(&form, &widgets::TicketPreview::previewShown, [&](widgets::PrintPreviewWindow *window) {
        // The first page counts once the window has drawn it.
        int drawn = 0;
        QObject::connect(window->view(), &widgets::PageView::pageDrawn, window, [&drawn] { ++drawn; });
        while (drawn == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        firstPage = timer.elapsed() / 1000.0;
        QAction *next = window->command(texts::PreviewCommand::NextPage);
        for (int turn = 0; turn < 25; ++turn) {
            const int before = drawn;
            QElapsedTimer one;
            one.start();
            next->trigger();
            window->view()->viewport()->repaint();
            if (drawn > before) // a page not drawn yet: the turn drew it
                turns.push_back(one.nsecsElapsed() / 1.0e6);
        }
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    });
    timer.start();
    form.preview();
    std::printf("  preview of %d tickets: press to first page %.3f s, page turn median %.1f ms (%zu turns), peak RSS "
                "%.1f MiB\n",
                tickets, firstPage, turns.empty() ? 0.0 : median(turns), turns.size(), peakKiB(RUSAGE_SELF) / 1024.0);
    return 0;
}

/// The report to PDF @p runs times from the prepared database: median time, peak memory, size.
int pdfChild(int tickets, int runs, const QString &pdf, report::PhotoFormat format)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    db::openEnrolment(connection, dataset, db::Login{});
    report::TicketReport report(&dataset);
    report.setPhotoFormat(format);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        report.writePdf(pdf);
        times.push_back(timer.elapsed() / 1000.0);
    }
    std::printf("%d %.3f %ld %lld\n", tickets, median(times), peakKiB(RUSAGE_SELF),
                static_cast<long long>(QFileInfo(pdf).size()));
    return 0;
}

/// Runs this program again in mode @p args and returns its standard output.
QString runChild(const QStringList &args, bool forward = false)
{
    QProcess child;
    child.setProcessChannelMode(forward ? QProcess::ForwardedChannels : QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    tolvane::app::tuneMemoryAllocator(); // as the program's own main does
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // A child measures the database its parent prepared: it inherits the parent's file.
    if (!qEnvironmentVariableIsSet("TOLVANE_BENCH_CHILD")) {
        qputenv("TOLVANE_EMBEDDED_DB", dir.filePath(QStringLiteral("Kavrel.sqlite")).toUtf8());
        qputenv("TOLVANE_REGISTRY_FILE", dir.filePath(QStringLiteral("registry.ini")).toUtf8());
        qputenv("TOLVANE_BENCH_CHILD", "1");
    }
    const QStringList args = app.arguments();
    try {
        if (args.value(1) == u"--preview")
            return previewChild(args.value(2).toInt());
        if (args.value(1) == u"--seed") {
            seed(args.value(2).toInt());
            return 0;
        }
        if (args.value(1) == u"--pdf")
            return pdfChild(args.value(2).toInt(), args.value(3).toInt(), args.value(4),
                            report::parsePhotoFormat(args.value(5)).value_or(report::PhotoFormat::Jpeg));

        const int tickets = args.value(1, QStringLiteral("1000")).toInt();
        const int runs = args.value(2, QStringLiteral("5")).toInt();
        const int previewTickets = args.value(3, QStringLiteral("10000")).toInt();

        const QString photos = dir.filePath(QStringLiteral("photos"));
        QDir().mkpath(photos);
        seed(tickets, photos);

        double oursPeak = 0;
        for (const QString &format : {QStringLiteral("jpeg"), QStringLiteral("lossless")}) {
            // Ours in a process that only opens the prepared database and prints, like ReportLab's.
            const QString pdf = dir.filePath(QStringLiteral("ours.pdf"));
            const QStringList ours =
                runChild({QStringLiteral("--pdf"), QString::number(tickets), QString::number(runs), pdf, format})
                    .split(u' ');

            // ReportLab in a process of its own, measured by time(1), with the same photos.
            const QString script = QStringLiteral(TOLVANE_BENCH_DIR "/reportlab_tickets.py");
            const QString theirsPdf = dir.filePath(QStringLiteral("reportlab.pdf"));
            QProcess python;
            python.start(QStringLiteral("/usr/bin/time"),
                         {QStringLiteral("-f"), QStringLiteral("maxrss %M"), QStringLiteral("/usr/bin/python3"), script,
                          photos + QStringLiteral("/records-%1.tsv").arg(format), theirsPdf, QString::number(runs)});
            python.waitForFinished(-1);
            const double theirs = QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble();
            long theirsPeak = 0;
            for (const QString &line : QString::fromUtf8(python.readAllStandardError()).split(u'\n')) {
                if (line.startsWith(QStringLiteral("maxrss ")))
                    theirsPeak = line.mid(7).toLong();
                else if (!line.isEmpty())
                    std::fprintf(stderr, "%s\n", qPrintable(line));
            }
            const double oursTime = ours.value(1).toDouble();
            oursPeak = std::max(oursPeak, ours.value(2).toDouble() / 1024.0);
            const double oursSize = ours.value(3).toDouble() / 1048576.0;
            const double theirsSize = QFileInfo(theirsPdf).size() / 1048576.0;
            std::printf("%d tickets with camera-like 120x160 photos to PDF, photos %s, median of %d runs\n", tickets,
                        qPrintable(format), runs);
            std::printf("  ours      : %.2f s, peak RSS %.1f MiB, PDF %.2f MiB\n", oursTime,
                        ours.value(2).toDouble() / 1024.0, oursSize);
            std::printf("  ReportLab : %.2f s, peak RSS %.1f MiB, PDF %.2f MiB\n", theirs, theirsPeak / 1024.0,
                        theirsSize);
            std::printf("  ratio     : time %.2fx, memory %.2fx, size %.2fx\n", oursTime / theirs,
                        ours.value(2).toDouble() / theirsPeak, oursSize / theirsSize);
            std::fflush(stdout);
        }

        if (previewTickets > 0) {
            // The large site: its database prepared once; the PDF once, the preview in its own process.
            seed(previewTickets);
            for (const QString &format : {QStringLiteral("jpeg"), QStringLiteral("lossless")}) {
                const QStringList big = runChild({QStringLiteral("--pdf"), QString::number(previewTickets),
                                                  QStringLiteral("1"), dir.filePath(QStringLiteral("big.pdf")), format})
                                            .split(u' ');
                std::printf("%d tickets to PDF, photos %s: %.2f s, peak RSS %.1f MiB (%d tickets: at most %.1f MiB), "
                            "PDF %.1f MB\n",
                            previewTickets, qPrintable(format), big.value(1).toDouble(), big.value(2).toDouble() / 1024.0,
                            tickets, oursPeak, big.value(3).toDouble() / 1.0e6);
                std::fflush(stdout);
            }
            runChild({QStringLiteral("--preview"), QString::number(previewTickets)}, true);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_tickets: %s\n", e.what());
        return 1;
    }
    return 0;
}
