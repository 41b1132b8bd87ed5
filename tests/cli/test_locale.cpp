// The command line under locales other than UTF-8, generated for the test with localedef into a
// folder of its own and used through LOCPATH: nothing is installed system-wide.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWatchdogMs = 120000;

/// @brief What one run left: its status and its raw output bytes.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

/// @p text as octal escapes for the shell's printf: the bytes of @p text in @p charset, passed
/// through the shell untouched by any UTF-8 conversion of the test's own.
QByteArray printfBytes(const QByteArray &bytes)
{
    QByteArray escaped;
    for (const char c : bytes)
        escaped += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
    return escaped;
}

} // namespace

/// @brief `tolvane` under GB18030 and under a set it does not support.
class TestLocale : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;

    /// Makes locale @p name from charmap @p charmap and source @p source in the test's folder.
    bool makeLocale(const QString &name, const QString &charmap, const QString &source)
    {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty())
            return false;
        QDir().mkpath(m_dir.filePath(QStringLiteral("locales")));
        QProcess process;
        process.start(localedef, {QStringLiteral("-f"), charmap, QStringLiteral("-i"), source, m_dir.filePath(QStringLiteral("locales/") + name)});
        if (!process.waitForFinished(kWatchdogMs)) {
            process.kill();
            return false;
        }
        return QFileInfo::exists(m_dir.filePath(QStringLiteral("locales/") + name + QStringLiteral("/LC_CTYPE")));
    }

    /// Runs the program through the shell with @p command (its arguments; $T is the program) under @p locale.
    Run runIn(const QString &locale, const QByteArray &command)
    {
        QProcess process;
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("T"), QStringLiteral(TOLVANE_EXECUTABLE));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(command)});
        Run run;
        if (!process.waitForFinished(kWatchdogMs)) {
            process.kill();
            process.waitForFinished();
            QTest::qFail("the program did not end", __FILE__, __LINE__);
            return run;
        }
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    QStringList examTimes()
    {
        QStringList times;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locale"));
            db.setDatabaseName(m_dir.filePath(QStringLiteral("Kavrel.sqlite")));
            if (db.open()) {
                QSqlQuery query(QStringLiteral("select ExamTime from EnrollData order by Id"), db);
                while (query.next())
                    times << query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locale"));
        return times;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("LOCPATH"), m_dir.filePath(QStringLiteral("locales")));
        m_env.insert(QStringLiteral("TOLVANE_EMBEDDED_DB"), m_dir.filePath(QStringLiteral("Kavrel.sqlite")));
        m_env.remove(QStringLiteral("LANG"));
        QFile list(m_dir.filePath(QStringLiteral("list.csv")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("\xEF\xBB\xBF姓名,性别,身份证号\r\n张三,女,110105199003071239\r\n李娜,女,11010519491231002X\r\n");
        list.close();
        const Run imported = runIn(QStringLiteral("C.UTF-8"), "exec \"$T\" import " + QFile::encodeName(list.fileName()));
        QVERIFY2(imported.status == 0, imported.err.constData());
    }

    void gb18030CommandLine()
    {
        if (!makeLocale(QStringLiteral("zh_CN.GB18030"), QStringLiteral("GB18030"), QStringLiteral("zh_CN")))
            QSKIP("localedef cannot make zh_CN.GB18030 here (the locales package's sources are missing)");
        QStringEncoder toGb("GB18030");
        QStringDecoder fromGb("GB18030");
        QVERIFY(toGb.isValid() && fromGb.isValid());
        const QString time = QStringLiteral("6月13日上午");
        const QByteArray gbTime = toGb.encode(time);

        // The argument's bytes are GB18030; the table gets the text, not U+FFFD.
        const Run stamped = runIn(QStringLiteral("zh_CN.GB18030"), "exec \"$T\" exam-time \"$(printf '" + printfBytes(gbTime) + "')\"");
        QVERIFY2(stamped.status == 0, stamped.err.constData());
        QCOMPARE(examTimes(), QStringList({time, time}));

        // What the program writes is GB18030 too: the names come back as they went in.
        const Run checked = runIn(QStringLiteral("zh_CN.GB18030"), "exec \"$T\" check");
        const QString shown = fromGb.decode(checked.out + checked.err);
        QVERIFY2(!fromGb.hasError(), checked.err.constData());
        QVERIFY2(shown.contains(QStringLiteral("张三 110105199003071239")), qPrintable(shown));
        QVERIFY2(!(checked.out + checked.err).contains(QStringLiteral("张三").toUtf8()), "UTF-8 in GB18030 output");

        // A file named in GB18030 is written and read by those bytes, not by their UTF-8.
        const QByteArray name = printfBytes(toGb.encode(m_dir.filePath(QStringLiteral("名单.csv"))));
        const Run exported = runIn(QStringLiteral("zh_CN.GB18030"), "exec \"$T\" export \"$(printf '" + name + "')\"");
        QVERIFY2(exported.status == 0, qPrintable(QString(fromGb.decode(exported.err))));
        QCOMPARE(runIn(QStringLiteral("C.UTF-8"), "test -f \"$(printf '" + name + "')\"").status, 0);
        const Run read = runIn(QStringLiteral("zh_CN.GB18030"), "exec \"$T\" import --dry-run --skip-existing \"$(printf '" + name + "')\"");
        const QString readText = fromGb.decode(read.out + read.err);
        QVERIFY2(read.status == 0, qPrintable(readText));
        QVERIFY2(readText.contains(QStringLiteral("名单.csv: 0 rows are fit to import (2 already in the table)")), qPrintable(readText));

        // Bytes that are no GB18030 are refused, naming the argument.
        const Run bad = runIn(QStringLiteral("zh_CN.GB18030"), "exec \"$T\" exam-time \"$(printf '\\377\\377')\"");
        QCOMPARE(bad.status, 2);
        QVERIFY2(bad.err.contains("argument 2 is not GB18030 text"), bad.err.constData());
        QCOMPARE(examTimes(), QStringList({time, time}));
    }

    void cleanupTestCase()
    {
        // Qt cannot name a file whose name is not UTF-8; the shell removes it by its bytes.
        QStringEncoder toGb("GB18030");
        const QByteArray name = printfBytes(toGb.encode(m_dir.filePath(QStringLiteral("名单.csv"))));
        runIn(QStringLiteral("C.UTF-8"), "rm -f \"$(printf '" + name + "')\"");
    }

    void otherCharsetRefused()
    {
        if (!makeLocale(QStringLiteral("en_US.ISO-8859-1"), QStringLiteral("ISO-8859-1"), QStringLiteral("en_US")))
            QSKIP("localedef cannot make en_US.ISO-8859-1 here");
        const Run run = runIn(QStringLiteral("en_US.ISO-8859-1"), "exec \"$T\" check");
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("the locale's character set ISO-8859-1 is not supported"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestLocale)
#include "test_locale.moc"
