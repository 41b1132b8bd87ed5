#include "children.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace tolvane::test {

ChildRun runChild(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also entered when the program could not be started; the result is then the default one, with
    // status -1.
    if (!process.waitForFinished(kCommandWatchdogMs)) {
        process.kill();
        process.waitForFinished();
        QTest::qFail(qPrintable(program + QStringLiteral(" did not finish")), __FILE__, __LINE__);
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QHash<QString, QString> reportedValues(const QByteArray &out)
{
    QHash<QString, QString> values;
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

QString comparableText(const QString &text)
{
    static const QRegularExpression ignored(
        QStringLiteral("[\\s\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));
    // Folding comes first: it turns an ideographic space (U+3000) into a plain one, which the
    // pattern then removes.
    return text.normalized(QString::NormalizationForm_KC).remove(ignored);
}

} // namespace tolvane::test
