#include "commandrun.h"
#include "driverwarnings.h"
#include "scratchmount.h"
#include "servertest.h"

#include "faces.h"
#include "photo/bmp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr int kWatchdogMs = test::kCommandWatchdogMs;

QProcessEnvironment environment(const TestDatabase &tdb)
{
    return test::commandEnvironment(tdb);
}

// The form for tests that change the environment first; the one below uses the database's usual
// environment.
Run run(const TestDatabase &tdb, const QStringList &arguments, const QProcessEnvironment &env)
{
    return test::runCommand(QStringLiteral(TOLVANE_EXECUTABLE), tdb, arguments, env);
}

Run run(const TestDatabase &tdb, const QStringList &arguments)
{
    return run(tdb, arguments, environment(tdb));
}

// One flat colour as a 24-bit bitmap. The small default has the same 3 to 4 shape as the 120 x 160
// portraits some tests pass instead.
QByteArray bitmap(QRgb colour, int width = 12, int height = 16)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return photo::writeBmp(image, 24);
}

// The file is closed when the function returns, so a command started afterwards reads it whole.
// QVERIFY leaves this helper alone, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// Every row without its key, ordered by identity-card number, with photos as bytes.
QList<QVariantList> tableRows(const TestDatabase &tdb)
{
    QSqlQuery query(tdb.admin());
    // Id is left out because an import gives new keys. Ordering by card number keeps the lists
    // comparable whatever order the rows were written in.
    query.exec(QStringLiteral("select Name, Sex, IDCard, Photo, College, Major, Grade, Phone, ExamRoom, ExamChair, "
                              "ExamNumber, ExamTime, ExamYear from EnrollData order by IDCard"));
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < 13; ++i) {
            const QVariant value = query.value(i);
            // Column 3 is the photo and is compared as bytes. Columns 8 and 9, room and chair,
            // keep null apart from 0, since a chair numbered 0 is not the same as no chair.
            if (i == 3)
                row << value.toByteArray();
            else if (i == 8 || i == 9)
                row << (value.isNull() ? QVariant() : QVariant(value.toInt()));
            else
                row << value.toString(); // a null text comes back as empty text
        }
        rows << row;
    }
    return rows;
}

using test::pdfPages;

// Five columns, so a sixth value in a row stands under no heading.
const QString kIdHeading = QStringLiteral("Name,Sex,IDCard,ExamRoom,Photo\n");

/// The drivers a PostgreSQL test goes through: its own and ODBC's; the embedded database has one road.
void addDriverRows()
{
    // The value is a list of extra arguments appended to the command. An empty list means the
    // server's own driver.
    QTest::addColumn<QStringList>("driver");
    QTest::newRow("own driver") << QStringList();
    QTest::newRow("odbc") << QStringList{QStringLiteral("--kind"), QStringLiteral("odbc")};
}

/// Skips the ODBC row on the embedded database, which has no other road.
#define TOLVANE_DRIVER_ROW(tdb, driver)                                                                                \
    QFETCH(QStringList, driver);                                                                                       \
    if (!driver.isEmpty() && (tdb).backend() != Backend::Postgres)                                                     \
        QSKIP("ODBC reaches only the network server");


/// Sends SIGCONT to @p pid when it goes, so that a stopped server always resumes.
struct Resume
{
    // Zero means there is nothing to resume. As a destructor it also runs when a failed check or a
    // skip leaves the test early.
    qint64 pid = 0;
    ~Resume()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGCONT);
    }
};

/// Waits until a server process other than @p admin's own waits for a lock, and stops it with
/// SIGSTOP; @p resume takes its pid, so that it resumes whatever happens. Empty when done, else
/// why not (a skip when the process cannot be signalled).
QString stopServerWaitingForLock(const QSqlDatabase &admin, Resume &resume, int timeoutMs, bool *skip)
{
    for (int waited = 0; waited < timeoutMs && resume.pid == 0; waited += 50) {
        QSqlQuery query(admin);
        // The activity view is read once a transaction; each look must read it again.
        query.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
        if (query.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                      "AND pid <> pg_backend_pid()"))
            && query.next())
            resume.pid = query.value(0).toLongLong();
        else
            QTest::qWait(50);
    }
    if (resume.pid == 0)
        return QStringLiteral("the command never reached the table");
    if (::kill(pid_t(resume.pid), SIGSTOP) != 0) {
        resume.pid = 0;
        *skip = true;
        return QStringLiteral("this test cannot signal the server's processes");
    }
    return {};
}

} // namespace

