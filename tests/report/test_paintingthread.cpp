// The painting thread: jobs run in order on a thread of their own, a failed job stops the rest
// and its error reaches the walk, the last job (ending or aborting a print job) always runs.

#include "core/error.h"
#include "report/paintingthread.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using tolvane::Error;
using tolvane::report::PaintingThread;

class TestPaintingThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void jobsRunInOrderOffTheCallersThread()
    {
        std::vector<int> ran;
        std::thread::id where;
        PaintingThread painting(2); // fewer places than jobs: posting waits for room
        for (int i = 0; i < 50; ++i)
            painting.post([&ran, i] { ran.push_back(i); });
        painting.finish([&] {
            where = std::this_thread::get_id();
            ran.push_back(-1);
        });
        std::vector<int> expected;
        for (int i = 0; i < 50; ++i)
            expected.push_back(i);
        expected.push_back(-1);
        QCOMPARE(ran, expected);
        QVERIFY(where != std::this_thread::get_id());
    }

    void drainWaitsForTheJobsSoFar()
    {
        std::atomic<int> ran{0};
        PaintingThread painting;
        for (int i = 0; i < 5; ++i)
            painting.post([&ran] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++ran;
            });
        painting.drain();
        QCOMPARE(ran.load(), 5);
        painting.post([] { throw Error(QStringLiteral("the printer could not be started")); });
        QVERIFY_THROWS_EXCEPTION(Error, painting.drain());
        painting.finish({}, false);
    }

    void failedJobStopsTheRestAndReachesTheWalk()
    {
        std::atomic<int> after{0};
        bool lastRan = false;
        PaintingThread painting;
        painting.post([] { throw Error(QStringLiteral("the printer is out of paper")); });
        // Posting goes on failing with that error once the job has run; nothing queued after it runs.
        QString posted;
        for (int i = 0; i < 1000 && posted.isEmpty(); ++i) {
            try {
                painting.post([&after] { ++after; });
                std::this_thread::yield();
            } catch (const Error &e) {
                posted = e.message();
            }
        }
        QCOMPARE(posted, QStringLiteral("the printer is out of paper"));
        QString finished;
        try {
            painting.finish([&lastRan] { lastRan = true; });
        } catch (const Error &e) {
            finished = e.message();
        }
        QCOMPARE(finished, QStringLiteral("the printer is out of paper"));
        QVERIFY(lastRan);
        QCOMPARE(after.load(), 0);
    }

    void finishWithoutRethrowAfterTheWalksOwnError()
    {
        bool lastRan = false;
        PaintingThread painting;
        painting.post([] { throw Error(QStringLiteral("second error")); });
        painting.finish([&lastRan] { lastRan = true; }, false); // the walk rethrows its own error
        QVERIFY(lastRan);
    }

    void destroyedWithJobsWaiting()
    {
        std::atomic<int> ran{0};
        {
            PaintingThread painting(100);
            for (int i = 0; i < 100; ++i)
                painting.post([&ran] {
                    ++ran;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
        } // joins without running every waiting job, and without hanging
        QVERIFY(ran.load() < 100);
    }
};

QTEST_GUILESS_MAIN(TestPaintingThread)
#include "test_paintingthread.moc"
