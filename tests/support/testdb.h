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

/// Adds the column "backend" to a `_data()` table.
void addBackendColumn();
/// Adds one row per backend, named by @p prefix and the backend ("sqlite", "postgres").
void addBackendRows(const char *prefix = nullptr);
/// For initTestCase_data(): the backend column with one row per backend, so that every test
/// of the file runs once on each server.
void addServerRows();

/// Whether the PostgreSQL server of the test script is reachable (TOLVANE_TEST_PG_* set).
bool postgresConfigured();

/// @brief A fresh, empty EnrollData on one backend, plus the login that reaches it.
///
/// SQLite: a new file in a temporary directory, reached through the empty address
/// (TOLVANE_EMBEDDED_DB is pointed at it). PostgreSQL: the table is dropped and
/// created again in the test server's "Kavrel" database.
class TestDatabase
{
public:
    /// Skips the test when PostgreSQL is not configured, unless CI=true, where it fails.
    explicit TestDatabase(Backend backend);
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
    /// Recreates EnrollData without its key column (legacy tables have none).
    void makeKeyless() const;
    bool ok() const { return m_ok; }

private:
    Backend m_backend;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_adminName;
    bool m_ok = false;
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

/// Creates a TestDatabase from the row's backend column and returns from the test if it was skipped.
#define TOLVANE_TEST_DATABASE(var)                                                                                     \
    QFETCH(tolvane::test::Backend, backend);                                                                           \
    tolvane::test::TestDatabase var(backend);                                                                          \
    if (!var.ok())                                                                                                     \
    return