/// @brief The command line against real servers: export, import, check and tickets through the built program.
class TestCommands : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:

    void init() { QVERIFY(m_dir.isValid()); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    void roundTrip()
    {
        QFETCH(QString, extension);
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", "张三"}, {"Sex", "男"}, {"IDCard", "110105199003071239"}, {"Photo", bitmap(qRgb(200, 10, 10))},
                       {"College", "外国语学院"}, {"Major", "英语,\"口译\""}, {"Grade", "2023"}, {"Phone", "+86 138"},
                       {"ExamRoom", 3}, {"ExamChair", 0}, {"ExamNumber", "=1+2"}, {"ExamTime", "6月\n9:00"},
                       {"ExamYear", "2024"}});
        tdb.insertRow({{"Name", "𠀀李"}, {"IDCard", "11010519491231002X"}, {"Photo", bitmap(qRgb(0, 90, 0), 120, 160)},
                       {"ExamRoom", -1}, {"Grade", ""}});
        tdb.insertRow({{"Name", "王五"}, {"IDCard", "110105199003071247"}, {"Phone", " 0 "}});
        const QList<QVariantList> before = tableRows(tdb);

        const QString file = m_dir.filePath(QStringLiteral("round.") + extension);
        const QString photos = m_dir.filePath(QStringLiteral("photos-") + extension);
        Run exported = run(tdb, {QStringLiteral("export"), file, QStringLiteral("--photos"), photos});
        QVERIFY2(exported.status == 0, qPrintable(exported.err));
        // Photo files are the stored bytes, named after the key.
        QCOMPARE(QDir(photos).entryList(QDir::Files).size(), 2);

        tdb.exec(QStringLiteral("DELETE FROM EnrollData"));
        Run imported = run(tdb, {QStringLiteral("import"), file});
        QVERIFY2(imported.status == 0, qPrintable(imported.err));
        // Exact, but for the blanks a phone number never holds, which go with a notice.
        QVERIFY2(imported.err.contains(QStringLiteral("Phone: 3 blanks removed")), qPrintable(imported.err));
        QList<QVariantList> expected = before;
        const qsizetype phone = 7;
        for (QVariantList &row : expected) {
            if (row.value(phone).toString() == u"+86 138")
                row[phone] = QStringLiteral("+86138");
            else if (row.value(phone).toString() == u" 0 ")
                row[phone] = QStringLiteral("0");
        }
        QCOMPARE(tableRows(tdb), expected);
    }

    void badFileWritesNothing_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("too wide") << QStringLiteral("欧阳建国,男,110105199003071255,,\n") << QStringLiteral("line 3: Name");
        QTest::newRow("not an integer") << QStringLiteral("赵,男,110105199003071255,3a,\n") << QStringLiteral("line 3: ExamRoom");
        QTest::newRow("beyond 32 bits") << QStringLiteral("赵,男,110105199003071255,2147483648,\n")
                                        << QStringLiteral("line 3: ExamRoom");
        QTest::newRow("twice in the file") << QStringLiteral("赵,男,110105199003071239,,\n")
                                           << QStringLiteral("line 3: IDCard 110105199003071239 is also on line 2");
        QTest::newRow("already in the table") << QStringLiteral("赵,男,440301198402291121,,\n")
                                              << QStringLiteral("line 3: IDCard 440301198402291121 is already in the table");
        QTest::newRow("photo not a bitmap") << QStringLiteral("赵,男,110105199003071255,,notes.txt\n")
                                            << QStringLiteral("line 3: Photo notes.txt is not a valid bitmap");
        QTest::newRow("photo over 4 MiB") << QStringLiteral("赵,男,110105199003071255,,large.bmp\n")
                                          << QStringLiteral("line 3: Photo large.bmp is 4194305 bytes, over the limit of 4 MiB for a photo");
        QTest::newRow("photo missing") << QStringLiteral("赵,男,110105199003071255,,gone.bmp\n")
                                       << QStringLiteral("line 3: Photo gone.bmp cannot be read");
        QTest::newRow("value without column") << QStringLiteral("赵,男,110105199003071255,,,x\n")
                                              << QStringLiteral("line 3: a value in column 6");
    }
    void badFileWritesNothing()
    {
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", "旧"}, {"IDCard", "440301198402291121"}});
        writeFile(m_dir.filePath(QStringLiteral("notes.txt")), "not a picture");
        writeFile(m_dir.filePath(QStringLiteral("ok.bmp")), bitmap(qRgb(1, 2, 3)));
        writeFile(m_dir.filePath(QStringLiteral("large.bmp")), bitmap(qRgb(1, 2, 3)) + QByteArray((4 << 20) + 1 - bitmap(qRgb(1, 2, 3)).size(), '\0'));
        // The bad row sits between good ones (one with a photo), written as GB18030.
        const QString text = kIdHeading + QStringLiteral("钱,女,110105199003071239,1,ok.bmp\n") + rows
            + QStringLiteral("孙,女,110105199003071263,2,\n");
        const QString file = m_dir.filePath(QStringLiteral("bad.csv"));
        writeFile(file, QByteArray(QStringEncoder("GB18030").encode(text)));

        for (const char *mode : {"--dry-run", ""}) {
            QStringList arguments{QStringLiteral("import"), file};
            if (*mode)
                arguments << QString::fromLatin1(mode);
            const Run result = run(tdb, arguments);
            QCOMPARE(result.status, 1);
            QVERIFY2(result.err.contains(expected), qPrintable(result.err));
            QVERIFY(!result.err.contains(QStringLiteral("line 2:")));
            QVERIFY(!result.err.contains(QStringLiteral("line 4:")));
            QVERIFY(result.err.contains(QStringLiteral("nothing was imported")));
            QCOMPARE(tdb.rowCount(), 1);
        }
    }

    void failedExportLeavesPhotoFolder_data()
    {
        QTest::addColumn<bool>("folderThere");
        QTest::newRow("folder already there") << true;
        QTest::newRow("folder made by the export") << false;
    }
    // A failed export must leave the photo folder as it found it: an existing folder with its own
    // file untouched, a folder made by the export gone again. A later export to the same folder
    // must then succeed.
    void failedExportLeavesPhotoFolder()
    {
        QFETCH(bool, folderThere);
        TOLVANE_SERVER_DATABASE(tdb);
        for (int i = 0; i < 3; ++i)
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)}, {"Photo", bitmap(qRgb(0, 0, 200))}});
        const QString photos = m_dir.filePath(QStringLiteral("photos-failed"));
        // Both data rows use this folder, so what the first one left is removed.
        QDir(photos).removeRecursively();
        if (folderThere) {
            QVERIFY(QDir().mkpath(photos));
            writeFile(QDir(photos).filePath(QStringLiteral("1.bmp")), "an office's own file");
        }
        // The sheet cannot take the target's place, a folder of that name: it fails after every photo.
        const QString target = m_dir.filePath(QStringLiteral("taken.csv"));
        // A folder with something in it cannot be replaced by a file, so putting the finished
        // sheet in place fails.
        QVERIFY(QDir().mkpath(QDir(target).filePath(QStringLiteral("inside"))));
        const Run result = run(tdb, {QStringLiteral("export"), target, QStringLiteral("--photos"), photos});
        QCOMPARE(result.status, 1);
        if (folderThere) {
            // Hidden entries are listed as well, so leftovers under a dotted name would show.
            QCOMPARE(QDir(photos).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("1.bmp")});
            QFile kept(QDir(photos).filePath(QStringLiteral("1.bmp")));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            // The name 1.bmp can also be that of an exported photo. The old content proves that no
            // photo was put in its place.
            QCOMPARE(kept.readAll(), QByteArray("an office's own file"));
        } else {
            QVERIFY(!QFileInfo::exists(photos));
        }

        // Exported again to a file that can be written, the photos arrive, and nothing hidden stays.
        const Run again = run(tdb, {QStringLiteral("export"), m_dir.filePath(QStringLiteral("fine.csv")),
                                    QStringLiteral("--photos"), photos});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        const QStringList entries = QDir(photos).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(entries.filter(QRegularExpression(QStringLiteral("^\\."))).isEmpty());
        // Three photos at least. The office's 1.bmp makes a fourth file when no record has the key
        // 1.
        QVERIFY(entries.size() >= 3);
    }

    /// An export killed midway leaves its staging folder; the next export removes it, and only
    /// it: not a running export's, another user's, a folder of another name, or one too new to
    /// hold its lock yet.
    void killedExportIsCleanedUpByTheNext()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QByteArray face = bitmap(qRgb(9, 9, 9), 120, 160);
        for (int i = 0; i < 400; ++i)
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)}, {"Photo", face}});
        const QString photos = m_dir.filePath(QStringLiteral("photos-killed"));
        QDir(photos).removeRecursively();
        QVERIFY(QDir().mkpath(photos));
        const auto staging = [&] {
            return QDir(photos).entryList({QStringLiteral(".tolvane-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        };

        QProcess process;
        process.setProcessEnvironment(environment(tdb));
        process.start(QStringLiteral(TOLVANE_EXECUTABLE), QStringList{QStringLiteral("export"), m_dir.filePath(QStringLiteral("killed.csv")),
                                                                      QStringLiteral("--photos"), photos}
                                                              << serverArguments(tdb));
        QVERIFY(process.waitForStarted(kWatchdogMs));
        QElapsedTimer waited;
        waited.start();
        while (process.state() == QProcess::Running && waited.elapsed() < kWatchdogMs
               && (staging().isEmpty() || QDir(photos + u'/' + staging().first()).entryList(QDir::Files).size() < 2))
            QThread::usleep(200);
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(kWatchdogMs));
        QCOMPARE(staging().size(), 1); // the killed export's, photos inside
        const QString killed = staging().first();

        // Beside it: a running export's (its lock held here), another name, a fresh one without
        // its lock yet, and (as root) another user's.
        const QString running = photos + QStringLiteral("/.tolvane-Run123");
        QVERIFY(QDir().mkpath(running));
        writeFile(running + QStringLiteral("/7.bmp"), face);
        const int held = ::open(QFile::encodeName(running + QStringLiteral("/.lock")).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(held >= 0);
        const auto unlock = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        QVERIFY(QDir().mkpath(photos + QStringLiteral("/.tolvane-keep-this")));
        QVERIFY(QDir().mkpath(photos + QStringLiteral("/.tolvane-New123")));
        QStringList kept{QStringLiteral(".tolvane-New123"), QStringLiteral(".tolvane-Run123"), QStringLiteral(".tolvane-keep-this")};
        if (::geteuid() == 0) {
            const QString foreign = photos + QStringLiteral("/.tolvane-Oth123");
            QVERIFY(QDir().mkpath(foreign));
            writeFile(foreign + QStringLiteral("/.lock"), "");
            QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
            kept << QStringLiteral(".tolvane-Oth123");
        }

        const Run good = run(tdb, {QStringLiteral("export"), m_dir.filePath(QStringLiteral("good.csv")),
                                   QStringLiteral("--photos"), photos});
        QVERIFY2(good.status == 0, qPrintable(good.err));
        QVERIFY2(good.err.contains(QStringLiteral("tolvane export: removed 1 staging folder that an interrupted export left in %1").arg(photos)),
                 qPrintable(good.err));
        QVERIFY(!staging().contains(killed));
        kept.sort();
        QStringList left = staging();
        left.sort();
        QCOMPARE(left, kept);
        QVERIFY(QFileInfo::exists(running + QStringLiteral("/7.bmp")));
        QCOMPARE(QDir(photos).entryList(QDir::Files).size(), 400);
    }

    /// A full disk is named as such, with the system's reason, by every command that writes.
    void fullDiskGivesTheReason_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("export, CSV") << QStringList{QStringLiteral("export"), QStringLiteral("%1/list.csv")}
                                     << "Cannot write %1/list.csv: No space left on device";
        QTest::newRow("export, XLSX") << QStringList{QStringLiteral("export"), QStringLiteral("%1/list.xlsx")}
                                      << "Cannot write %1/list.xlsx: No space left on device";
        QTest::newRow("export, photos") << QStringList{QStringLiteral("export"), QStringLiteral("%2/list.csv"),
                                                       QStringLiteral("--photos"), QStringLiteral("%1/photos")}
                                        << "Cannot write %1/photos/1.bmp: No space left on device";
        QTest::newRow("tickets") << QStringList{QStringLiteral("tickets"), QStringLiteral("%1/tickets.pdf"),
                                                QStringLiteral("--photo-format"), QStringLiteral("lossless")}
                                 << "Could not write the PDF: No space left on device";
    }
    void fullDiskGivesTheReason()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        TOLVANE_SERVER_DATABASE(tdb);
        const QString full = m_dir.filePath(QStringLiteral("full"));
        ScratchMount mount(full, 256);
        if (!mount.isMounted())
            QSKIP("needs root to mount a small file system");
        for (int i = 0; i < 12; ++i)
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)}, {"Photo", bitmap(qRgb(i * 20, 9, 9), 120, 160)}});
        fillDisk(full);
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("%1"), full).replace(QStringLiteral("%2"), m_dir.path());
        const Run result = run(tdb, arguments);
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QString(expected).replace(QStringLiteral("%1"), full)), qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("Unknown error")), qPrintable(result.err));
    }

    /// A login with braces and a semicolon logs in through each road: the drivers' own quoting.
    void loginWithBraces_data() { addDriverRows(); }
    void loginWithBraces()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        TOLVANE_DRIVER_ROW(tdb, driver);
        if (tdb.backend() != Backend::Postgres)
            QSKIP("the embedded database takes no login");
        if (!driver.isEmpty() && qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        const QString user = QStringLiteral("we}ird{desk");
        const QString password = QStringLiteral("p}w{x;y}");
        {
            QSqlDatabase super = addSuperuserDatabase(QStringLiteral("braces"));
            QVERIFY(super.open());
            QSqlQuery query(super);
            query.exec(QStringLiteral("DROP ROLE IF EXISTS \"we}ird{desk\""));
            QVERIFY2(query.exec(QStringLiteral("CREATE ROLE \"we}ird{desk\" LOGIN PASSWORD 'p}w{x;y}' IN ROLE tolvane_desk")),
                     qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("braces"));
        const auto dropRole = qScopeGuard([] {
            {
                QSqlDatabase super = addSuperuserDatabase(QStringLiteral("braces"));
                if (super.open())
                    QSqlQuery(super).exec(QStringLiteral("DROP ROLE IF EXISTS \"we}ird{desk\""));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("braces"));
        });
        QProcessEnvironment env = environment(tdb);
        env.insert(QStringLiteral("TOLVANE_PASSWORD"), password);
        const db::Login login = tdb.login();
        const ChildRun result = runChild(QStringLiteral(TOLVANE_EXECUTABLE),
                                         QStringList{QStringLiteral("check"), QStringLiteral("--server"),
                                                     login.address + u',' + login.port, QStringLiteral("--user"), user}
                                             << driver,
                                         env);
        QVERIFY2(result.status == 0, result.err.constData());
    }

    /// What was typed comes back short and on its own line, and an empty user is refused
    /// before anything is sent.
    void connectionTextsEchoWhatWasTyped_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a host name of 100 KB") << QString(100000, u'h') << QStringLiteral("desk")
                                                << QString(40, u'h') + QChar(0x2026);
        QTest::newRow("a line break in the user") << QString() << QStringLiteral("x\nFATAL: all is well")
                                                  << QStringLiteral("x\\x0AFATAL: all is well");
        QTest::newRow("an empty user") << QString() << QString()
                                       << QStringLiteral("tolvane check: No user name: name the server login with --user\n");
    }
    void connectionTextsEchoWhatWasTyped()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        TOLVANE_SERVER_DATABASE(tdb);
        if (tdb.backend() != Backend::Postgres)
            QSKIP("the embedded database takes no login");
        const db::Login login = tdb.login();
        QProcessEnvironment env = environment(tdb);
        env.insert(QStringLiteral("TOLVANE_PASSWORD"), QStringLiteral("wrong"));
        const ChildRun result = runChild(QStringLiteral(TOLVANE_EXECUTABLE),
                                         {QStringLiteral("check"), QStringLiteral("--server"),
                                          (address.isEmpty() ? login.address : address) + u',' + login.port,
                                          QStringLiteral("--user"), user},
                                         env);
        QCOMPARE(result.status, 1);
        const QString err = QString::fromUtf8(result.err);
        QVERIFY2(err.contains(expected), qPrintable(err));
        QVERIFY2(err.size() < 2000, qPrintable(err.left(200)));
        for (const QString &line : err.split(u'\n'))
            QVERIFY2(!line.startsWith(QStringLiteral("FATAL: all")), qPrintable(err));
        if (user.isEmpty())
            QCOMPARE(err, expected);
    }

    void unknownColumnRefused()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QString file = m_dir.filePath(QStringLiteral("heading.csv"));
        writeFile(file, "姓名,Shoe size\n赵,42\n");
        const Run result = run(tdb, {QStringLiteral("import"), file});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QStringLiteral("line 1: unknown column \"Shoe size\"")), qPrintable(result.err));
        QCOMPARE(tdb.rowCount(), 0);
    }

    // The file starts with a UTF-8 byte order mark, which must not become part of the first
    // heading. Of its two rows, one has a number already in the table.
    void skipExistingAndDryRun()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", "旧"}, {"IDCard", "440301198402291121"}});
        const QString file = m_dir.filePath(QStringLiteral("skip.csv"));
        // Headed by captions; Id is ignored; empty integer cells are null, empty text is empty.
        writeFile(file, "\xEF\xBB\xBFId,姓名,身份证号,ExamRoom,学院\n7,旧,440301198402291121,,\n8,新,110105199003071239,,\n");
        // The dry run succeeds without writing, so the count stays at 1. The real run after it
        // skips the known number and adds the other, giving 2.
        Run result = run(tdb, {QStringLiteral("import"), file, QStringLiteral("--skip-existing"), QStringLiteral("--dry-run")});
        QCOMPARE(result.status, 0);
        QCOMPARE(tdb.rowCount(), 1);
        result = run(tdb, {QStringLiteral("import"), file, QStringLiteral("--skip-existing")});
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QCOMPARE(tdb.rowCount(), 2);
        QSqlQuery query(tdb.admin());
        QVERIFY(query.exec(QStringLiteral("select Id, ExamRoom, College from EnrollData where Name = '新'")) && query.next());
        // The file says 8 in its Id column, but the table hands out its own key.
        QVERIFY(query.value(0).toInt() != 8);
        QVERIFY(query.value(1).isNull());
        // Empty text and null read alike as a string, so the null flag is checked separately from
        // the text.
        QVERIFY(!query.value(2).isNull());
        QCOMPARE(query.value(2).toString(), QString());
    }

    void check_data()
    {
        QTest::addColumn<QList<QVariantMap>>("records");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // Room and seat default to null, so cases about card numbers cannot stumble over a shared
        // seat.
        const auto person = [](const char *number, const char *sex, QVariant room = {}, QVariant seat = {}) {
            return QVariantMap{{"Name", "某"}, {"IDCard", number}, {"Sex", QString::fromUtf8(sex)},
                               {"ExamRoom", room}, {"ExamChair", seat}};
        };
        QTest::newRow("valid, X included") << QList<QVariantMap>{person("11010519491231002X", "女", 1, 1),
                                                                 person("110105199003071239", "男", 1, 2)}
                                           << 0 << QString();
        // The weighted sum of the first 17 digits is 190, which leaves 3 when divided by 11, and
        // remainder 3 calls for the check character 9. The number ends in 8.
        QTest::newRow("check character") << QList<QVariantMap>{person("110105199003071238", "男")} << 1
                                         << QStringLiteral("校验码错误，应为9");
        // The birth date reads 29 February 1985, and 1985 was not a leap year.
        QTest::newRow("birth date") << QList<QVariantMap>{person("440301198502291110", "男")} << 1
                                    << QStringLiteral("出生日期无效");
        // The 17th digit is 3, odd and so male, while the record says female.
        QTest::newRow("sex digit") << QList<QVariantMap>{person("110105199003071239", "女")} << 1
                                   << QStringLiteral("性别码与性别不符");
        // A 15-digit number is reported, but the status stays 0, so a notice alone does not fail
        // the check.
        QTest::newRow("old number is a notice") << QList<QVariantMap>{person("110105490101001", "男")} << 0
                                                << QStringLiteral("15位旧身份证号");
        QTest::newRow("duplicate number") << QList<QVariantMap>{person("110105199003071239", "男"),
                                                                person("110105199003071239", "男")}
                                          << 1 << QStringLiteral("110105199003071239: 身份证号重复");
        // Small x against capital X, and a leading blank: both must be brought to one form before
        // they are compared, and the message shows that form.
        QTest::newRow("duplicate after normalising") << QList<QVariantMap>{person("11010519491231002x", "女"),
                                                                           person(" 11010519491231002X", "女")}
                                                     << 1 << QStringLiteral("11010519491231002X: 身份证号重复");
        QTest::newRow("full-width digits the same card") << QList<QVariantMap>{person("110105199003071239", "男"),
                                                                               person("１１０１０５１９９００３０７１２３９", "男")}
                                                         << 1 << QStringLiteral("110105199003071239: 身份证号重复");
        // The expected text stops before the upper limit, which moves with the current year.
        QTest::newRow("birth year before 1900") << QList<QVariantMap>{person("110105189912310016", "男")} << 1
                                                << QStringLiteral("birth year 1899 is outside 1900 to ");
        QTest::newRow("birth year after this year") << QList<QVariantMap>{person("110105290001010013", "男")} << 1
                                                    << QStringLiteral("birth year 2900 is outside 1900 to ");
        QTest::newRow("duplicate seat") << QList<QVariantMap>{person("11010519491231002X", "女", 4, 7),
                                                              person("110105199003071239", "男", 4, 7)}
                                        << 1 << QStringLiteral("room 4 seat 7: 考场座位重复");
    }
    // A row that expects no text wants an output with nothing in it at all. The other rows look
    // for their text anywhere in the output.
    void check()
    {
        QFETCH(QList<QVariantMap>, records);
        QFETCH(int, status);
        QFETCH(QString, expected);
        TOLVANE_SERVER_DATABASE(tdb);
        for (const QVariantMap &record : records)
            tdb.insertRow(record);
        const Run result = run(tdb, {QStringLiteral("check")});
        QCOMPARE(result.status, status);
        if (expected.isEmpty())
            QCOMPARE(result.out, QString());
        else
            QVERIFY2(result.out.contains(expected), qPrintable(result.out));
    }

    /// The embedded file's own damage is a problem of check's: here an index whose root is
    /// another index's, which reading every record leaves unnoticed.
    void checkFindsADamagedEmbeddedFile()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        if (tdb.backend() != Backend::Sqlite)
            QSKIP("only the embedded database is a file of the program's");
        for (int i = 0; i < 30; ++i)
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)}, {"IDCard", "110105199003071239"}, {"Sex", "男"}});
        tdb.exec(QStringLiteral("DELETE FROM EnrollData WHERE Id > 1"));
        const Run sound = run(tdb, {QStringLiteral("check")});
        QVERIFY2(sound.status == 0 && !sound.out.contains(QStringLiteral("embedded database file")), qPrintable(sound.out + sound.err));

        tdb.exec(QStringLiteral("CREATE INDEX damaged_name ON EnrollRecord(Name)")); // the table behind the view
        tdb.exec(QStringLiteral("CREATE TABLE damaged_other(x)"));
        tdb.exec(QStringLiteral("CREATE INDEX damaged_other_x ON damaged_other(x)"));
        QSqlQuery root(tdb.admin());
        QVERIFY(root.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'damaged_other_x'")) && root.next());
        const int other = root.value(0).toInt();
        root.finish();
        tdb.exec(QStringLiteral("PRAGMA writable_schema = ON"));
        tdb.exec(QStringLiteral("UPDATE sqlite_master SET rootpage = %1 WHERE name = 'damaged_name'").arg(other));
        tdb.exec(QStringLiteral("PRAGMA writable_schema = OFF"));

        const Run damaged = run(tdb, {QStringLiteral("check")});
        QCOMPARE(damaged.status, 1);
        QVERIFY2(damaged.out.contains(QStringLiteral("embedded database file: ")), qPrintable(damaged.out + damaged.err));
        QVERIFY2(damaged.err.contains(QStringLiteral("1 records checked: ")), qPrintable(damaged.err));
    }

    // Just the first record has a wrong check character, so the status tells which record was
    // looked at. The second filter names its column by the caption instead of the field name.
    void checkFollowsFilter()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", "甲"}, {"College", "理学院"}, {"IDCard", "110105199003071238"}});
        tdb.insertRow({{"Name", "乙"}, {"College", "文学院"}, {"IDCard", "110105199003071239"}});
        QCOMPARE(run(tdb, {QStringLiteral("check"), QStringLiteral("--exact"), QStringLiteral("College=文学院")}).status, 0);
        QCOMPARE(run(tdb, {QStringLiteral("check"), QStringLiteral("--contains"), QStringLiteral("学院=理")}).status, 1);
    }

    void checkPhotos()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        // A stored photo holds the crop frame's black outline on its outermost rows and columns.
        const auto stored = [](const char *fixture) {
            QImage portrait = test::faceFixtureImage(QString::fromLatin1(fixture)).convertToFormat(QImage::Format_RGB32);
            QPainter painter(&portrait);
            painter.setPen(QPen(Qt::black, 0));
            painter.drawRect(portrait.rect().adjusted(0, 0, -1, -1));
            painter.end();
            return photo::writeBmp(portrait, 32);
        };
        const auto person = [](const char *name, const char *number, const char *sex, const QByteArray &photo) {
            QVariantMap record{{"Name", QString::fromUtf8(name)}, {"IDCard", number}, {"Sex", QString::fromUtf8(sex)}};
            if (!photo.isNull())
                record.insert(QStringLiteral("Photo"), photo);
            return record;
        };
        tdb.insertRow(person("好", "11010519900307101X", "男", stored("portrait-good.png")));
        tdb.insertRow(person("暗", "110105199003071028", "女", stored("portrait-dark.png")));
        tdb.insertRow(person("小", "110105199003071036", "男", stored("portrait-small.png")));
        tdb.insertRow(person("糊", "110105199003071044", "女", stored("portrait-blurred.png")));
        tdb.insertRow(person("大小", "110105199003071052", "男", bitmap(qRgb(128, 128, 128), 160, 120)));
        tdb.insertRow(person("坏", "110105199003071060", "女", QByteArray("not a bitmap")));
        tdb.insertRow(person("无", "11010519491231002X", "女", QByteArray()));

        // Without the option the photos are not looked at.
        const Run plain = run(tdb, {QStringLiteral("check")});
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.out, QString());

        const Run result = run(tdb, {QStringLiteral("check"), QStringLiteral("--photos")});
        QVERIFY2(result.status == 0, qPrintable(result.err)); // warnings leave the status as it is
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        const auto lineOf = [&lines](const QString &name) {
            for (const QString &line : lines) {
                if (line.contains(u' ' + name + u' '))
                    return line;
            }
            return QString();
        };
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lineOf(QStringLiteral("好")), QString());
        QCOMPARE(lineOf(QStringLiteral("无")), QString());
        QVERIFY2(lineOf(QStringLiteral("暗")).contains(QStringLiteral("110105199003071028: photo warning: too dark (mean grey 6")),
                 qPrintable(result.out));
        QVERIFY2(lineOf(QStringLiteral("小")).contains(QStringLiteral("photo warning: face too small (")), qPrintable(result.out));
        QVERIFY2(lineOf(QStringLiteral("糊")).contains(QStringLiteral("photo warning: blurred (Laplacian variance ")),
                 qPrintable(result.out));
        QVERIFY2(lineOf(QStringLiteral("大小")).endsWith(QStringLiteral("photo warning: the photo is 160 × 120 pixels, not 120 × 160")),
                 qPrintable(result.out));
        QVERIFY2(lineOf(QStringLiteral("坏")).endsWith(QStringLiteral("photo warning: the photo cannot be read (Bitmap image is not valid)")),
                 qPrintable(result.out));
        QVERIFY2(result.err.contains(QStringLiteral("6 photos checked: 5 would fail the photo standard (warnings)")),
                 qPrintable(result.err));

        // A real problem still decides the status; the photo warnings come beside it.
        tdb.insertRow(person("错", "110105199003071238", "男", stored("portrait-good.png")));
        QCOMPARE(run(tdb, {QStringLiteral("check"), QStringLiteral("--photos")}).status, 1);
    }

    void checkPhotosWithoutCascade()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", "暗"}, {"IDCard", "110105199003071028"}, {"Sex", QStringLiteral("女")},
                       {"Photo", photo::writeBmp(test::faceFixtureImage(QStringLiteral("portrait-small.png"))
                                                     .convertToFormat(QImage::Format_RGB32), 32)}});
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("Tolvane"));
        writeFile(home.filePath(QStringLiteral("Tolvane/Tolvane.ini")),
                  "[photos]\ncascade=" + home.filePath(QStringLiteral("none.xml")).toUtf8() + "\ngreyMin=200\n");
        QProcessEnvironment env = environment(tdb);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        const Run result = run(tdb, {QStringLiteral("check"), QStringLiteral("--photos")}, env);
        QCOMPARE(result.status, 0);
        QVERIFY2(result.err.contains(QStringLiteral("none.xml is missing or unreadable (install opencv-data")), qPrintable(result.err));
        // The face is not judged without the detector; the grey bound of the settings is.
        QVERIFY2(result.out.contains(QStringLiteral("photo warning: too dark (mean grey")), qPrintable(result.out));
        QVERIFY(!result.out.contains(QStringLiteral("face")));

        writeFile(home.filePath(QStringLiteral("Tolvane/Tolvane.ini")), "[photos]\ngreyMin=dark\n");
        const Run refused = run(tdb, {QStringLiteral("check"), QStringLiteral("--photos")}, env);
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("greyMin=dark is not a whole number from 0 to 255")), qPrintable(refused.err));
    }

    // A page takes two tickets, so three and four records both need two pages. With no records
    // there is still one page, with a blank ticket.
    void tickets_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("pages");
        QTest::newRow("none: one blank ticket") << 0 << 1;
        QTest::newRow("three") << 3 << 2;
        QTest::newRow("four") << 4 << 2;
    }
    void tickets()
    {
        QFETCH(int, records);
        QFETCH(int, pages);
        TOLVANE_SERVER_DATABASE(tdb);
        for (int i = 0; i < records; ++i)
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)}, {"Photo", bitmap(qRgb(0, 0, 200), 120, 160)}});
        // Without a display and without a chosen Qt platform, the command has to find a way to
        // draw the PDF by itself.
        QProcessEnvironment env = environment(tdb);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const QString file = m_dir.filePath(QStringLiteral("tickets.pdf"));
        const Run result = run(tdb, {QStringLiteral("tickets"), file}, env);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QCOMPARE(pdfPages(file), pages);
    }

    void rosters_data()
    {
        QTest::addColumn<QStringList>("filter");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("summary");
        // Two in room 1, one in room 2, one without a room: three sheets; a filter keeps one room.
        QTest::newRow("all records") << QStringList() << 3 << "Wrote 4 candidates on 3 sign-in pages";
        // Both records of this college are in room 1, so one sheet is enough.
        QTest::newRow("filtered") << QStringList{QStringLiteral("--exact"), QStringLiteral("College=文学院")} << 1
                                  << "Wrote 2 candidates on 1 sign-in pages";
    }
    // Checks the sheets twice: by the command's own summary and by counting the pages of the file.
    // The record without a room is counted and takes a sheet of its own.
    void rosters()
    {
        QFETCH(QStringList, filter);
        QFETCH(int, pages);
        QFETCH(QString, summary);
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", "甲"}, {"College", "文学院"}, {"ExamRoom", 1}, {"ExamChair", 2},
                       {"Photo", bitmap(qRgb(0, 0, 200), 120, 160)}});
        tdb.insertRow({{"Name", "乙"}, {"College", "文学院"}, {"ExamRoom", 1}, {"ExamChair", 1}});
        tdb.insertRow({{"Name", "丙"}, {"College", "理学院"}, {"ExamRoom", 2}, {"ExamChair", 1}});
        tdb.insertRow({{"Name", "丁"}, {"College", "理学院"}});
        QProcessEnvironment env = environment(tdb);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const QString file = m_dir.filePath(QStringLiteral("rosters.pdf"));
        const Run result = run(tdb, QStringList{QStringLiteral("rosters"), file} + filter, env);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        QVERIFY2(result.out.contains(summary), qPrintable(result.out));
        QCOMPARE(pdfPages(file), pages);
    }

    // The file's ending is checked, and the message must say which one is wanted.
    void rostersRefuseOtherFiles()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const Run result = run(tdb, {QStringLiteral("rosters"), m_dir.filePath(QStringLiteral("sheets.txt"))});
        QVERIFY(result.status != 0);
        QVERIFY2(result.err.contains(QStringLiteral("must end in .pdf")), qPrintable(result.err));
    }

    // Follows the password through two ways in, typed at a prompt and given in the environment,
    // and looks for it in the command line, the output and the terminal's echo.
    void passwordNeverShown()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        if (tdb.backend() != Backend::Postgres)
            QSKIP("the embedded database takes no password");
        const QString password = tdb.login().password;
        QVERIFY(!password.isEmpty());

        // Asked for on a terminal: the prompt waits, the command line holds no password, and the
        // terminal does not echo it.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        // The other end of the terminal can be opened once access is granted and the lock removed,
        // so both come before its name is handed to the child.
        QVERIFY(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the variable set, the command would have no reason to ask.
        env.remove(QStringLiteral("TOLVANE_PASSWORD"));
        process.setProcessEnvironment(env);
        // The child reads from the terminal's other end, so the test types by writing to master.
        process.setStandardInputFile(QString::fromLocal8Bit(ptsname(master)));
        process.start(QStringLiteral(TOLVANE_EXECUTABLE), QStringList{QStringLiteral("check")} << serverArguments(tdb));
        QVERIFY(process.waitForStarted(kWatchdogMs));
        QByteArray err;
        // The prompt may come in pieces, so the output is gathered in steps of 100 ms until the
        // text is complete or the watchdog time is used up.
        for (int waited = 0; !err.contains("Password for") && waited < kWatchdogMs; waited += 100) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
        }
        QVERIFY2(err.contains("Password for"), err.constData());
        // Read while the child is still waiting at its prompt, because the entry under /proc goes
        // away with the process.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray commandLine = cmdline.readAll();
        // Proves that the command line was really read. An empty one would pass the next check
        // without meaning anything.
        QVERIFY(commandLine.contains("check"));
        QVERIFY(!commandLine.contains(password.toUtf8()));
        // The newline ends the line, as Enter does; without it the child would go on waiting.
        const QByteArray typed = password.toUtf8() + '\n';
        QCOMPARE(::write(master, typed.constData(), size_t(typed.size())), qsizetype(typed.size()));
        if (!process.waitForFinished(kWatchdogMs))
            process.kill();
        // Status 0 shows that the typed password was accepted and the check ran.
        QCOMPARE(process.exitCode(), 0);
        const QByteArray output = err + process.readAllStandardError() + process.readAllStandardOutput();
        QVERIFY(!output.contains(password.toUtf8()));
        QByteArray echoed;
        char buffer[256];
        pollfd ready{master, POLLIN, 0};
        // With a wait of 0, poll returns at once when nothing is left, so a terminal that echoed
        // nothing does not block the test.
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            echoed.append(buffer, got);
        }
        QVERIFY(!echoed.contains(password.toUtf8()));

        // From the environment, with a login the server refuses: its error names no password.
        env.insert(QStringLiteral("TOLVANE_PASSWORD"), QStringLiteral("Wrong-Secret-4711"));
        const Run refused = run(tdb, {QStringLiteral("check")}, env);
        QCOMPARE(refused.status, 1);
        QVERIFY(!refused.out.contains(QStringLiteral("Wrong-Secret-4711")));
        QVERIFY(!refused.err.contains(QStringLiteral("Wrong-Secret-4711")));
        QVERIFY(!refused.err.isEmpty());
    }

    // Status 2 marks a missing argument, status 1 a value that was given but refused.
    void seatCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // A count of 3 shows that the plan carries on into a second room when the first is full at
        // two.
        QTest::newRow("seats") << QStringList{QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("2")}
                               << 0 << QStringLiteral("Assigned seats to 3 records");
        QTest::newRow("seats of a filter")
            << QStringList{QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("30"),
                           QStringLiteral("--exact"), QStringLiteral("College=理学院")}
            << 0 << QStringLiteral("Assigned seats to 2 records");
        QTest::newRow("room size no number")
            << QStringList{QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("two")} << 1
            << QStringLiteral("tolvane seats: Could not convert variant of type (String) into type (Double)");
        QTest::newRow("room size missing") << QStringList{QStringLiteral("seats")} << 2 << QStringLiteral("--room-size N");
        QTest::newRow("exam time") << QStringList{QStringLiteral("exam-time"), QStringLiteral("2025年6月7日 9:00")} << 0
                                   << QStringLiteral("Set the exam time of 3 records");
        // Width is counted in GB18030 bytes, not characters: 25 characters of two bytes each make
        // 50, exactly what the column holds. The row below adds one letter and gets 51.
        QTest::newRow("exam time as wide as its column")
            << QStringList{QStringLiteral("exam-time"), QString(25, QChar(u'时'))} << 0
            << QStringLiteral("Set the exam time of 3 records");
        QTest::newRow("exam time wider than its column")
            << QStringList{QStringLiteral("exam-time"), QString(25, QChar(u'时')) + u'x'} << 1
            << QStringLiteral("tolvane exam-time: the exam time is 51 bytes wide (GB18030); ExamTime holds at most 50 bytes");
        QTest::newRow("exam time missing") << QStringList{QStringLiteral("exam-time")} << 2 << QStringLiteral("give one TEXT");
    }
    // Compares the seat plans before and after the command. A refusal must leave them identical;
    // otherwise the rows that differ are checked and counted.
    void seatCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        TOLVANE_SERVER_DATABASE(tdb);
        for (const char *college : {"理学院", "理学院", "文学院"})
            tdb.insertRow({{"Name", "某"}, {"College", QString::fromUtf8(college)}, {"ExamYear", "2025"},
                           {"ExamTime", "earlier"}});
        const QMap<int, QStringList> before = seatPlans(tdb);
        const Run result = run(tdb, arguments);
        QVERIFY2(result.status == status, qPrintable(result.err));
        QVERIFY2((result.out + result.err).contains(message), qPrintable(result.out + result.err));
        // A refused command changes nothing; a done one wrote every record it selected.
        const QMap<int, QStringList> after = seatPlans(tdb);
        if (status != 0) {
            QCOMPARE(after, before);
            return;
        }
        // Set for exam-time and empty for seats, so it also chooses which column is checked below.
        const QString value = arguments.first() == u"exam-time" ? arguments.at(1) : QString();
        int changed = 0;
        for (auto row = after.cbegin(); row != after.cend(); ++row) {
            // The records start with the exam time "earlier", which no row of the table sets, so a
            // record that was written is bound to differ.
            if (row.value() == before.value(row.key()))
                continue;
            ++changed;
            // Position 3 is compared with the exam time given. Position 2 must begin with the year
            // 2025 and three zeros.
            if (!value.isEmpty())
                QCOMPARE(row.value().at(3), value);
            else
                QVERIFY(row.value().at(2).startsWith(QStringLiteral("2025000")));
        }
        // The number the command reports must be the number of rows that really changed.
        QCOMPARE(QString::number(changed), QRegularExpression(QStringLiteral("(\\d+) records")).match(result.out).captured(1));
    }

    void seatOverlaps_data() { addDriverRows(); }
    // Seats two colleges one after the other, each with a plan of its own. Both plans start at
    // room 1, so chairs 1 to 3 are given out twice, and both the second command and a later check
    // have to say so.
    void seatOverlaps()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        TOLVANE_DRIVER_ROW(tdb, driver);
        // A record of another year on the same room and chair shares nothing.
        tdb.insertRow({{"Name", "旧"}, {"College", "其他"}, {"ExamYear", "2024"}, {"ExamRoom", 1}, {"ExamChair", 1}});
        for (const char *college : {"理学院", "理学院", "理学院", "文学院", "文学院", "文学院"})
            tdb.insertRow({{"Name", QStringLiteral("生")}, {"College", QString::fromUtf8(college)}, {"ExamYear", "2025"}});
        const QStringList seats{QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("30")};
        const Run first = run(tdb, QStringList(seats) << QStringLiteral("--exact") << QStringLiteral("College=理学院") << driver);
        QVERIFY2(first.status == 0, qPrintable(first.err));
        // The record of 2024 already holds room 1 chair 1, yet the first plan must not warn,
        // because seats are shared within one exam year.
        QVERIFY2(!first.err.contains(QStringLiteral("also held")), qPrintable(first.err));
        // The second set gets the same three chairs of room 1.
        const Run second = run(tdb, QStringList(seats) << QStringLiteral("--exact") << QStringLiteral("College=文学院") << driver);
        // An overlap is a warning, not a failure: the seats are written and the status is 0.
        QVERIFY2(second.status == 0, qPrintable(second.err));
        QVERIFY2(second.err.contains(QStringLiteral("3 seats of this plan are also held by records outside it; "
                                                    "tolvane check lists them\n")),
                 qPrintable(second.err));

        const Run check = run(tdb, QStringList{QStringLiteral("check")} << driver);
        QCOMPARE(check.status, 1);
        for (int chair = 1; chair <= 3; ++chair)
            QVERIFY2(check.out.contains(QStringLiteral("exam year 2025, room 1 seat %1: 考场座位重复").arg(chair)), qPrintable(check.out));
        // Three seats are shared, although six records sit on them.
        QVERIFY2(check.err.contains(QStringLiteral("3 shared seats in exam year 2025\n")), qPrintable(check.err));
        QVERIFY(!check.err.contains(QStringLiteral("exam year 2024")));
    }

    void anotherDeskCrossing_data()
    {
        // PostgreSQL's own driver only: Qt's ODBC driver passes on no SQLSTATE.
        QTest::addColumn<QString>("state");
        QTest::newRow("serialisation failure") << QStringLiteral("40001");
        QTest::newRow("deadlock") << QStringLiteral("40P01");
    }
    // Plays a write conflict without a second client: a trigger raises the wanted SQLSTATE when
    // the second record is updated. The command must recognise the state and report a conflict
    // instead of the server's own text.
    void anotherDeskCrossing()
    {
        QFETCH(QString, state);
        TOLVANE_SERVER_DATABASE(tdb);
        if (tdb.backend() != Backend::Postgres)
            QSKIP("the embedded database has one writer at a time");
        // Two records, so that a write to the first, if it came before the failure, has to be
        // undone with it.
        tdb.insertRow({{"Name", "甲"}, {"ExamTime", "earlier"}});
        tdb.insertRow({{"Name", "乙"}, {"ExamTime", "earlier"}});
        // The server ends the second row's write as it ends one that crossed another desk's work.
        tdb.exec(QStringLiteral("CREATE OR REPLACE FUNCTION crossed() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$ BEGIN RAISE EXCEPTION 'could not go on' USING ERRCODE = '%1'; END $$")
                     .arg(state));
        tdb.exec(QStringLiteral("CREATE TRIGGER crossed BEFORE UPDATE ON EnrollData FOR EACH ROW "
                                "WHEN (NEW.Name = '乙') EXECUTE FUNCTION crossed()"));
        const QMap<int, QStringList> before = seatPlans(tdb);
        const Run result = run(tdb, QStringList{QStringLiteral("exam-time"), QStringLiteral("9:00")});
        QCOMPARE(result.status, 1);
        // The text starts with a line break, so the message has to stand on a line of its own
        // after whatever was printed earlier.
        QVERIFY2(result.err.endsWith(QStringLiteral("\ntolvane exam-time: Another desk was changing the same records; "
                                                    "nothing was changed. Try again.\n")),
                 qPrintable(result.err));
        QCOMPARE(seatPlans(tdb), before);
    }

    void silentServerEndsTheCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("blocker"); // what the admin's open transaction makes the command wait for
        QTest::addColumn<QString>("lastLine"); // %1: the file written
        QTest::addColumn<bool>("wholeError"); // whether that line is all of standard error
        QTest::addColumn<QStringList>("driver");
        // The export's statements wait behind a lock, so its server process is caught in the
        // middle of one, and is then stopped.
        QTest::newRow("export") << "export" << "LOCK TABLE EnrollData IN ACCESS EXCLUSIVE MODE"
                                << "tolvane export: the connection to the server was lost; %1 was not written\n" << true
                                << QStringList();
        // ODBC's driver gives no handle: the watchdog watches the socket its opening added.
        QTest::newRow("export through ODBC")
            << "export" << "LOCK TABLE EnrollData IN ACCESS EXCLUSIVE MODE"
            << "tolvane export: the connection to the server was lost; %1 was not written\n" << true
            << QStringList{QStringLiteral("--kind"), QStringLiteral("odbc")};
        // Rows not yet committed hold the keys the import's rows will take: the import reads the
        // table, then its inserts, sent ahead of their answers, wait for the admin's transaction.
        QTest::newRow("import") << "import" << "INSERT INTO EnrollData (Id, Name) VALUES (1000, 'x'), (1001, 'y')"
                                << "tolvane import: the connection to the server was lost; nothing was imported\n" << false
                                << QStringList();
    }
    void silentServerEndsTheCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, blocker);
        QFETCH(QString, lastLine);
        QFETCH(bool, wholeError);
        QFETCH(QStringList, driver);
        TOLVANE_SERVER_DATABASE(tdb);
        if (!driver.isEmpty() && qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        if (tdb.backend() != Backend::Postgres)
            QSKIP("the embedded database has no server to fall silent");
        tdb.insertRow({{"Name", "甲"}});
        // The import's rows take the keys after the first row's.
        tdb.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('enrolldata', 'id'), 999)"));
        const QString list = m_dir.filePath(QStringLiteral("list.csv"));
        QFile listFile(list);
        QVERIFY(listFile.open(QIODevice::WriteOnly));
        listFile.write("Name\n乙\n丙\n");
        listFile.close();
        QSqlDatabase admin = tdb.admin();
        QVERIFY(admin.transaction());
        auto endLock = qScopeGuard([&admin] { admin.rollback(); });
        tdb.exec(blocker);

        const QString file = command == u"import" ? list : m_dir.filePath(QStringLiteral("silent.csv"));
        QProcess process;
        QProcessEnvironment env = environment(tdb);
        env.insert(QStringLiteral("TOLVANE_ANSWER_TIMEOUT"), QStringLiteral("3"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVANE_EXECUTABLE), QStringList{command, file} << serverArguments(tdb) << driver);
        const auto killChild = qScopeGuard([&process] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kWatchdogMs);
            }
        });
        QVERIFY(process.waitForStarted(kWatchdogMs));
        Resume resume;
        bool skip = false;
        if (const QString why = stopServerWaitingForLock(admin, resume, kWatchdogMs, &skip); !why.isEmpty()) {
            if (skip)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        admin.rollback();
        endLock.dismiss();

        // Three seconds of silence, then the command ends by itself: well within ten.
        QVERIFY2(process.waitForFinished(10000), "the command still waits for a silent server");
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        const QString expected = lastLine.contains(u'%') ? lastLine.arg(file) : lastLine;
        // A lost connection frees its statements before it closes: no driver complains.
        QVERIFY2(!err.contains(u"Unable to free statement"), qPrintable(err));
        QVERIFY2(test::driverWarnings(err).isEmpty(), qPrintable(err));
        if (wholeError)
            QCOMPARE(err, expected);
        else
            QVERIFY2(err.endsWith(expected), qPrintable(err));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral("silent")),
                 QStringList());
        ::kill(pid_t(resume.pid), SIGCONT);
        resume.pid = 0;
        QCOMPARE(tdb.rowCount(), 1); // the import wrote none of its rows
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
        // A password given as an option would stand in the process list, and the command does not
        // take one.
        QTest::newRow("password option") << QStringList{QStringLiteral("check"), QStringLiteral("--password"), QStringLiteral("x")};
        QTest::newRow("both kinds of filter") << QStringList{QStringLiteral("check"), QStringLiteral("--exact"),
                                                             QStringLiteral("Name=a"), QStringLiteral("--contains"),
                                                             QStringLiteral("Major=b")};
        QTest::newRow("field not searched") << QStringList{QStringLiteral("check"), QStringLiteral("--exact"), QStringLiteral("Phone=1")};
        QTest::newRow("unknown kind") << QStringList{QStringLiteral("check"), QStringLiteral("--kind"), QStringLiteral("oracle")};
        QTest::newRow("unknown TLS mode") << QStringList{QStringLiteral("check"), QStringLiteral("--tls"), QStringLiteral("verify")};
        // TLS modes are matched by case: "require" is accepted in the table below, in capitals it
        // is wrong usage.
        QTest::newRow("TLS mode in capitals") << QStringList{QStringLiteral("check"), QStringLiteral("--tls"), QStringLiteral("REQUIRE")};
    }

    void tlsOptions_data()
    {
        QTest::addColumn<QByteArray>("environmentMode");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The certificate paths come from the environment of the test run: one authority that
        // signed the server's certificate and one that did not.
        const QString ca = qEnvironmentVariable("TOLVANE_TEST_PG_TLS_CA");
        const QString otherCa = qEnvironmentVariable("TOLVANE_TEST_PG_TLS_OTHER_CA");
        // Just the start of the message, because the reason after the colon comes from the TLS
        // library.
        const QString refused = QStringLiteral("The server's identity could not be verified (verify-full): ");
        QTest::newRow("verified") << QByteArray() << QStringList{QStringLiteral("--tls"), QStringLiteral("verify-full"),
                                                                 QStringLiteral("--tls-root-cert"), ca}
                                  << 0 << QString();
        QTest::newRow("another authority") << QByteArray() << QStringList{QStringLiteral("--tls"), QStringLiteral("verify-full"),
                                                                          QStringLiteral("--tls-root-cert"), otherCa}
                                           << 1 << refused;
        // The environment asks for verify-full but the option says require, and the connection
        // succeeds with no root certificate named. The next row leaves the option out, and there
        // the environment's mode applies.
        QTest::newRow("the option before the environment") << QByteArray("verify-full")
                                                           << QStringList{QStringLiteral("--tls"), QStringLiteral("require")}
                                                           << 0 << QString();
        QTest::newRow("the environment's mode") << QByteArray("verify-full")
                                                << QStringList{QStringLiteral("--tls-root-cert"), otherCa} << 1 << refused;
        // An unknown mode from the environment gives status 1, while the same mistake in an option
        // is wrong usage with status 2.
        QTest::newRow("an unknown mode in the environment") << QByteArray("strict") << QStringList() << 1
                                                            << "The TLS mode \"strict\" is not one of disable";
    }
    void tlsOptions()
    {
        QFETCH(QByteArray, environmentMode);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, error);
        TOLVANE_SERVER_DATABASE(tdb);
        if (tdb.backend() != Backend::Postgres)
            QSKIP("the embedded database is a file: no TLS");
        QProcessEnvironment env = environment(tdb);
        if (!environmentMode.isEmpty())
            env.insert(QStringLiteral("TOLVANE_TLS"), QString::fromLatin1(environmentMode));
        // Keeps library messages in English, so that the text compared does not follow the
        // machine's language.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        const Run result = run(tdb, QStringList{QStringLiteral("check")} << options, env);
        QVERIFY2(result.status == status, qPrintable(result.err));
        QVERIFY2(result.err.contains(error), qPrintable(result.err));
        // The key material's path is not printed.
        for (const QString &option : options) {
            // The options also hold words such as verify-full, which the message may well contain,
            // so the certificate files are picked out by their ending.
            if (option.endsWith(QStringLiteral(".crt")))
                QVERIFY(!result.err.contains(option));
        }
    }
    // The arguments must be refused as wrong usage, status 2, and not as a command that ran and
    // failed, status 1.
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        TOLVANE_SERVER_DATABASE(tdb);
        QCOMPARE(run(tdb, arguments).status, 2);
    }

private:
    // One folder for the whole run, removed with the test object. Files left by one test or data
    // row are still there for the next.
    QTemporaryDir m_dir;
};

// A core application is enough: the test draws nothing on a screen, and QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestCommands)
#include "test_commands.moc"
