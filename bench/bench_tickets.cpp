// Admission tickets to PDF: our report against ReportLab drawing the same layout with the same
// photos, timed in the same run; then the print preview's time to first page and memory.
//
// Build and run (no server needed: the records live in a temporary embedded database):
//   apt-get install -y python3-reportlab
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON -DBUILD_TESTING=OFF
//   cmake --build build-bench --target bench_tickets
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_tickets [tickets] [runs] [preview-tickets]
// Defaults: 1000 tickets, 5 runs, 10000 tickets for the preview. Each record has its own
// 120 x 160 photo. Times are medians; memory is the peak resident set of the process that did
// the work (ours here, ReportLab and the preview in child processes of their own).
//   bench_tickets --preview N    only the print preview's time to first page and memory
//   bench_tickets --pictures N   only the pages recorded as QPictures (what the preview holds)

#include "app/platform.h"
#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "core/enrolfields.h"
#include "photo/bmp.h"
#include "report/ticketreport.h"
#include "widgets/ticketpreview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPicture>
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

long currentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

/// A distinct portrait for record @p i: a colour wash, a face and a stripe that encode @p i.
QImage portrait(int i)
{
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 60, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 200, 160));
    p.drawEllipse(30, 25, 60, 80);
    p.fillRect(15, 120, 90, 40, QColor::fromHsv((i * 91) % 360, 200, 120));
    for (int bit = 0; bit < 14; ++bit) {
        if (i & (1 << bit))
            p.fillRect(4 + bit * 8, 4, 6, 6, Qt::black);
    }
    return image;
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
/// there and a tab-separated list of the records for the ReportLab script.
void seed(int tickets, const QString &photoDir = {})
{
    db::Connection connection;
    connection.open(db::Login{}); // creates the file and its table
    QSqlDatabase database = connection.database();
    QSqlQuery query(database);
    database.transaction();
    query.exec(QStringLiteral("DELETE FROM EnrollData"));
    query.prepare(QStringLiteral("INSERT INTO EnrollData (%1, Photo) VALUES (%2?)")
                      .arg(kColumns.join(u','), QStringLiteral("?,").repeated(kColumns.size())));
    QFile list(photoDir + QStringLiteral("/records.tsv"));
    QTextStream out(&list);
    if (!photoDir.isEmpty() && !list.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write records.tsv");
    for (int i = 0; i < tickets; ++i) {
        const QStringList values = recordValues(i);
        for (int c = 0; c < values.size(); ++c) {
            const bool integer = kColumns[c] == u"ExamRoom" || kColumns[c] == u"ExamChair";
            query.addBindValue(integer ? QVariant(values[c].toInt()) : QVariant(values[c]));
        }
        const QByteArray bmp = photo::writeBmp(portrait(i), 24);
        query.addBindValue(bmp);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        if (!photoDir.isEmpty()) {
            const QString file = photoDir + QStringLiteral("/p%1.bmp").arg(i);
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(bmp) != bmp.size())
                throw std::runtime_error("cannot write a photo");
            out << values.join(u'\t') << u'\t' << file << u'\n';
        }
    }
    database.commit();
}

/// Opens the enrolment dataset on @p tickets fresh records.
void openSeeded(int tickets, db::Connection &connection, db::Dataset &dataset)
{
    seed(tickets);
    db::openEnrolment(connection, dataset, db::Login{});
}

/// The print preview itself: from the press to the moment it shows its first page.
int previewChild(int tickets)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    openSeeded(tickets, connection, dataset);
    widgets::TicketPreview form(&dataset);
    const long before = currentKiB();
    QElapsedTimer timer;
    double seconds = 0;
    long shownKiB = 0;
    QObject::connect(&form, &widgets::TicketPreview::previewShown, [&](QPrintPreviewDialog *window) {
        seconds = timer.elapsed() / 1000.0;
        shownKiB = currentKiB() - before;
        QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    });
    timer.start();
    form.preview();
    std::printf("preview of %d tickets (%d pages)\n", tickets, (tickets + 1) / 2);
    std::printf("  print preview dialog, press to first page shown: %.2f s; +%.1f MiB held then; peak RSS %.1f MiB\n",
                seconds, shownKiB / 1024.0, peakKiB(RUSAGE_SELF) / 1024.0);
    return 0;
}

