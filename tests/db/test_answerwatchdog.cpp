// How long the answer time-out is.

#include "core/error.h"
#include "db/serversettings.h"

#include <QTest>

using namespace tolvane;
/// @brief The answer time-out setting.
class TestAnswerWatchdog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The environment belongs to the whole process, so a value left behind would spoil the
    // "default" row.
    void cleanup() { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); }

    void timeoutSetting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("seconds"); // 0: refused
        QTest::newRow("default") << QByteArray() << 30;
        QTest::newRow("three") << QByteArray("3") << 3;
        QTest::newRow("blanks around") << QByteArray(" 45 ") << 45;
        // The upper limit is itself allowed; 86401 is refused.
        QTest::newRow("a day") << QByteArray("86400") << 86400;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("negative") << QByteArray("-5") << 0;
        // Only plain digits count, so a sign is refused even where the value would be in range.
        QTest::newRow("plus sign") << QByteArray("+5") << 0;
        QTest::newRow("fraction") << QByteArray("2.5") << 0;
        QTest::newRow("with a unit") << QByteArray("30s") << 0;
        QTest::newRow("more than a day") << QByteArray("86401") << 0;
    }
    void timeoutSetting()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, seconds);
        // Empty text leaves the variable unset, which is what the "default" row tests.
        if (!text.isEmpty())
            qputenv("TOLVANE_ANSWER_TIMEOUT", text);
        if (seconds > 0) {
            QCOMPARE(db::answerTimeoutSetting(), seconds);
            return;
        }
        try {
            db::answerTimeoutSetting();
            // QFAIL records the failure and returns without throwing, so the handler below does
            // not hide it.
            QFAIL("accepted");
        } catch (const Error &e) {
            // The message has to quote the refused text without its outer blanks.
            QVERIFY2(e.message().contains(QStringLiteral("not \"%1\"").arg(QString::fromLatin1(text.trimmed()))),
                     qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerWatchdog)
#include "test_answerwatchdog.moc"
