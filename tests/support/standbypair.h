#pragma once

#include "db/connection.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tolvane::test {

/// @brief The test script's primary and streaming standby (TOLVANE_TEST_PAIR_*), fresh for each test that takes it.
///
/// Both listen on 127.0.0.1 with the main test server's logins, passwords and certificate. A
/// pair that a test stopped or promoted is built afresh when the test lets go of it.
class StandbyPair
{
public:
    /// Skips the test when the test script started no pair, unless CI=true, where it fails;
    /// builds a fresh pair when the one found is not.
    StandbyPair();
    /// Builds the pair afresh when the test stopped its primary or promoted its standby.
    ~StandbyPair();
    StandbyPair(const StandbyPair &) = delete;
    StandbyPair &operator=(const StandbyPair &) = delete;

    bool ok() const { return m_ok; }
    int primaryPort() const { return m_primary; }
    int standbyPort() const { return m_standby; }
    /// "127.0.0.1:PORT" for @p port.
    static QString entry(int port);

    /// Waits until the standby has replayed what the primary wrote; fails the test when it cannot.
    bool sync();
    /// Stops the primary in an orderly way (pg_ctl stop -m fast).
    bool stopPrimary();
    /// As stopPrimary(), from a thread of the test's own: reports through @p said, not the test.
    bool stopPrimaryFromThread(QString *said);
    /// Starts the stopped primary again; the standby, not promoted, streams from it again.
    bool startPrimary();
    /// Promotes the standby and waits until it takes writes.
    bool promote();

    /// The first value of @p sql as the table's owner sees it on the server at @p port; an
    /// invalid value when it cannot be read.
    static QVariant valueOn(int port, const QString &sql);
    /// A connection named @p name as the table's owner to the server at @p port, not yet open;
    /// the caller removes it with QSqlDatabase::removeDatabase().
    static QSqlDatabase addOwnerDatabase(const QString &name, int port);
    /// The desk's login for the IP field @p address and Port field @p port.
    static db::Login deskLogin(const QString &address, const QString &port = {});

private:
    bool control(const QString &verb);

    QString m_control;
    int m_primary = 0;
    int m_standby = 0;
    bool m_ok = false;
    bool m_usedUp = false;
};

/// @brief A fresh pair whose primary holds a new EnrollData with rows "r1"… (colleges A and B by turns), replayed on the standby.
class SeededPair
{
public:
    /// Skips or fails the test as StandbyPair and TestDatabase do.
    explicit SeededPair(int records);

    bool ok() const { return m_ok; }
    StandbyPair &pair() { return m_pair; }
    const TestDatabase &primary() const { return *m_primary; }
    /// The site's two servers as the IP field takes them: the primary first.
    QString bothServers() const;

private:
    StandbyPair m_pair;
    std::optional<TestDatabase> m_primary;
    bool m_ok = false;
};

} // namespace tolvane::test
