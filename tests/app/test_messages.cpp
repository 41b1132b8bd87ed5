/*
 * Checks how message texts reach the user: a table drives withFullStop, and two further tests send
 * texts through messages() into recording sinks. A ScopedMessageSink makes its sink the receiver
 * for as long as it lives, so it must be created before the first message and must not outlive the
 * sink. Errors arrive with the full stop added, informations unchanged.
 */
#include "doubles.h"
#include "app/messages.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::app;

/// @brief The error box's full-stop rule and the recording sink.
class TestMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The last character decides. Letters, digits, Chinese characters, a slash and a colon get
        // a stop; quotes, a closing parenthesis, punctuation such as a comma, and a blank do not.
        // Empty text stays empty.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("letter") << QStringLiteral("not found") << QStringLiteral("not found.");
        QTest::newRow("digit") << QStringLiteral("error 42") << QStringLiteral("error 42.");
        QTest::newRow("Chinese character") << QStringLiteral("无法连接") << QStringLiteral("无法连接.");
        // U+20000 takes two UTF-16 units in a QString. Judged by its last unit alone, a low
        // surrogate, it would not count as a letter.
        QTest::newRow("character beyond GBK") << QStringLiteral("\U00020000") << QStringLiteral("\U00020000.");
        QTest::newRow("single quote") << QStringLiteral("Field 'Name'") << QStringLiteral("Field 'Name'");
        QTest::newRow("double quote") << QStringLiteral("file \"a\"") << QStringLiteral("file \"a\"");
        QTest::newRow("closing parenthesis") << QStringLiteral("(.xyz)") << QStringLiteral("(.xyz)");
        QTest::newRow("exclamation mark") << QStringLiteral("done!") << QStringLiteral("done!");
        QTest::newRow("full stop") << QStringLiteral("done.") << QStringLiteral("done.");
        QTest::newRow("blank") << QStringLiteral("trailing ") << QStringLiteral("trailing ");
        QTest::newRow("comma") << QStringLiteral("a,") << QStringLiteral("a,");
        QTest::newRow("slash") << QStringLiteral("path/") << QStringLiteral("path/.");
        QTest::newRow("colon") << QStringLiteral("ADOQuery1:") << QStringLiteral("ADOQuery1:.");
    }
    void fullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(text), shown);
    }

    void recordingSinkKeepsTextsAsShown()
    {
        RecordingMessageSink sink;
        ScopedMessageSink scope(&sink);
        messages().information(QStringLiteral("移到记录头了！"));
        messages().error(QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset"));
        QCOMPARE(sink.informations(), QStringList{QStringLiteral("移到记录头了！")});
        QCOMPARE(sink.errors(),
                 QStringList{QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset.")});
    }

    // Scopes nest. When the inner one ends, the outer sink receives again, and neither sink sees
    // the other's text.
    void scopedSinkPutsThePreviousBack()
    {
        RecordingMessageSink outer;
        RecordingMessageSink inner;
        ScopedMessageSink outerScope(&outer);
        {
            ScopedMessageSink innerScope(&inner);
            messages().information(QStringLiteral("inner"));
        }
        messages().information(QStringLiteral("outer"));
        QCOMPARE(inner.informations(), QStringList{QStringLiteral("inner")});
        QCOMPARE(outer.informations(), QStringList{QStringLiteral("outer")});
    }
};

// Nothing here needs an application object or an event loop.
QTEST_APPLESS_MAIN(TestMessages)
#include "test_messages.moc"
