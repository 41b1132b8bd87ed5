// The embedded database at a desk: its records kept apart from their photos behind EnrollData,
// an older file moved once, another desk's write waited for, and a failed first open recovered.

#include "commandrun.h"
#include "otherdesk.h"
#include "testdb.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/embeddedschema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

/// The layout files had before the photos moved out: one table of 14 columns, Photo the fifth.
const char *const kOldLayout =
    "CREATE TABLE EnrollData (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(6), Sex VARCHAR(2), "
    "IDCard VARCHAR(50), Photo BLOB, College VARCHAR(20), Major VARCHAR(20), Grade VARCHAR(10), Phone VARCHAR(50), "
    "ExamRoom INTEGER, ExamChair INTEGER, ExamNumber VARCHAR(50), ExamTime VARCHAR(50), ExamYear VARCHAR(10))";

/// @brief A connection of the test's own to an SQLite file, closed and removed on destruction.
class File
{
public:
    explicit File(const QString &path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~File()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    /// Runs @p sql, binding @p values; the error's text, empty on success.
    QString exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query(db());
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec() ? QString() : query.lastError().text();
    }
    QVariant one(const QString &sql) const
    {
        QSqlQuery query(db());
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }
    QString type(const QString &name) const
    {
        return one(QStringLiteral("SELECT type FROM sqlite_master WHERE name = '%1'").arg(name)).toString();
    }

private:
    QString m_name;
};

/// Every row of EnrollData as text, Photo as hex, in Id order.
QStringList rows(const File &file)
{
    QSqlQuery query(file.db());
    query.exec(QStringLiteral("SELECT Id, Name, Sex, IDCard, iif(Photo IS NULL, NULL, hex(Photo)), College, Major, Grade, Phone, ExamRoom, ExamChair, "
                              "ExamNumber, ExamTime, ExamYear FROM EnrollData ORDER BY Id"));
    QStringList out;
    while (query.next()) {
        QStringList values;
        for (int c = 0; c < 14; ++c)
            values << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
        out << values.join(u'|');
    }
    return out;
}

struct Mount
{
    QString path;
    bool mounted = false;
    ~Mount()
    {
        if (mounted)
            umount(QFile::encodeName(path).constData());
    }
};

} // namespace

