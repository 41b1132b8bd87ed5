#pragma once

#include "children.h"
#include "testdb.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>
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

/// Every row's room, chair, exam number and exam time, by Id, as the server holds them.
inline QMap<int, QStringList> seatPlans(const TestDatabase &tdb)
{
    QSqlQuery query(tdb.admin());
    query.exec(QStringLiteral("SELECT Id, ExamRoom, ExamChair, ExamNumber, ExamTime FROM EnrollData"));
    QMap<int, QStringList> rows;
    while (query.next())
        rows.insert(query.value(0).toInt(), {query.value(1).toString(), query.value(2).toString(),
                                             query.value(3).toString(), query.value(4).toString()});
    return rows;
}

/// The number of pages pdfinfo reads in the PDF at @p path; -1 when it reads none.
inline int pdfPages(const QString &path)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {path});
    if (!pdfinfo.waitForFinished(kCommandWatchdogMs))
        return -1;
    const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto match = pages.match(QString::fromUtf8(pdfinfo.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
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
