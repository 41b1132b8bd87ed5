// When a statement counts as unanswered, and how long the answer time-out is.

#include "core/error.h"
#include "db/answerwatchdog.h"
#include "db/serversettings.h"

#include <QTest>

using namespace tolvane;
using db::WireState;

Q_DECLARE_METATYPE(WireState)

/// @brief The silence rule of the answer watchdog and the answer time-out setting.
class TestAnswerWatchdog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); }

    void overdue_data()
    {
        QTest::addColumn<WireState>("state");
        QTest::addColumn<bool>("overdue");
        // statement active, unread bytes, ms since data came, ms since data went; time-out 3000 ms
        QTest::newRow("no statement, long idle") << WireState{false, 0, 600000, 600000} << false;
        QTest::newRow("sent just now after long idle") << WireState{true, 0, 600000, 10} << false;
        QTest::newRow("no answer for the time-out") << WireState{true, 0, 3000, 3000} << true;
        QTest::newRow("no answer for longer") << WireState{true, 0, 9000, 4000} << true;
        QTest::newRow("a long result still arriving") << WireState{true, 0, 200, 90000} << false;
        QTest::newRow("an answer waiting to be read") << WireState{true, 512, 9000, 9000} << false;
        QTest::newRow("just short of the time-out") << WireState{true, 0, 2999, 9000} << false;
    }
    void overdue()
    {
        QFETCH(WireState, state);
        QFETCH(bool, overdue);
        QCOMPARE(db::answerOverdue(state, std::chrono::milliseconds(3000)), overdue);
    }

    void blockedCall_data()
    {
        QTest::addColumn<QByteArray>("line"); // a thread's /proc/…/syscall
        QTest::addColumn<int>("socket");
        QTest::addColumn<bool>("waits");
        // The poll entries at 0x7f00 watch descriptors 3 and 9; at any other address nothing is read.
        QTest::newRow("running") << QByteArray("running") << 9 << false;
        QTest::newRow("outside a call") << QByteArray("-1 0x7ffd36397a0 0x7fc1cdd0d503") << 9 << false;
        QTest::newRow("poll watching the socket") << QByteArray("7 0x7f00 0x2 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("ppoll watching the socket") << QByteArray("271 0x7f00 0x2 0x0 0x0 0x8 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("poll of other descriptors") << QByteArray("7 0x7f00 0x2 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1") << 5 << false;
        QTest::newRow("poll whose entries cannot be read") << QByteArray("7 0x8000 0x1 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1")
                                                            << 9 << false;
        QTest::newRow("poll of a crowd") << QByteArray("7 0x7f00 0x400 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << false;
        QTest::newRow("read from the socket") << QByteArray("0 0x9 0x55d0 0x4000 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("receive from the socket") << QByteArray("45 0x9 0x55d0 0x4000 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("read from another file") << QByteArray("0 0x4 0x55d0 0x4000 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << false;
        QTest::newRow("a futex wait") << QByteArray("202 0x55d0 0x80 0x2 0x0 0x0 0xffffffff 0x7ffd 0x7fc1") << 9 << false;
        QTest::newRow("cut short") << QByteArray("7 0x7f00") << 9 << false;
        QTest::newRow("not a call") << QByteArray("garbage") << 9 << false;
    }
    void blockedCall()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, socket);
        QFETCH(bool, waits);
        const auto entries = [](unsigned long long address, unsigned long long count) {
            return address == 0x7f00 && count == 2 ? std::vector<int>{3, 9} : std::vector<int>{};
        };
        const std::optional<db::BlockedCall> call = db::parseBlockedCall(std::string_view(line.constData(), size_t(line.size())));
        QCOMPARE(call.has_value() && db::waitsOnSocket(*call, socket, entries), waits);
    }

    void timeoutSetting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("seconds"); // 0: refused
        QTest::newRow("default") << QByteArray() << 30;
        QTest::newRow("three") << QByteArray("3") << 3;
        QTest::newRow("blanks around") << QByteArray(" 45 ") << 45;
        QTest::newRow("a day") << QByteArray("86400") << 86400;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("negative") << QByteArray("-5") << 0;
        QTest::newRow("plus sign") << QByteArray("+5") << 0;
        QTest::newRow("fraction") << QByteArray("2.5") << 0;
        QTest::newRow("with a unit") << QByteArray("30s") << 0;
        QTest::newRow("more than a day") << QByteArray("86401") << 0;
    }
    void timeoutSetting()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, seconds);
        if (!text.isEmpty())
            qputenv("TOLVANE_ANSWER_TIMEOUT", text);
        if (seconds > 0) {
            QCOMPARE(db::answerTimeoutSetting(), seconds);
            return;
        }
        try {
            db::answerTimeoutSetting();
            QFAIL("accepted");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains(QStringLiteral("not \"%1\"").arg(QString::fromLatin1(text.trimmed()))),
                     qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerWatchdog)
#include "test_answerwatchdog.moc"