/// @brief The embedded database's schema, its migration, its busy file and its recovery.
class TestEmbedded : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("Kavrel-%1.sqlite").arg(++m_count));
        qputenv("TOLVANE_EMBEDDED_DB", QFile::encodeName(m_file));
    }
    void cleanup() { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); }

    void statementsOfTheScript()
    {
        // Each trigger's body stays whole; comments end nothing.
        const QStringList statements = db::sqliteStatements(QStringLiteral(
            "-- a; comment\nCREATE TABLE a (x);\nCREATE TRIGGER t AFTER DELETE ON a\nBEGIN\n  DELETE FROM b; -- end;\n"
            "  DELETE FROM c;\nEND;\nCREATE VIEW v AS SELECT 1;"));
        QCOMPARE(statements.size(), 3);
        QCOMPARE(statements[0], QStringLiteral("CREATE TABLE a (x)"));
        QVERIFY(statements[1].startsWith(u"CREATE TRIGGER t") && statements[1].endsWith(u"END"));
        QVERIFY(statements[1].contains(u"DELETE FROM c;"));
        QCOMPARE(statements[2], QStringLiteral("CREATE VIEW v AS SELECT 1"));
    }

    void viewTakesEveryWrite()
    {
        // What sql/sqlite.sql users do by hand: select, insert, update and delete on the 13 columns.
        db::Connection connection;
        connection.open(db::Login{});
        QVERIFY(connection.photosApart());
        const File file(m_file);
        QCOMPARE(file.type(QStringLiteral("EnrollData")), QStringLiteral("view"));
        QCOMPARE(file.exec(QStringLiteral("INSERT INTO EnrollData (Name, Sex, IDCard, Photo, College, Major, Grade, Phone, "
                                          "ExamRoom, ExamChair, ExamNumber, ExamTime, ExamYear) "
                                          "VALUES ('甲', '男', '110', x'424D01', 'c', 'm', 'g', 'p', 3, 4, 'n', 't', '2006')")),
                 QString());
        QCOMPARE(file.exec(QStringLiteral("INSERT INTO EnrollData DEFAULT VALUES")), QString());
        QCOMPARE(rows(file), (QStringList{QStringLiteral("1|甲|男|110|424D01|c|m|g|p|3|4|n|t|2006"),
                                          QStringLiteral("2|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|"
                                                         "<null>|<null>|<null>|<null>")}));
        QCOMPARE(file.exec(QStringLiteral("UPDATE EnrollData SET Photo = x'424D02', Grade = 'h' WHERE Id = 2")), QString());
        QCOMPARE(file.exec(QStringLiteral("UPDATE EnrollData SET Photo = NULL, ExamRoom = 5 WHERE Id = 1")), QString());
        QCOMPARE(rows(file), (QStringList{QStringLiteral("1|甲|男|110|<null>|c|m|g|p|5|4|n|t|2006"),
                                          QStringLiteral("2|<null>|<null>|<null>|424D02|<null>|<null>|h|<null>|<null>|"
                                                         "<null>|<null>|<null>|<null>")}));
        QCOMPARE(file.exec(QStringLiteral("DELETE FROM EnrollData WHERE Id = 2")), QString());
        QCOMPARE(rows(file).size(), 1);
        QCOMPARE(file.one(QStringLiteral("SELECT count(*) FROM EnrollPhoto")).toInt(), 0);

        // The program's own writes: a save of a photo and of text, then a removal.
        db::Dataset dataset(&connection);
        dataset.open();
        dataset.edit();
        dataset.setPhoto(QByteArray("BM\x03", 3));
        dataset.setFieldValue(u"Phone", QStringLiteral("139"));
        dataset.post();
        dataset.insert();
        dataset.setFieldValue(u"Name", QStringLiteral("乙"));
        dataset.setPhoto(QByteArray("BM\x04", 3));
        dataset.post();
        QCOMPARE(rows(file), (QStringList{QStringLiteral("1|甲|男|110|424D03|c|m|g|139|5|4|n|t|2006"),
                                          QStringLiteral("3|乙|<null>|<null>|424D04|<null>|<null>|<null>|<null>|<null>|"
                                                         "<null>|<null>|<null>|<null>")}));
        dataset.remove();
        QCOMPARE(rows(file).size(), 1);
        QCOMPARE(file.one(QStringLiteral("SELECT count(*) FROM EnrollPhoto")).toInt(), 1);
    }

    void oldFileIsMovedOnce()
    {
        {
            const File old(m_file);
            QCOMPARE(old.exec(QString::fromLatin1(kOldLayout)), QString());
            for (int i = 1; i <= 4; ++i)
                QCOMPARE(old.exec(QStringLiteral("INSERT INTO EnrollData (Name, Photo, ExamRoom) VALUES (?, ?, ?)"),
                                  {QStringLiteral("n%1").arg(i), i % 2 ? QVariant(QByteArray(70000, char(i))) : QVariant(), i}),
                         QString());
            // The last key stays used: a new record must not take it again.
            QCOMPARE(old.exec(QStringLiteral("DELETE FROM EnrollData WHERE Id = 4")), QString());
        }
        QStringList before;
        {
            const File old(m_file);
            before = rows(old);
        }

        const ChildRun first = runChild(QStringLiteral(TOLVANE_EXECUTABLE), {QStringLiteral("check")});
        QVERIFY2(QString::fromUtf8(first.err).contains(QStringLiteral("The embedded database was moved to its new layout, photos in a table of "
                                                   "their own (3 records); EnrollData shows the same columns as before\n")),
                 first.err.constData());
        {
            const File file(m_file);
            QCOMPARE(file.type(QStringLiteral("EnrollData")), QStringLiteral("view"));
            QCOMPARE(file.type(QStringLiteral("EnrollDataBeforeMove")), QString());
            QCOMPARE(rows(file), before);
            QCOMPARE(file.exec(QStringLiteral("INSERT INTO EnrollData (Name) VALUES ('new')")), QString());
            QCOMPARE(file.one(QStringLiteral("SELECT max(Id) FROM EnrollData")).toInt(), 5);
        }
        const ChildRun second = runChild(QStringLiteral(TOLVANE_EXECUTABLE), {QStringLiteral("check")});
        QVERIFY2(!second.err.contains("moved"), second.err.constData());
    }

    void otherTablesAreLeftAlone()
    {
        // A table of another shape (no key) is written as it is, as before.
        {
            const File old(m_file);
            QCOMPARE(old.exec(QStringLiteral("CREATE TABLE EnrollData (Name VARCHAR(6), Sex VARCHAR(2), IDCard VARCHAR(50), "
                                             "Photo BLOB, College VARCHAR(20), Major VARCHAR(20), Grade VARCHAR(10), "
                                             "Phone VARCHAR(50), ExamRoom INTEGER, ExamChair INTEGER, "
                                             "ExamNumber VARCHAR(50), ExamTime VARCHAR(50), ExamYear VARCHAR(10))")),
                     QString());
        }
        db::Connection connection;
        connection.open(db::Login{});
        QVERIFY(!connection.photosApart());
        QCOMPARE(connection.openingNotice(), QString());
        const File file(m_file);
        QCOMPARE(file.type(QStringLiteral("EnrollData")), QStringLiteral("table"));
        QCOMPARE(file.type(QStringLiteral("EnrollRecord")), QString());
    }

    void busyFileIsWaitedForThenRefused()
    {
        // Another process holds the file's write lock past the busy time-out (the answer time-out,
        // set to a second): the desk waits that long, then refuses with the other-desk text, and
        // nothing is changed; once the other desk is done, the same save goes through.
        qputenv("TOLVANE_ANSWER_TIMEOUT", "1");
        db::Connection connection;
        connection.open(db::Login{});
        db::Dataset dataset(&connection);
        dataset.open();
        dataset.insert();
        dataset.setFieldValue(u"Name", QStringLiteral("甲"));
        dataset.post();

        OtherDeskWriting other(m_file);
        QVERIFY2(other.held(), "the other desk did not take the lock");

        dataset.edit();
        dataset.setFieldValue(u"Phone", QStringLiteral("138"));
        QElapsedTimer timer;
        timer.start();
        const QString error = errorOf([&] { dataset.post(); });
        QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(error.endsWith(QStringLiteral("Another desk is writing to the embedded database; nothing was changed. Try again.")),
                 qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("locked")));

        // The command line says the same, a second process against the busy file.
        const ChildRun cli = runChild(QStringLiteral(TOLVANE_EXECUTABLE), {QStringLiteral("exam-time"), QStringLiteral("9:00")});
        QCOMPARE(cli.status, 1);
        QVERIFY2(QString::fromUtf8(cli.err).endsWith(QStringLiteral("Another desk is writing to the embedded database; nothing was changed. "
                                                 "Try again.\n")),
                 cli.err.constData());

        QVERIFY(other.release());
        dataset.post();
        const File file(m_file);
        QCOMPARE(file.one(QStringLiteral("SELECT Phone FROM EnrollData")).toString(), QStringLiteral("138"));
        QVERIFY(file.one(QStringLiteral("SELECT ExamTime FROM EnrollData")).isNull());
    }

    void failedFirstOpenRecovers_data()
    {
        QTest::addColumn<bool>("readOnly"); // else: a full disk
        QTest::newRow("full disk") << false;
        QTest::newRow("unwritable folder") << true;
    }
    void failedFirstOpenRecovers()
    {
        QFETCH(bool, readOnly);
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root (CI runs as root)");
        Mount mount{m_dir.filePath(QStringLiteral("mount-%1").arg(m_count))};
        QVERIFY(QDir().mkpath(mount.path));
        const QByteArray where = QFile::encodeName(mount.path);
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("tmpfs cannot be mounted here");
        mount.mounted = true;
        const QString file = mount.path + QStringLiteral("/Kavrel.sqlite");
        qputenv("TOLVANE_EMBEDDED_DB", QFile::encodeName(file));
        const QString filler = mount.path + QStringLiteral("/filler");
        if (readOnly) {
            QVERIFY(::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k") == 0);
        } else {
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (fill.write(block) == block.size() && fill.flush()) {
            }
            fill.close();
        }

        db::Connection connection;
        db::Dataset dataset(&connection);
        const QString error = errorOf([&] { connection.open(db::Login{}); });
        QVERIFY2(!error.isEmpty(), "opened on a full or read-only disk");
        QVERIFY(!connection.isOpen());
        QVERIFY2(!QFile::exists(file), "a half-made file was left behind");

        // The cause is gone: the same connection opens, with no restart.
        if (readOnly)
            QVERIFY(::mount(nullptr, where.constData(), nullptr, MS_REMOUNT, "size=256k") == 0);
        else
            QVERIFY(QFile::remove(filler));
        connection.open(db::Login{});
        dataset.open();
        dataset.insert();
        dataset.setFieldValue(u"Name", QStringLiteral("甲"));
        dataset.post();
        dataset.close();
        dataset.open();
        QCOMPARE(dataset.displayText(u"Name"), QStringLiteral("甲"));
        connection.close();
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
    int m_count = 0;
};

QTEST_GUILESS_MAIN(TestEmbedded)
#include "test_embedded.moc"