/// The same pages recorded as one QPicture each, as a preview printer records them.
int picturesChild(int tickets)
{
    db::Connection connection;
    db::Dataset dataset(&connection);
    openSeeded(tickets, connection, dataset);
    const long before = currentKiB();
    QElapsedTimer timer;
    timer.start();
    report::TicketReport report(&dataset);
    std::vector<std::unique_ptr<QPicture>> pictures;
    pictures.push_back(std::make_unique<QPicture>());
    QPainter painter(pictures.back().get());
    const int dpi = 1200;
    double firstPage = 0;
    report.produce(painter, dpi, [&] {
        if (firstPage == 0)
            firstPage = timer.elapsed() / 1000.0;
        painter.end();
        pictures.push_back(std::make_unique<QPicture>());
        painter.begin(pictures.back().get());
    });
    painter.end();
    const double all = timer.elapsed() / 1000.0;
    long pictureBytes = 0;
    for (const auto &p : pictures)
        pictureBytes += p->size();
    std::printf("  pages as QPicture at %d dpi: first page %.3f s, all %zu pages %.2f s; +%.1f MiB held "
                "(%.1f MiB of picture data); peak RSS %.1f MiB\n",
                dpi, firstPage, pictures.size(), all, (currentKiB() - before) / 1024.0, pictureBytes / 1048576.0,
                peakKiB(RUSAGE_SELF) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    tolvane::app::tuneMemoryAllocator(); // as the program's own main does
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TOLVANE_EMBEDDED_DB", dir.filePath(QStringLiteral("Kavrel.sqlite")).toUtf8());
    qputenv("TOLVANE_REGISTRY_FILE", dir.filePath(QStringLiteral("registry.ini")).toUtf8());
    const QStringList args = app.arguments();
    try {
        if (args.value(1) == u"--preview")
            return previewChild(args.value(2, QStringLiteral("10000")).toInt());
        if (args.value(1) == u"--pictures")
            return picturesChild(args.value(2, QStringLiteral("10000")).toInt());

        const int tickets = args.value(1, QStringLiteral("1000")).toInt();
        const int runs = args.value(2, QStringLiteral("5")).toInt();
        const int previewTickets = args.value(3, QStringLiteral("10000")).toInt();

        const QString photos = dir.filePath(QStringLiteral("photos"));
        QDir().mkpath(photos);
        seed(tickets, photos);

        db::Connection connection;
        db::Dataset dataset(&connection);
        db::openEnrolment(connection, dataset, db::Login{});
        report::TicketReport report(&dataset);
        const QString pdf = dir.filePath(QStringLiteral("ours.pdf"));
        std::vector<double> ours;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            report.renderToPdf(pdf);
            ours.push_back(timer.elapsed() / 1000.0);
        }
        const long oursPeak = peakKiB(RUSAGE_SELF);
        const qint64 oursSize = QFileInfo(pdf).size();

        // ReportLab in a process of its own, measured by time(1): a forked child would count our
        // own pages in its peak.
        const QString script = QStringLiteral(TOLVANE_BENCH_DIR "/reportlab_tickets.py");
        const QString theirsPdf = dir.filePath(QStringLiteral("reportlab.pdf"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/time"),
                     {QStringLiteral("-f"), QStringLiteral("maxrss %M"), QStringLiteral("/usr/bin/python3"), script,
                      photos + QStringLiteral("/records.tsv"), theirsPdf, QString::number(runs)});
        python.waitForFinished(-1);
        const QString theirs = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
        long theirsPeak = 0;
        for (const QString &line : QString::fromUtf8(python.readAllStandardError()).split(u'\n')) {
            if (line.startsWith(QStringLiteral("maxrss ")))
                theirsPeak = line.mid(7).toLong();
            else if (!line.isEmpty())
                std::fprintf(stderr, "%s\n", qPrintable(line));
        }

        std::printf("%d tickets with 120x160 photos to PDF, median of %d runs\n", tickets, runs);
        std::printf("  ours      : %.2f s, peak RSS %.1f MiB (bench process, data included), PDF %.1f MiB\n",
                    median(ours), oursPeak / 1024.0, oursSize / 1048576.0);
        std::printf("  ReportLab : %s s, peak RSS %.1f MiB, PDF %.1f MiB\n", qPrintable(theirs), theirsPeak / 1024.0,
                    QFileInfo(theirsPdf).size() / 1048576.0);
        std::fflush(stdout);

        // Each preview measurement in a process of its own, so that each peak is its own.
        for (const QString &mode : {QStringLiteral("--preview"), QStringLiteral("--pictures")}) {
            if (previewTickets <= 0)
                break;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), {mode, QString::number(previewTickets)});
            child.waitForFinished(-1);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_tickets: %s\n", e.what());
        return 1;
    }
    return 0;
}
