// `tolvane tickets` and `tolvane rosters` through the built program: photo formats, the list of
// what the texts could not show, tall scripts on a machine with their fonts, wrong usage.

#include "children.h"
#include "commandrun.h"
#include "fontsetup.h"
#include "candidates.h"
#include "photos.h"
#include "servertest.h"

#include "photo/bmp.h"
#include "report/ticketlayout.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include <csignal>

using namespace tolvane;
using namespace tolvane::test;

namespace {


/// Runs `tolvane` on @p tdb's server, without a display, in @p env (the test's own environment when empty).
ChildRun runTolvane(const TestDatabase &tdb, QStringList arguments, QProcessEnvironment env = {})
{
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    arguments << test::serverArguments(tdb);
    env.insert(QStringLiteral("TOLVANE_PASSWORD"), tdb.login().password);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return runChild(QStringLiteral(TOLVANE_EXECUTABLE), arguments, env);
}

/// The colour images of @p pdf as their raw streams, in page order: pdfimages names each image's
/// object, and the stream's bytes are read from the file as they stand (a JPEG stream is the JPEG file).
QList<QByteArray> rawImageStreams(const QString &pdf)
{
    const ChildRun list = runChild(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    QFile file(pdf);
    if (list.status != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<QByteArray> streams;
    // page num type width height color comp bpc enc interp object ID ...
    const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+image\\s+\\d+\\s+\\d+\\s+rgb\\s+\\S+\\s+\\S+\\s+\\S+"
                                                "\\s+\\S+\\s+(\\d+)\\s+0\\b"),
                                 QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(QString::fromUtf8(list.out)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QByteArray start = '\n' + match.captured(1).toLatin1() + " 0 obj";
        const qsizetype object = bytes.indexOf(start);
        const qsizetype stream = bytes.indexOf("stream\n", object);
        const QRegularExpression length(QStringLiteral("/Length (\\d+)"));
        const QRegularExpressionMatch size =
            length.match(QString::fromLatin1(bytes.mid(object, stream - object)));
        if (object < 0 || stream < 0 || !size.hasMatch())
            return {};
        streams << bytes.mid(stream + 7, size.captured(1).toInt());
    }
    return streams;
}

/// Ink pixels of @p image inside @p mm (millimetres at @p dpi).
int ink(const QImage &image, const QRectF &mm, int dpi)
{
    const double perMm = dpi / 25.4;
    const QRect area = QRectF(mm.topLeft() * perMm, mm.size() * perMm).toRect().intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return count;
}

} // namespace

/// @brief The tickets and sign-in sheets commands through the built program, against both servers.
class TestTickets : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Camera-like photos: lossless keeps every pixel; JPEG, the default, keeps each photo close
    // (PSNR ≥ 34 dB against its BMP) in a far smaller file. Sign-in sheets' thumbnails alike.
    void photoFormats_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("whole"); // the photos are whole: their pixels are compared
        QTest::newRow("tickets, default") << "tickets" << QStringList() << false << true;
        QTest::newRow("tickets, jpeg") << "tickets" << QStringList{QStringLiteral("--photo-format"), QStringLiteral("jpeg")}
                                       << false << true;
        QTest::newRow("tickets, lossless") << "tickets"
                                           << QStringList{QStringLiteral("--photo-format"), QStringLiteral("lossless")}
                                           << true << true;
        // A sheet's thumbnail is the middle of the photo with its cell's proportions.
        QTest::newRow("rosters, default") << "rosters" << QStringList() << false << false;
        QTest::newRow("rosters, lossless") << "rosters"
                                           << QStringList{QStringLiteral("--photo-format"), QStringLiteral("lossless")}
                                           << true << false;
    }
    void photoFormats()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, options);
        QFETCH(bool, exact);
        QFETCH(bool, whole);
        TOLVANE_SERVER_DATABASE(tdb);
        std::mt19937 random(1);
        QList<QImage> photos;
        for (int i = 0; i < 4; ++i) {
            const QByteArray bmp = photo::writeBmp(test::cameraPhoto(random), 24);
            photos << photo::readBmp(bmp);
            seedCandidates(tdb, {{.name = QStringLiteral("考生%1").arg(i), .room = 1, .chair = i + 1, .photo = bmp}});
        }
        const QString file = m_dir.filePath(command + QStringLiteral(".pdf"));
        const ChildRun result = runTolvane(tdb, QStringList{command, file} + options);
        QVERIFY2(result.status == 0, result.err.constData());
        QVERIFY2(result.err.isEmpty() || !result.err.contains("U+"), result.err.constData());
        QList<QByteArray> streams = rawImageStreams(file);
        QCOMPARE(streams.size(), photos.size());
        qint64 photoBytes = 0;
        for (int i = 0; i < photos.size(); ++i) {
            photoBytes += streams[i].size();
            QCOMPARE(streams[i].startsWith("\xFF\xD8"), !exact);
            if (exact || !whole)
                continue;
            QBuffer buffer(&streams[i]);
            const QImage decoded = QImageReader(&buffer, "jpeg").read();
            const double error = test::psnr(decoded, photos[i]);
            QVERIFY2(error >= 34, qPrintable(QStringLiteral("photo %1: %2 dB").arg(i).arg(error)));
        }
        // A quality-90 JPEG of such a photo is about 4 KB; its exact pixels, compressed, about 44 KB.
        if (whole)
            QVERIFY2(exact ? photoBytes > 4 * 30000 : photoBytes < 4 * 6000, qPrintable(QString::number(photoBytes)));
        if (exact && whole) {
            // The lossless photos come out pixel for pixel.
            const QString prefix = m_dir.filePath(command + QStringLiteral("-photo"));
            QCOMPARE(runChild(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QStringLiteral("-f"),
                                                               QStringLiteral("1"), QStringLiteral("-l"),
                                                               QStringLiteral("1"), file, prefix})
                         .status,
                     0);
            QImage first(prefix + QStringLiteral("-000.png"));
            QCOMPARE(first.convertToFormat(QImage::Format_RGB32), photos[0].convertToFormat(QImage::Format_RGB32));
        }
    }

    // Characters that no installed font covers are drawn as boxes and listed on stderr, one line a
    // record with its name and card number, and a summary; the files are made and the status is 0.
    void uncoveredCharactersListed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("summary");
        QTest::newRow("tickets") << "tickets"
                                 << "1 of 3 tickets cannot show every character: 1 with characters no installed font "
                                    "covers, 0 with a text cut";
        QTest::newRow("rosters") << "rosters"
                                 << "1 of 3 sign-in entries cannot show every character: 1 with characters no "
                                    "installed font covers, 0 with a text cut";
    }
    void uncoveredCharactersListed()
    {
        QFETCH(QString, command);
        QFETCH(QString, summary);
        TOLVANE_SERVER_DATABASE(tdb);
        // The test machine's own fonts have no Tibetan.
        seedCandidates(tdb, {{.name = QStringLiteral("张三"), .room = 1, .idCard = QStringLiteral("110101199001011234")},
                             {.name = QStringLiteral("ཀྲ་ཤིས"), .room = 1, .idCard = QStringLiteral("540102199203040017")},
                             {.name = QStringLiteral("李四"), .room = 1, .idCard = QStringLiteral("110101199001011250")}});
        const QString file = m_dir.filePath(QStringLiteral("listed.pdf"));
        const ChildRun result = runTolvane(tdb, {command, file});
        QCOMPARE(result.status, 0);
        QVERIFY(QFileInfo::exists(file));
        const QStringList lines = QString::fromUtf8(result.err).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{QStringLiteral("ཀྲ་ཤིས (540102199203040017): Name U+0F40 U+0FB2 U+0F0B U+0F64 U+0F72 "
                                             "U+0F66"),
                              summary}));
    }

    // On a machine with Noto's Tibetan, a Tibetan name too tall for its box at 15 pt shrinks until
    // it fits: it prints, in its box, and nothing is listed.
    void tallScriptShrinksIntoItsBox()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const test::FontConfig fonts =
            test::writeFontConfig(test::FontSetup::Noto, m_dir.filePath(QStringLiteral("noto")));
        if (!fonts.reason.isEmpty())
            QFAIL(qPrintable(fonts.reason));
        seedCandidates(tdb, {{.name = QStringLiteral("ཀྲ་ཤིས"), .idCard = QStringLiteral("540102199203040017"),
                              .sex = QStringLiteral("男")}});
        const QString file = m_dir.filePath(QStringLiteral("tibetan.pdf"));
        const ChildRun result = runTolvane(tdb, {QStringLiteral("tickets"), QStringLiteral("--photo-format"),
                                             QStringLiteral("lossless"), file},
                                       test::environmentWith(fonts));
        QCOMPARE(result.status, 0);
        QVERIFY2(!result.err.contains("U+") && !result.err.contains("cut"), result.err.constData());
        constexpr int dpi = 100;
        const QString prefix = m_dir.filePath(QStringLiteral("tibetan"));
        QCOMPARE(runChild(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                                          QStringLiteral("-singlefile"), file, prefix},
                            test::environmentWith(fonts))
                     .status,
                 0);
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const report::TicketLayout layout;
        const QPointF origin = layout.bandOrigin(0);
        const report::TicketElement &name = *layout.element(u"QRDBText2");
        const report::TicketElement &sex = *layout.element(u"QRLabel4");
        // The name's ink lies in its box, and the row below keeps its own caption only.
        QVERIFY(ink(page, layout.textBox(name).translated(origin), dpi) > 50);
        const QRectF sexRow(origin + QPointF(name.rect.left(), sex.rect.top()), QSizeF(60, sex.rect.height()));
        QVERIFY(ink(page, sexRow, dpi) > 0); // "男" is drawn
        // Its text reads back.
        const ChildRun text = runChild(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        QVERIFY2(text.out.contains("540102199203040017"), text.out.constData());
    }

    // Ctrl+C stops a long run through the report's cancel: status 130, and neither the file nor a
    // part of it is left.
    void interruptLeavesNoFile_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("progress"); // the progress line to interrupt at
        QTest::newRow("tickets") << "tickets" << "tickets ";
        QTest::newRow("rosters") << "rosters" << "sign-in pages ";
    }
    void interruptLeavesNoFile()
    {
        QFETCH(QString, command);
        QFETCH(QString, progress);
        TOLVANE_WITHOUT_SERVER();
        TestDatabase tdb(test::Backend::Sqlite);
        {
            QSqlDatabase admin = tdb.admin();
            QVERIFY(admin.transaction());
            QSqlQuery insert(admin);
            QVERIFY(insert.prepare(QStringLiteral("INSERT INTO EnrollData (Name, IDCard, ExamRoom, ExamChair) VALUES (?, ?, ?, ?)")));
            for (int i = 0; i < 6000; ++i) {
                insert.addBindValue(QStringLiteral("考生%1").arg(i));
                insert.addBindValue(QStringLiteral("1101011990%1").arg(i, 8, 10, QLatin1Char('0')));
                insert.addBindValue(i / 30 + 1);
                insert.addBindValue(i % 30 + 1);
                QVERIFY(insert.exec());
            }
            QVERIFY(admin.commit());
        }
        const QDir folder(m_dir.filePath(QStringLiteral("interrupt-") + command));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString file = folder.filePath(QStringLiteral("stopped.pdf"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVANE_EXECUTABLE), {command, file});
        QByteArray err;
        bool started = false;
        for (int waited = 0; !started && waited < test::kCommandWatchdogMs && process.state() != QProcess::NotRunning; waited += 50) {
            process.waitForReadyRead(50);
            err += process.readAllStandardError();
            started = err.contains(progress.toUtf8());
        }
        QVERIFY2(started, err.constData());
        ::kill(pid_t(process.processId()), SIGINT);
        if (!process.waitForFinished(test::kCommandWatchdogMs)) {
            process.kill();
            process.waitForFinished();
            QFAIL("tolvane did not stop");
        }
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("tickets, unknown photo format")
            << QStringList{QStringLiteral("tickets"), QStringLiteral("--photo-format"), QStringLiteral("png"),
                           QStringLiteral("t.pdf")};
        QTest::newRow("rosters, photo format in capitals")
            << QStringList{QStringLiteral("rosters"), QStringLiteral("--photo-format"), QStringLiteral("JPEG"),
                           QStringLiteral("r.pdf")};
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        TOLVANE_SERVER_DATABASE(tdb);
        const ChildRun result = runTolvane(tdb, arguments);
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains("--photo-format must be lossless or jpeg"), result.err.constData());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestTickets)
#include "test_tickets.moc"
