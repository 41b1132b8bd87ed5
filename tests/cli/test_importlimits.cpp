// Hostile files through the real `tolvane import`: each is refused within its bound, with the
// limit named, in bounded memory, and the table stays as it was.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kWatchdogMs = 120000;
constexpr long kMemoryBoundKiB = 64 * 1024;

/// @brief What one run of the program left: its exit status, its error output and its peak memory.
struct Run
{
    int status = -1; ///< the exit status; -1 when it ended by a signal or was stopped
    QByteArray err;
    long peakKiB = 0; ///< the program's peak resident set
};

/// The launcher mode of this test program: `--measure RESULT PROGRAM ARGS…` runs PROGRAM, passes
/// on SIGINT and SIGTERM to it, and writes its exit status and peak resident set into RESULT.
///
/// The peak that wait4() reports for a child counts the memory of the process it was copied from;
/// this launcher is a fresh, small process, so the figure is the program's own.
volatile sig_atomic_t g_child = 0;

extern "C" void passOn(int signal)
{
    if (g_child > 0)
        kill(pid_t(g_child), signal);
}

int measure(char **argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    g_child = pid;
    signal(SIGINT, passOn);
    signal(SIGTERM, passOn);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    FILE *result = fopen(argv[0], "w");
    if (!result)
        return 1;
    fprintf(result, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    fclose(result);
    return 0;
}

/// Runs `tolvane` with @p arguments in @p env through the launcher; once it has run
/// @p signalAfterMs (when not negative) and written to its error output, sends it @p signal. Stopped and failed when it runs past
/// the watchdog.
Run runTolvane(const QStringList &arguments, const QProcessEnvironment &env, const QString &dir,
               int signal = 0, int signalAfterMs = -1)
{
    const QString resultFile = dir + QStringLiteral("/result.txt");
    const QString errFile = dir + QStringLiteral("/err.txt");
    QFile::remove(resultFile);
    std::vector<QByteArray> argStore{QFile::encodeName(QCoreApplication::applicationFilePath()), "--measure",
                                     QFile::encodeName(resultFile), QByteArray(TOLVANE_EXECUTABLE)};
    for (const QString &a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &e : env.toStringList())
        envStore.push_back(e.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray errPath = QFile::encodeName(errFile);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A group of its own, so that a watchdog stop ends the program as well as the launcher.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    Run run;
    if (spawned != 0) {
        QTest::qFail("the launcher could not be started", __FILE__, __LINE__);
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The signal waits for the first progress line: by then the program is reading, its
        // interrupt guard in place, however slowly a loaded machine started it.
        if (!signalled && signalAfterMs >= 0 && ms >= signalAfterMs && QFileInfo(errFile).size() > 0) {
            kill(pid, signal);
            signalled = true;
        }
        if (ms > kWatchdogMs) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            QTest::qFail("tolvane did not finish", __FILE__, __LINE__);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QFile result(resultFile);
    if (!result.open(QIODevice::ReadOnly)) {
        QTest::qFail("the launcher left no result", __FILE__, __LINE__);
        return run;
    }
    const QList<QByteArray> fields = result.readAll().trimmed().split(' ');
    if (fields.size() == 2) {
        run.status = fields[0].toInt();
        run.peakKiB = fields[1].toLong();
    }
    QFile err(errFile);
    if (err.open(QIODevice::ReadOnly))
        run.err = err.readAll();
    return run;
}

// The test's own peak memory must stay small: a child starts from a copy of it, and the peak
// that wait4() reports for the child counts that copy. Big files are therefore written in pieces.
constexpr qsizetype kPiece = 256 * 1024;

/// Writes @p head, @p count copies of @p unit and @p tail into @p path, in pieces.
void writeRepeated(const QString &path, const QByteArray &head, const QByteArray &unit, qint64 count, const QByteArray &tail)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(head);
    const qint64 perPiece = qMax<qint64>(1, kPiece / qMax<qsizetype>(1, unit.size()));
    const QByteArray piece = unit.repeated(perPiece);
    for (qint64 written = 0; written < count; written += perPiece)
        file.write(written + perPiece <= count ? piece : unit.repeated(count - written));
    file.write(tail);
    QVERIFY(file.flush());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    writeRepeated(path, bytes, {}, 0, {});
}

/// Packs the files @p entries (archive name → file) into the workbook @p path.
void writeWorkbook(const QString &path, const QList<QPair<QByteArray, QString>> &entries)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(archive);
    for (const auto &[name, file] : entries) {
        // libzip reads each file, in pieces, when the archive closes.
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
        QVERIFY(source);
        QVERIFY(zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    QCOMPARE(zip_close(archive), 0);
    for (const auto &entry : entries)
        QFile::remove(entry.second);
}

const QByteArray kSheetHead = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                              "<row r=\"1\"><c t=\"inlineStr\"><is><t>Name</t></is></c></row>";
const QByteArray kSheetTail = "</sheetData></worksheet>";

/// Makes the archive at @p path claim that @p entry inflates to 4 GiB (less two bytes), in its
/// local header and in the central directory, without changing its data.
void claimHugeSize(const QString &path, const QByteArray &entry)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const auto patch = [&](const QByteArray &signature, int sizeOffset, int nameOffset) {
        int patched = 0;
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 4)) {
            if (bytes.mid(at + nameOffset, entry.size()) != entry)
                continue;
            for (int i = 0; i < 4; ++i)
                bytes[at + sizeOffset + i] = char(i == 0 ? 0xFE : 0xFF);
            ++patched;
        }
        return patched;
    };
    QCOMPARE(patch(QByteArray("PK\x03\x04", 4), 22, 30), 1);
    QCOMPARE(patch(QByteArray("PK\x01\x02", 4), 24, 46), 1);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// Writes @p count rows of one cell each into @p path after the heading, with numbers that
/// deflate cannot squeeze far.
void writeNumberedRows(const QString &path, int count)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kSheetHead);
    quint32 state = 1;
    QByteArray rows;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        rows += "<row><c t=\"inlineStr\"><is><t>" + QByteArray::number(state) + "</t></is></c></row>";
        if (rows.size() > kPiece) {
            file.write(rows);
            rows.clear();
        }
    }
    file.write(rows + kSheetTail);
}

