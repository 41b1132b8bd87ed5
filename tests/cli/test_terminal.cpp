// Which messages the command line keeps off the terminal.

#include "cli/terminal.h"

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
        // The accepted messages start with a driver or result class of Qt's ODBC or PostgreSQL
        // plugin, or, as in the fourth row, with the failure to free a statement and no class
        // name.
        QTest::newRow("odbc free") << QStringLiteral("QODBCResult::reset: Unable to free statement handle") << true;
        QTest::newRow("odbc driver") << QStringLiteral("QODBCDriver::rollbackTransaction: Unable to rollback transaction") << true;
        QTest::newRow("postgres") << QStringLiteral("QPSQLDriver::beginTransaction: Unable to begin transaction") << true;
        QTest::newRow("free anywhere") << QStringLiteral("Unable to free statement: connection is busy") << true;
        // This also comes from Qt's SQL module, so a test for the QSql prefix would be too broad.
        // It reports a connection still in use and must not count as a driver's warning.
        QTest::newRow("a program warning") << QStringLiteral("QSqlDatabasePrivate::removeDatabase: connection 'x' is still in use")
                                           << false;
        QTest::newRow("a font warning") << QStringLiteral("QFont::setPointSizeF: Point size <= 0 (0.000000)") << false;
    }
    void driverWarning()
    {
        QFETCH(QString, message);
        QFETCH(bool, driver);
        QCOMPARE(cli::isDriverWarning(message), driver);
    }
};

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
