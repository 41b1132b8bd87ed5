#include "standbypair.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

namespace tolvane::test {

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

/// Runs the pair's control script with @p verb, bounded in time; its status and what it said.
std::pair<int, QString> runControl(const QString &control, const QString &verb)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(control, {verb});
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished(5000);
        return {-1, QStringLiteral("%1 %2: no end within 90 s").arg(control, verb)};
    }
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {status, QString::fromLocal8Bit(process.readAll()).trimmed()};
}

} // namespace

StandbyPair::StandbyPair()
    : m_control(env("TOLVANE_TEST_PAIR_CONTROL"))
    , m_primary(env("TOLVANE_TEST_PAIR_PRIMARY_PORT").toInt())
    , m_standby(env("TOLVANE_TEST_PAIR_STANDBY_PORT").toInt())
{
    if (m_control.isEmpty() || m_primary <= 0 || m_standby <= 0) {
        if (env("CI") == u"true")
            QTest::qFail("the test script started no primary and standby (TOLVANE_TEST_PAIR_*), and CI requires them",
                         __FILE__, __LINE__);
        else
            QTest::qSkip("no primary and standby (run through scripts/test.sh)", __FILE__, __LINE__);
        return;
    }
    // A test before may have stopped or promoted them.
    const auto [status, said] = runControl(m_control, QStringLiteral("status"));
    if (status != 0 || said != u"fresh") {
        if (!control(QStringLiteral("reset")))
            return;
    }
    m_ok = true;
}

StandbyPair::~StandbyPair()
{
    if (m_usedUp)
        runControl(m_control, QStringLiteral("reset"));
}

QString StandbyPair::entry(int port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

bool StandbyPair::control(const QString &verb)
{
    const auto [status, said] = runControl(m_control, verb);
    if (status != 0) {
        QTest::qFail(qPrintable(QStringLiteral("the pair's %1 failed: %2").arg(verb, said)), __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool StandbyPair::sync()
{
    return control(QStringLiteral("sync"));
}

bool StandbyPair::stopPrimary()
{
    m_usedUp = true;
    return control(QStringLiteral("stop-primary"));
}

bool StandbyPair::stopPrimaryFromThread(QString *said)
{
    m_usedUp = true;
    const auto [status, text] = runControl(m_control, QStringLiteral("stop-primary"));
    *said = text;
    return status == 0;
}

bool StandbyPair::startPrimary()
{
    return control(QStringLiteral("start-primary"));
}

bool StandbyPair::promote()
{
    m_usedUp = true;
    return control(QStringLiteral("promote"));
}

QSqlDatabase StandbyPair::addOwnerDatabase(const QString &name, int port)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(port);
    db.setUserName(env("TOLVANE_TEST_PG_USER"));
    db.setPassword(env("TOLVANE_TEST_PG_PASSWORD"));
    db.setDatabaseName(QStringLiteral("Kavrel"));
    return db;
}

QVariant StandbyPair::valueOn(int port, const QString &sql)
{
    const QString name = QStringLiteral("pair-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariant value;
    {
        QSqlDatabase db = addOwnerDatabase(name, port);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
            else
                qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        } else {
            qWarning("port %d: %s", port, qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

db::Login StandbyPair::deskLogin(const QString &address, const QString &port)
{
    return {env("TOLVANE_TEST_PG_DESK_USER"), env("TOLVANE_TEST_PG_DESK_PASSWORD"), address, port};
}

SeededPair::SeededPair(int records)
{
    if (!m_pair.ok())
        return;
    m_primary.emplace(Backend::Postgres, m_pair.primaryPort());
    if (!m_primary->ok())
        return;
    for (int i = 1; i <= records; ++i)
        m_primary->insertRow({{QStringLiteral("Name"), QStringLiteral("r%1").arg(i)},
                              {QStringLiteral("College"), i % 2 ? QStringLiteral("A") : QStringLiteral("B")}});
    m_ok = m_pair.sync();
}

QString SeededPair::bothServers() const
{
    return StandbyPair::entry(m_pair.primaryPort()) + u';' + StandbyPair::entry(m_pair.standbyPort());
}

} // namespace tolvane::test