/// Writes a shared-string table into @p path: the heading, then @p count strings of @p length
/// hexadecimal digits that deflate cannot squeeze far.
void writeSharedStrings(const QString &path, int count, int length)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<sst><si><t>Name</t></si>");
    quint32 state = 7;
    QByteArray strings;
    for (int i = 0; i < count; ++i) {
        strings += "<si><t>";
        for (int j = 0; j < length; ++j) {
            state = state * 1103515245u + 12345u;
            strings += "0123456789abcdef"[(state >> 16) & 15];
        }
        strings += "</t></si>";
        if (strings.size() > kPiece) {
            file.write(strings);
            strings.clear();
        }
    }
    file.write(strings + "</sst>");
}

} // namespace

/// @brief Hostile files given to `tolvane import`: refused, bounded, nothing written; interrupts stop it.
class TestImportLimits : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    /// Every record of the table, in order, as text.
    QStringList table() const
    {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("limits"));
            db.setDatabaseName(path(QStringLiteral("Kavrel.sqlite")));
            if (db.open()) {
                QSqlQuery query(QStringLiteral("select * from EnrollData order by Id"), db);
                while (query.next()) {
                    QStringList values;
                    for (int i = 0; i < query.record().count(); ++i)
                        values << query.value(i).toString();
                    rows << values.join(u'|');
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("limits"));
        return rows;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("TOLVANE_EMBEDDED_DB"), path(QStringLiteral("Kavrel.sqlite")));
        // One record already there, which no refused import may touch.
        writeFile(path(QStringLiteral("good.csv")), "Name,IDCard\r\nWang,110105200301011234\r\n");
        const Run run = runTolvane({QStringLiteral("import"), path(QStringLiteral("good.csv"))}, m_env, m_dir.path());
        QCOMPARE(run.status, 0);
        QCOMPARE(table().size(), 1);
    }

    void hostileRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("limit"); // what the refusal says
        QTest::newRow("zip bomb of one row") << "bomb" << "inflates past 100 times its compressed size, the limit for one entry";
        QTest::newRow("zip bomb of rows") << "bombRows" << "more than 200000 rows, the limit for one file";
        QTest::newRow("cell claiming 4 GiB") << "hugeCell" << "row 2, column A: a cell over 4 KiB, the limit for one cell";
        QTest::newRow("shared string claiming 4 GiB") << "hugeShared" << "a cell over 4 KiB, the limit for one cell";
        QTest::newRow("shared strings over 16 MiB") << "sharedBytes" << "shared strings over 16 MiB, the limit for a workbook";
        QTest::newRow("too many shared strings") << "sharedCount" << "more than 2097152 shared strings, the limit for a workbook";
        QTest::newRow("archive of 12,000 entries") << "entries" << "more than 10000 entries in the archive, the limit for a workbook";
        QTest::newRow("8 MB a,a,a line") << "commas" << "line 2: a line over 64 KiB, the limit for one line";
        QTest::newRow("500 MB line") << "hugeLine" << "line 2: a line over 64 KiB, the limit for one line";
        QTest::newRow("CSV cell over 4 KiB") << "csvCell" << "line 2: a cell over 4 KiB, the limit for one cell";
        QTest::newRow("deep XML") << "deep" << "row 2: XML nested deeper than 64, the limit for a workbook";
        QTest::newRow("many bad rows") << "badRows" << "150000 of 150000 rows have errors; nothing was imported";
        QTest::newRow("over the row bound") << "manyRows" << "line 200002: more than 200000 rows, the limit for one file";
    }
    void hostileRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, limit);
        const QStringList before = table();
        QString file;
        const QString sheet = path(QStringLiteral("sheet.xml"));
        const QByteArray sheetEntry = "xl/worksheets/sheet1.xml";
        if (kind == u"bomb") {
            file = path(kind + QStringLiteral(".xlsx"));
            writeRepeated(sheet, kSheetHead + "<row r=\"2\">", "<x/>", 10'000'000, "</row>" + kSheetTail);
            writeWorkbook(file, {{sheetEntry, sheet}});
        } else if (kind == u"bombRows") {
            file = path(kind + QStringLiteral(".xlsx"));
            writeNumberedRows(sheet, 250'000);
            writeWorkbook(file, {{sheetEntry, sheet}});
        } else if (kind == u"hugeCell") {
            file = path(kind + QStringLiteral(".xlsx"));
            writeRepeated(sheet, kSheetHead + "<row r=\"2\"><c t=\"inlineStr\"><is><t>", "a", 4 * 1024 * 1024,
                          "</t></is></c></row>" + kSheetTail);
            writeWorkbook(file, {{sheetEntry, sheet}});
            claimHugeSize(file, sheetEntry);
        } else if (kind == u"hugeShared") {
            file = path(kind + QStringLiteral(".xlsx"));
            const QString strings = path(QStringLiteral("strings.xml"));
            writeFile(sheet, "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row>" + kSheetTail);
            writeRepeated(strings, "<sst><si><t>Name</t></si><si><t>", "a", 4 * 1024 * 1024, "</t></si></sst>");
            writeWorkbook(file, {{sheetEntry, sheet}, {"xl/sharedStrings.xml", strings}});
            claimHugeSize(file, "xl/sharedStrings.xml");
        } else if (kind == u"sharedBytes" || kind == u"sharedCount") {
            file = path(kind + QStringLiteral(".xlsx"));
            const QString strings = path(QStringLiteral("strings.xml"));
            writeFile(sheet, "<worksheet><sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c></row>" + kSheetTail);
            if (kind == u"sharedBytes")
                writeSharedStrings(strings, 5000, 4000);
            else
                writeSharedStrings(strings, 2'200'000, 2);
            writeWorkbook(file, {{sheetEntry, sheet}, {"xl/sharedStrings.xml", strings}});
        } else if (kind == u"entries") {
            file = path(kind + QStringLiteral(".xlsx"));
            writeFile(sheet, kSheetHead + kSheetTail);
            writeWorkbook(file, {{sheetEntry, sheet}});
            int code = 0;
            zip_t *archive = zip_open(QFile::encodeName(file).constData(), 0, &code);
            QVERIFY(archive);
            for (int i = 0; i < 12'000; ++i) {
                zip_source_t *empty = zip_source_buffer(archive, nullptr, 0, 0);
                QVERIFY(zip_file_add(archive, QByteArray("e" + QByteArray::number(i)).constData(), empty, 0) >= 0);
            }
            QCOMPARE(zip_close(archive), 0);
        } else if (kind == u"commas") {
            file = path(kind + QStringLiteral(".csv"));
            writeRepeated(file, "Name\n", "a,", 4 * 1024 * 1024, "\n");
        } else if (kind == u"hugeLine") {
            // Sparse: the file says 500 MB of zero bytes on its second line without taking the disk.
            file = path(kind + QStringLiteral(".csv"));
            writeFile(file, "Name\na");
            QVERIFY(QFile::resize(file, qint64(500) * 1000 * 1000));
        } else if (kind == u"csvCell") {
            file = path(kind + QStringLiteral(".csv"));
            writeRepeated(file, "Name\n\"", "a", 60000, "\"\n");
        } else if (kind == u"deep") {
            file = path(kind + QStringLiteral(".xlsx"));
            writeFile(sheet, kSheetHead + "<row r=\"2\">" + QByteArray("<a>").repeated(100'000)
                                 + QByteArray("</a>").repeated(100'000) + "</row>" + kSheetTail);
            writeWorkbook(file, {{sheetEntry, sheet}});
        } else if (kind == u"badRows") {
            // Names far wider than the field: every row is an error.
            file = path(kind + QStringLiteral(".csv"));
            writeRepeated(file, "Name\n", "abcdefghijklmnop\n", 150'000, {});
        } else if (kind == u"manyRows") {
            file = path(kind + QStringLiteral(".csv"));
            writeRepeated(file, "Name\n", "a\n", 200'001, {});
        }
        const Run run = runTolvane({QStringLiteral("import"), file}, m_env, m_dir.path());
        QFile::remove(file);
        QCOMPARE(run.status, 1);
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(err.contains(limit), qPrintable(err.right(2000)));
        qInfo("peak resident memory of the import: %ld KiB", run.peakKiB);
        QVERIFY2(run.peakKiB < kMemoryBoundKiB, qPrintable(QStringLiteral("peak %1 KiB").arg(run.peakKiB)));
        QCOMPARE(table(), before);
    }

    void styledRowsToTheLastRow()
    {
        // An office's template styled down to the sheet's last row: the rows hold nothing, so they
        // are neither rows nor a reason to refuse, and reading them stays bounded.
        const QString sheet = path(QStringLiteral("styled.xml"));
        const QString file = path(QStringLiteral("styled.xlsx"));
        {
            QFile out(sheet);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>IDCard</t></is></c></row>"
                      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Li</t></is></c><c r=\"B2\" t=\"inlineStr\"><is><t>11010519491231002X</t></is></c></row>");
            QByteArray rows;
            for (int r = 3; r <= 1'048'576; ++r) {
                const QByteArray n = QByteArray::number(r);
                rows += "<row r=\"" + n + "\" s=\"1\" customFormat=\"1\"><c r=\"A" + n + "\" s=\"1\"/><c r=\"B" + n + "\" s=\"1\"/></row>";
                if (rows.size() > kPiece) {
                    out.write(rows);
                    rows.clear();
                }
            }
            out.write(rows + kSheetTail);
        }
        writeWorkbook(file, {{"xl/worksheets/sheet1.xml", sheet}});
        const Run run = runTolvane({QStringLiteral("import"), QStringLiteral("--dry-run"), file}, m_env, m_dir.path());
        QFile::remove(file);
        QFile::remove(sheet);
        const QString err = QString::fromUtf8(run.err);
        QVERIFY2(run.status == 0, qPrintable(err.right(2000)));
        qInfo("peak resident memory of the import: %ld KiB", run.peakKiB);
        QVERIFY2(run.peakKiB < kMemoryBoundKiB, qPrintable(QStringLiteral("peak %1 KiB").arg(run.peakKiB)));
    }

    void interruptStopsImport_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void interruptStopsImport()
    {
        QFETCH(int, signal);
        const QStringList before = table();
        // Rows enough that the import is still under way when the signal comes.
        const QString file = path(QStringLiteral("slow.csv"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("Name,ExamRoom\n");
            for (int i = 0; i < 200'000; ++i)
                out.write("n" + QByteArray::number(i % 10000) + "," + QByteArray::number(i) + "\n");
        }
        const Run run = runTolvane({QStringLiteral("import"), file}, m_env, m_dir.path(), signal, 500);
        QFile::remove(file);
        QCOMPARE(run.status, 130);
        QVERIFY2(run.err.contains("interrupted; nothing was written"), run.err.right(2000).constData());
        QCOMPARE(table(), before);
    }
};

int main(int argc, char *argv[])
{
    if (argc > 3 && qstrcmp(argv[1], "--measure") == 0)
        return measure(argv + 2);
    QCoreApplication application(argc, argv);
    TestImportLimits test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_importlimits.moc"
