// When a statement on the ODBC road counts as unanswered, and when the owning thread waits on its socket.

#include "db/odbcwatch.h"

#include <QTest>

#include <sys/syscall.h>

using namespace tolvane;
using db::WireState;

Q_DECLARE_METATYPE(WireState)

namespace {

// Not every architecture has poll(); ppoll() takes its entries in the same first two arguments.
#ifdef SYS_poll
constexpr long kPoll = SYS_poll;
#else
constexpr long kPoll = SYS_ppoll;
#endif

/// A thread's /proc/…/syscall line: the call's number, then its arguments as Linux writes them.
QByteArray call(long number, const char *arguments)
{
    return QByteArray::number(qlonglong(number)) + ' ' + arguments;
}

} // namespace

/// @brief The silence rule of the ODBC watch and how it reads a blocked call.
class TestOdbcWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
        // The call numbers are this machine's own.
        QTest::newRow("running") << QByteArray("running") << 9 << false;
        QTest::newRow("outside a call") << QByteArray("-1 0x7ffd36397a0 0x7fc1cdd0d503") << 9 << false;
        QTest::newRow("poll watching the socket") << call(kPoll, "0x7f00 0x2 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("ppoll watching the socket") << call(SYS_ppoll, "0x7f00 0x2 0x0 0x0 0x8 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("poll of other descriptors") << call(kPoll, "0x7f00 0x2 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1") << 5 << false;
        QTest::newRow("poll whose entries cannot be read") << call(kPoll, "0x8000 0x1 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1")
                                                            << 9 << false;
        QTest::newRow("poll of a crowd") << call(kPoll, "0x7f00 0x400 0x7530 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << false;
        QTest::newRow("read from the socket") << call(SYS_read, "0x9 0x55d0 0x4000 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("receive from the socket") << call(SYS_recvfrom, "0x9 0x55d0 0x4000 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << true;
        QTest::newRow("read from another file") << call(SYS_read, "0x4 0x55d0 0x4000 0x0 0x0 0x0 0x7ffd 0x7fc1") << 9 << false;
        QTest::newRow("a futex wait") << call(SYS_futex, "0x55d0 0x80 0x2 0x0 0x0 0xffffffff 0x7ffd 0x7fc1") << 9 << false;
        QTest::newRow("cut short") << call(kPoll, "0x7f00") << 9 << false;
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

};

QTEST_GUILESS_MAIN(TestOdbcWatch)
#include "test_odbcwatch.moc"
