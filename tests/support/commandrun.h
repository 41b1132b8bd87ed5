#pragma once

#include "children.h"
#include "testdb.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace tolvane::test {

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
    const ChildRun run = runChild(executable, arguments, env);
    return {run.status, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

} // namespace tolvane::test
