#pragma once

#include "db/connection.h"
#include "db/connect.h"
#include "db/dataset.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tolvane::test {

/// Servers a database test runs against.
enum class Backend { Sqlite, Postgres };

/// The backend's row name: "sqlite" or "postgres".
const char *backendName(Backend backend);
/// For initTestCase_data(): the global column "backend" with one row per backend, so that every
/// test of the file runs once on each server.
void addServerRows();

/// Whether the PostgreSQL server of the test script is reachable (TOLVANE_TEST_PG_* set).
bool postgresConfigured();

/// A PostgreSQL connection named @p connectionName to the test script's "Kavrel" as its superuser, not yet open.
/// The caller removes it with QSqlDatabase::removeDatabase().
QSqlDatabase addSuperuserDatabase(const QString &connectionName);

/// Writes through @p ds twice: the current row's Grade set to @p grade, then a new row named @p name.
void changeGradeAndAddRow(db::Dataset &ds, const QString &grade, const QString &name);

/// @brief A fresh, empty EnrollData on one backend, plus the login that reaches it.
///
/// SQLite: a new file in a temporary directory, reached through the empty address
/// (TOLVANE_EMBEDDED_DB is pointed at it). PostgreSQL: the table is dropped and
/// created again in the test server's "Kavrel" database.
class TestDatabase
{
public:
    /// Skips the test when PostgreSQL is not configured, unless CI=true, where it fails.
    /// @p port names another server of the test script on 127.0.0.1 (0: the main one).
    explicit TestDatabase(Backend backend, int port = 0);
    ~TestDatabase();

    Backend backend() const { return m_backend; }
    /// The login the connect command would be given.
    db::Login login() const;
    /// The OLE DB parameter string for that login.
    QString parameterString() const;
    /// A separate connection of the test's own, for preparing and checking rows.
    QSqlDatabase admin() const;

    /// Runs @p sql on the admin connection; fails the test on error.
    void exec(const QString &sql) const;
    /// Inserts a row with the given column values; returns its Id.
    int insertRow(const QVariantMap &values) const;
    /// One column of one row, by Id.
    QVariant value(int id, const QString &column) const;
    int rowCount() const;
    /// Makes the table refuse, as a server rule might, any update that sets Name to @p name; the
    /// server's error carries @p message.
    void refuseUpdatesNaming(const QString &name, const QString &message) const;
    /// Recreates EnrollData without its key column (legacy tables have none).
    void makeKeyless() const;

    /// Whether the test script's server control is there (TOLVANE_TEST_PG_CONTROL): PostgreSQL only.
    bool canStopServer() const;
    /// Stops the PostgreSQL server and keeps its data, as a server that drops; false when it could not.
    bool stopServer() const;
    /// Starts the stopped server again and reconnects the admin connection; false when it could not.
    bool restartServer() const;
    bool ok() const { return m_ok; }

private:
    Backend m_backend;
    QString m_port;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_adminName;
    bool m_ok = false;
};

/// @brief Stops the test server for a scope; it is started again on the way out unless restarted before.
class StoppedServer
{
public:
    explicit StoppedServer(const TestDatabase &database)
        : m_database(database)
        , m_stopped(database.stopServer())
    {
    }
    ~StoppedServer() { restart(); }
    StoppedServer(const StoppedServer &) = delete;
    StoppedServer &operator=(const StoppedServer &) = delete;

    bool stopped() const { return m_stopped; }
    bool restart()
    {
        if (!m_stopped)
            return true;
        m_stopped = false;
        return m_database.restartServer();
    }

private:
    const TestDatabase &m_database;
    bool m_stopped;
};

/// @brief One desk: its own connection and enrolment dataset on a test database.
struct Desk
{
    db::Login login;
    db::Connection connection;
    db::Dataset dataset{&connection};

    /// Connects as the connect command does, unless @p open is false.
    explicit Desk(const TestDatabase &tdb, bool open = true);

    /// Opens the connection if needed, replaces the statement when @p sql is given, and opens the dataset.
    void open(const QString &sql = {}, const QVariantList &params = {});
    /// Values of @p field in the order the dataset walks its records; the cursor ends on the first.
    QStringList walkOrder(QStringView field = u"Name");
};

/// The message of the tolvane::Error that @p action throws; empty when it throws none.
QString errorOf(const std::function<void()> &action);

/// Loads a schema script from sql/ of the source tree.
QString schemaScript(const QString &fileName);

} // namespace tolvane::test

Q_DECLARE_METATYPE(tolvane::test::Backend)

/// Creates a TestDatabase from the global backend column (see addServerRows) and returns from the
/// test if it was skipped.
#define TOLVANE_SERVER_DATABASE(var)                                                                                   \
    QFETCH_GLOBAL(tolvane::test::Backend, backend);                                                                    \
    tolvane::test::TestDatabase var(backend);                                                                          \
    if (!var.ok())                                                                                                     \
    return

/// Skips a test that stops the server where there is none to stop.
#define TOLVANE_REQUIRE_SERVER_CONTROL(database)                                                                       \
    if (!(database).canStopServer())                                                                                   \
    QSKIP("no server to stop: the embedded database, or no control from the test script")

/// In a file with server rows, for a test that uses no server: runs it once, on the sqlite row.
#define TOLVANE_WITHOUT_SERVER()                                                                                       \
    do {                                                                                                               \
        QFETCH_GLOBAL(tolvane::test::Backend, backend);                                                                \
        if (backend != tolvane::test::Backend::Sqlite)                                                                 \
            QSKIP("uses no server: runs once, on the sqlite row");                                                     \
    } while (false)
