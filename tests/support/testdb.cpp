#include "testdb.h"

#include "db/embeddedschema.h"

#include "sqlscript.h"

#include "core/error.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>

namespace tolvane::test {

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

// Only registers the connection; the caller opens it and later removes it under the same name.
QSqlDatabase addSuperuserDatabase(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(env("TOLVANE_TEST_PG_HOST"));
    db.setPort(env("TOLVANE_TEST_PG_PORT").toInt());
    db.setUserName(env("TOLVANE_TEST_PG_SUPERUSER"));
    db.setPassword(env("TOLVANE_TEST_PG_SUPERUSER_PASSWORD"));
    db.setDatabaseName(QStringLiteral("Kavrel"));
    return db;
}

// The edit lands on whichever row is current and is posted before the insert begins, so the
// dataset sees two separate changes.
void changeGradeAndAddRow(db::Dataset &ds, const QString &grade, const QString &name)
{
    ds.edit();
    ds.setFieldValue(u"Grade", grade);
    ds.post();
    ds.insert();
    ds.setFieldValue(u"Name", name);
    ds.post();
}

Desk::Desk(const TestDatabase &tdb, bool open)
    : login(tdb.login())
{
    // Without this the desk holds only its login, and open() makes the connection when it is first
    // needed.
    if (open)
        db::openEnrolment(connection, dataset, login);
}

void Desk::open(const QString &sql, const QVariantList &params)
{
    if (!connection.isOpen())
        connection.open(login);
    // An empty sql keeps the statement set earlier, and params are then ignored.
    if (!sql.isEmpty())
        dataset.setStatement(sql, params);
    dataset.open();
}

QStringList Desk::walkOrder(QStringView field)
{
    QStringList values;
    dataset.first();
    while (!dataset.eof()) {
        values << dataset.displayText(field);
        dataset.next();
    }
    // The walk does not restore the row that was current before it; the dataset is left on its
    // first row.
    dataset.first();
    return values;
}

// Only Error is caught, so another exception still reaches the caller. An empty result means that
// no Error was thrown, or one without a message.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

const char *backendName(Backend backend)
{
    return backend == Backend::Sqlite ? "sqlite" : "postgres";
}

// The PostgreSQL row is added even when no server is configured; the TestDatabase constructor then
// skips or fails that run.
void addServerRows()
{
    QTest::addColumn<Backend>("backend");
    for (Backend backend : {Backend::Sqlite, Backend::Postgres})
        QTest::newRow(backendName(backend)) << backend;
}

// The port alone stands for the whole configuration; the other variables are not checked here.
bool postgresConfigured()
{
    return !env("TOLVANE_TEST_PG_PORT").isEmpty();
}

QStringList scriptStatements(const QString &script)
{
    // A ";" between two "$$" belongs to a block's body, not to the end of a statement.
    QStringList statements;
    QString current;
    bool inBody = false;
    for (qsizetype i = 0; i < script.size(); ++i) {
        // Both signs are consumed at once, so a pair toggles the state a single time. For example,
        // "x $$ y; z $$; w" gives "x $$ y; z $$" and " w".
        if (script.at(i) == u'$' && i + 1 < script.size() && script.at(i + 1) == u'$') {
            inBody = !inBody;
            current += QStringLiteral("$$");
            ++i;
        } else if (script.at(i) == u';' && !inBody) {
            statements << current;
            current.clear();
        } else {
            current += script.at(i);
        }
    }
    // Whatever follows the last ";" is kept, even when blank: "a;" gives "a" and an empty text,
    // which the constructor passes over.
    statements << current;
    return statements;
}

// Lines that hold only a comment are dropped before splitting, since a ";" in one would otherwise
// end a statement. An unreadable file gives an empty text, which the constructor reports.
QString schemaScript(const QString &fileName)
{
    QFile file(env("TOLVANE_SOURCE_DIR") + QStringLiteral("/sql/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            text += line + u'\n';
    }
    return text;
}

TestDatabase::TestDatabase(Backend backend, int port)
    : m_backend(backend)
    , m_port(port > 0 ? QString::number(port) : env("TOLVANE_TEST_PG_PORT"))
    , m_adminName(QStringLiteral("test-admin-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (backend == Backend::Postgres && !postgresConfigured()) {
        if (env("CI") == u"true")
            QTest::qFail("PostgreSQL is not configured (TOLVANE_TEST_PG_*), and CI requires it", __FILE__, __LINE__);
        else
            QTest::qSkip("PostgreSQL is not configured (run through scripts/test.sh)", __FILE__, __LINE__);
        return;
    }
    QSqlDatabase db;
    if (backend == Backend::Sqlite) {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString file = m_dir->filePath(QStringLiteral("Kavrel.sqlite"));
        qputenv("TOLVANE_EMBEDDED_DB", file.toUtf8());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_adminName);
        db.setDatabaseName(file);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_adminName);
        db.setHostName(env("TOLVANE_TEST_PG_HOST"));
        db.setPort(m_port.toInt());
        db.setUserName(env("TOLVANE_TEST_PG_USER"));
        db.setPassword(env("TOLVANE_TEST_PG_PASSWORD"));
        db.setDatabaseName(QStringLiteral("Kavrel"));
    }
    if (!db.open()) {
        QTest::qFail(qPrintable(QStringLiteral("cannot open the test database: ") + db.lastError().text()), __FILE__,
                     __LINE__);
        return;
    }
    if (backend == Backend::Postgres)
        exec(QStringLiteral("DROP TABLE IF EXISTS EnrollData"));
    const QString script = schemaScript(backend == Backend::Sqlite ? QStringLiteral("sqlite.sql")
                                                                    : QStringLiteral("postgresql.sql"));
    if (script.isEmpty()) {
        QTest::qFail("schema script not found (TOLVANE_SOURCE_DIR)", __FILE__, __LINE__);
        return;
    }
    for (const QString &statement : backend == Backend::Sqlite ? db::sqliteStatements(script) : scriptStatements(script)) {
        if (!statement.trimmed().isEmpty())
            exec(statement);
    }
    m_ok = true;
}

