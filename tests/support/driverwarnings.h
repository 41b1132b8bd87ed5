#pragma once

#include <QString>
#include <QStringList>

namespace tolvane::test {

/// Whether @p message is one of the database drivers' own warnings ("Unable to free statement"
/// and the like). The program stops them at their source; the tests look for any that come.
inline bool isDriverWarning(const QString &message)
{
    static const char *const drivers[] = {"QODBC", "QPSQL", "QSQLITE", "QTDS"};
    for (const char *driver : drivers) {
        if (message.startsWith(QLatin1StringView(driver)))
            return true;
    }
    return message.contains(u"Unable to free statement");
}

/// The lines of @p output that are drivers' warnings.
inline QStringList driverWarnings(const QString &output)
{
    QStringList found;
    for (const QString &line : output.split(u'\n')) {
        if (isDriverWarning(line))
            found << line;
    }
    return found;
}

} // namespace tolvane::test
