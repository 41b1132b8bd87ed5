#pragma once

#include "testdb.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace tolvane::test {

/// How long one run of the program may take before the test fails instead of hanging.
inline constexpr int kCommandWatchdogMs = 120000;

/// @brief What one run of the program left: its exit status and both outputs.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

/// The options that reach @p tdb's server: none for the embedded database.
inline QStringList serverArguments(const TestDatabase &tdb)
{
    const db::Login login = tdb.login();
    if (login.address.isEmpty())
        return {};
    return {QStringLiteral("--server"), login.address + u',' + login.port, QStringLiteral("--user"), login.user};
}

/// The environment of a run against @p tdb, with its password.
inline QProcessEnvironment commandEnvironment(const TestDatabase &tdb)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVANE_PASSWORD"), tdb.login().password);
    return env;
}

/// Runs the program @p executable with @p arguments against @p tdb's server.
inline Run runCommand(const QString &executable, const TestDatabase &tdb, QStringList arguments,
                      const QProcessEnvironment &env)
{
    arguments << serverArguments(tdb);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(executable, arguments);
    // A missing end fails in a bounded time instead of hanging the test.
    if (!process.waitForFinished(kCommandWatchdogMs)) {
        process.kill();
        process.waitForFinished();
        QTest::qFail("tolvane did not finish", __FILE__, __LINE__);
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace tolvane::test