TestDatabase::~TestDatabase()
{
    {
        // The handle must be gone before removeDatabase, which warns about a connection still in
        // use; hence the inner scope. The file is also closed before m_dir deletes its folder, as
        // members are destroyed after this body.
        QSqlDatabase db = QSqlDatabase::database(m_adminName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_adminName);
}

db::Login TestDatabase::login() const
{
    if (m_backend == Backend::Sqlite)
        return {QString(), QString(), QString(), QString()};
    // The desk works as a login of the schema's desk role (tolvane_desk), not as the table's
    // owner, as a site runs it.
    return {env("TOLVANE_TEST_PG_DESK_USER"), env("TOLVANE_TEST_PG_DESK_PASSWORD"), env("TOLVANE_TEST_PG_HOST"), m_port};
}

QString TestDatabase::parameterString() const
{
    return db::buildParameterString(login());
}

bool TestDatabase::canStopServer() const
{
    return m_backend == Backend::Postgres && m_port == env("TOLVANE_TEST_PG_PORT") && !env("TOLVANE_TEST_PG_CONTROL").isEmpty();
}

bool TestDatabase::stopServer() const
{
    // canStopServer comes first, so SQLite gives false without starting a process.
    return canStopServer() && QProcess::execute(env("TOLVANE_TEST_PG_CONTROL"), {QStringLiteral("pause")}) == 0;
}

bool TestDatabase::restartServer() const
{
    if (!canStopServer() || QProcess::execute(env("TOLVANE_TEST_PG_CONTROL"), {QStringLiteral("resume")}) != 0)
        return false;
    // Reopening gives the admin connection a new session, as the old one may not have survived the
    // pause.
    QSqlDatabase db = admin();
    db.close();
    return db.open();
}

QSqlDatabase TestDatabase::admin() const
{
    return QSqlDatabase::database(m_adminName, false);
}

void TestDatabase::exec(const QString &sql) const
{
    QSqlQuery query(admin());
    if (!query.exec(sql))
        QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(sql, query.lastError().text())), __FILE__, __LINE__);
}

