#pragma once

#include <QByteArray>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tolvane::test {

/// How long one child may take before the test fails instead of hanging.
inline constexpr int kCommandWatchdogMs = 120000;

/// @brief What a child program said and how it ended.
struct ChildRun
{
    int status = -1; ///< the exit code; -1 when it crashed or did not end
    QByteArray out;
    QByteArray err;
};

/// Runs @p program to its end; fails the test (and kills the child) when it has not ended
/// within two minutes.
ChildRun runChild(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

/// The "key=value" lines a child of a test program printed to report what it saw, by key.
QHash<QString, QString> reportedValues(const QByteArray &out);

/// @p text as a copied text is compared: compatibility forms folded (a reader may give a
/// ligature's or an Arabic letter's presentation form), with no blanks and no direction marks.
QString comparableText(const QString &text);

} // namespace tolvane::test
