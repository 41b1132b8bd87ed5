/*
 * Runs commands through core::guarded, by direct and queued signals, and through core::runCommand,
 * and checks where a thrown error ends up. With a reporter installed its text must arrive there;
 * with none, or with one that throws itself, it must come out as a critical log message. The
 * installed reporter is state shared by the tests, so each one has to start without the last
 * one's.
 */
#include "commanderrors.h"
#include "core/command.h"
#include "core/error.h"

#include <QCoreApplication>
#include <QTest>

#include <stdexcept>

using namespace tolvane;
using namespace tolvane::test;

namespace {

void failingReporter(const std::exception_ptr &)
{
    throw std::runtime_error("the box failed");
}

/// @brief A command owner whose command fails after its first step.
class Commands : public QObject
{
    Q_OBJECT
public:
    QList<int> steps;

    void fail(int value)
    {
        // Recorded before the throw, so a test can tell that the command ran although its error
        // was caught elsewhere.
        steps << value;
        throw Error(QStringLiteral("step %1 failed").arg(value));
    }
    void succeed(int value) { steps << value; }

Q_SIGNALS:
    void fired(int value);
};

} // namespace

/// @brief A command's errors are reported by the command itself; none reaches the event machinery.
class TestCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after every test function and data row; failingReporterIsLogged() relies on
    // it to remove its reporter.
    void cleanup() { core::setCommandErrorReporter(nullptr); }

    void errorsGoToTheReporter_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("failing command") << true << QStringList{QStringLiteral("step 7 failed")};
        QTest::newRow("good command") << false << QStringList();
    }
    void errorsGoToTheReporter()
    {
        QFETCH(bool, failing);
        QFETCH(QStringList, reported);
        const RecordedCommandErrors recorder;
        Commands commands;
        QObject::connect(&commands, &Commands::fired, &commands,
                         core::guarded(&commands, failing ? &Commands::fail : &Commands::succeed));
        // The plain application object has no guard of its own: an escaping error would end the test.
        Q_EMIT commands.fired(7);
        QCOMPARE(commands.steps, QList<int>{7});
        QCOMPARE(RecordedCommandErrors::texts(), reported);
    }

    void queuedCommandReportsToo()
    {
        const RecordedCommandErrors recorder;
        Commands commands;
        QObject::connect(&commands, &Commands::fired, &commands, core::guarded(&commands, &Commands::fail),
                         Qt::QueuedConnection);
        Q_EMIT commands.fired(1);
        // The second call is queued before the first has run, so it shows that one failure does
        // not stop the next command.
        Q_EMIT commands.fired(2);
        QCoreApplication::processEvents();
        QCOMPARE(RecordedCommandErrors::texts(), (QStringList{QStringLiteral("step 1 failed"), QStringLiteral("step 2 failed")}));
    }

    void withoutReporterTheErrorIsLogged()
    {
        // Must be set before the command runs; QTest fails the test if the message never comes.
        QTest::ignoreMessage(QtCriticalMsg, "A command stopped on an error: step 3 failed");
        Commands commands;
        core::runCommand([&] { commands.fail(3); });
        QCOMPARE(commands.steps, QList<int>{3});
    }

    void failingReporterIsLogged()
    {
        core::setCommandErrorReporter(&failingReporter);
        QTest::ignoreMessage(QtCriticalMsg, "A command stopped on an error: step 4 failed");
        // The reporter's own exception is logged as well as the command's error, so neither is
        // lost.
        QTest::ignoreMessage(QtCriticalMsg, "A command stopped on an error: the box failed");
        Commands commands;
        core::runCommand([&] { commands.fail(4); });
    }

    void installingGivesThePreviousReporter()
    {
        QVERIFY(core::setCommandErrorReporter(&failingReporter) == nullptr);
        QVERIFY(core::setCommandErrorReporter(nullptr) == &failingReporter);
    }
};

// The queued test needs the QCoreApplication this main creates.
QTEST_GUILESS_MAIN(TestCommand)

#include "test_command.moc"