int TestDatabase::insertRow(const QVariantMap &values) const
{
    QSqlQuery query(admin());
    QStringList marks(values.size(), QStringLiteral("?"));
    QString sql = values.isEmpty() ? QStringLiteral("INSERT INTO EnrollData DEFAULT VALUES")
                                   : QStringLiteral("INSERT INTO EnrollData (%1) VALUES (%2)")
                                         .arg(values.keys().join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // The embedded view's insert returns no key of its own: the newest key is read after it.
    const bool view = m_backend == Backend::Sqlite && admin().tables(QSql::Views).contains(QStringLiteral("EnrollData"));
    if (!view)
        sql += QStringLiteral(" RETURNING Id");
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec() || (!view && !query.next())) {
        QTest::qFail(qPrintable(query.lastError().text()), __FILE__, __LINE__);
        return -1;
    }
    if (view) {
        query.finish();
        if (!query.exec(QStringLiteral("SELECT max(Id) FROM EnrollRecord")) || !query.next()) {
            QTest::qFail(qPrintable(query.lastError().text()), __FILE__, __LINE__);
            return -1;
        }
    }
    return query.value(0).toInt();
}

QVariant TestDatabase::value(int id, const QString &column) const
{
    QSqlQuery query(admin());
    // A placeholder cannot stand for a column name, so the name goes into the text itself. A
    // missing row gives an invalid QVariant, and isNull() is true for that as well as for a stored
    // NULL.
    query.prepare(QStringLiteral("SELECT %1 FROM EnrollData WHERE Id = ?").arg(column));
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return {};
    return query.value(0);
}

int TestDatabase::rowCount() const
{
    QSqlQuery query(admin());
    // The -1 keeps a failed query apart from an empty table, which gives 0.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM EnrollData")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void TestDatabase::refuseUpdatesNaming(const QString &name, const QString &message) const
{
    const auto literal = [](QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; };
    if (m_backend == Backend::Sqlite) {
        // On the records' table, which the view's writes reach; a keyless table is a table of its own.
        const bool view = admin().tables(QSql::Views).contains(QStringLiteral("EnrollData"));
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON %3 WHEN NEW.Name = %1 "
                            "BEGIN SELECT RAISE(ABORT, %2); END")
                 .arg(literal(name), literal(message), view ? QStringLiteral("EnrollRecord") : QStringLiteral("EnrollData")));
    } else {
        exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$ BEGIN RAISE EXCEPTION %1; END $$")
                 .arg(literal(message)));
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON EnrollData FOR EACH ROW "
                            "WHEN (NEW.Name = %1) EXECUTE FUNCTION refuse_update()")
                 .arg(literal(name)));
    }
}

void TestDatabase::makeKeyless() const
{
    if (m_backend == Backend::Sqlite) {
        exec(QStringLiteral("DROP VIEW IF EXISTS EnrollData"));
        exec(QStringLiteral("DROP TABLE IF EXISTS EnrollRecord"));
        exec(QStringLiteral("DROP TABLE IF EXISTS EnrollPhoto"));
    }
    exec(QStringLiteral("DROP TABLE IF EXISTS EnrollData"));
    const QString photo = m_backend == Backend::Sqlite ? QStringLiteral("BLOB") : QStringLiteral("bytea");
    exec(QStringLiteral("CREATE TABLE EnrollData (Name VARCHAR(6), Sex VARCHAR(2), IDCard VARCHAR(50), Photo %1, "
                        "College VARCHAR(20), Major VARCHAR(20), Grade VARCHAR(10), Phone VARCHAR(50), "
                        "ExamRoom INTEGER, ExamChair INTEGER, ExamNumber VARCHAR(50), ExamTime VARCHAR(50), "
                        "ExamYear VARCHAR(10))")
             .arg(photo));
    if (m_backend == Backend::Postgres)
        exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON EnrollData TO tolvane_desk"));
}

} // namespace tolvane::test
