// Which messages are the database drivers' own warnings, which no command may leave on the terminal.

#include "cli/terminal.h"
#include "driverwarnings.h"

#include <QTest>

using namespace tolvane;

/// @brief The drivers' own warnings are told apart from every other message.
class TestTerminal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void driverWarning_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("driver");
        QTest::newRow("odbc free") << QStringLiteral("QODBCResult::reset: Unable to free statement handle") << true;
        QTest::newRow("odbc driver") << QStringLiteral("QODBCDriver::rollbackTransaction: Unable to rollback transaction") << true;
        QTest::newRow("postgres") << QStringLiteral("QPSQLDriver::beginTransaction: Unable to begin transaction") << true;
        QTest::newRow("free anywhere") << QStringLiteral("Unable to free statement: connection is busy") << true;
        QTest::newRow("a program warning") << QStringLiteral("QSqlDatabasePrivate::removeDatabase: connection 'x' is still in use")
                                           << false;
        QTest::newRow("a font warning") << QStringLiteral("QFont::setPointSizeF: Point size <= 0 (0.000000)") << false;
    }
    void driverWarning()
    {
        QFETCH(QString, message);
        QFETCH(bool, driver);
        QCOMPARE(test::isDriverWarning(message), driver);
    }

    void repeatedFailure_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("kept"); // shown on the terminal
        QTest::newRow("odbc execute") << QStringLiteral("QODBCResult::exec: Unable to execute statement: \"SSL SYSCALL error\"")
                                      << false;
        QTest::newRow("odbc free: a fault to see") << QStringLiteral("QODBCResult::reset: Unable to free statement handle")
                                                   << true;
        QTest::newRow("a program warning") << QStringLiteral("QSqlDatabasePrivate::removeDatabase: connection 'x' is still in use")
                                           << true;
        QTest::newRow("a font warning") << QStringLiteral("QFont::setPointSizeF: Point size <= 0 (0.000000)") << true;
    }
    void repeatedFailure()
    {
        QFETCH(QString, message);
        QFETCH(bool, kept);
        QCOMPARE(!cli::repeatsReportedFailure(message), kept);
    }
};

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
