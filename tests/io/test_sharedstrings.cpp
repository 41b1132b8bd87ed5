/*
 * Fills a SharedStrings table through add and reads it back by index with at, then drives it to
 * each of its two limits. Indexes follow the order of adding, and each test builds its own tables.
 */
#include "io/sharedstrings.h"

#include <QTest>

using namespace tolvane::io;

/// @brief The compact shared-string table: texts kept exactly, across blocks, within its bounds.
class TestSharedStrings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsEachText()
    {
        SharedStrings table;
        // A null and an empty QString compare equal, yet the size must come to 4: equal texts are
        // not merged, which would shift the later indexes.
        const QStringList texts{QStringLiteral("姓名"), QString(), QStringLiteral("𠀀x"), QStringLiteral("")};
        for (const QString &text : texts)
            QCOMPARE(table.add(text), SharedStrings::Added::Done);
        QCOMPARE(table.size(), texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i)
            QCOMPARE(table.at(i), texts[i]);
    }

    void textsAcrossBlocks()
    {
        // 4 KiB texts fill a 1 MiB block unevenly; each comes back whole from whichever block holds it.
        SharedStrings table;
        // Neighbours differ in both letter and length, so a wrong offset or length shows. 600
        // texts come to over 2.4 million characters, more than two blocks hold.
        const auto text = [](int i) { return QString(4000 + i % 7, QChar(u'a' + i % 26)); };
        for (int i = 0; i < 600; ++i)
            QCOMPARE(table.add(text(i)), SharedStrings::Added::Done);
        for (int i = 0; i < 600; ++i)
            QCOMPARE(table.at(i), text(i));
    }

    void bounds()
    {
        SharedStrings table;
        const QString kib(1024, u'x');
        qint64 added = 0;
        while (table.add(kib) == SharedStrings::Added::Done)
            added += kib.size();
        QCOMPARE(added, kMaxSharedBytes);
        QCOMPARE(table.add(kib), SharedStrings::Added::TooMuchText);

        // Empty texts add no bytes, so this table runs into the limit on the number of strings
        // instead.
        SharedStrings many;
        while (many.add(QString()) == SharedStrings::Added::Done) {
        }
        QCOMPARE(many.size(), kMaxSharedStrings);
        QCOMPARE(many.add(QString()), SharedStrings::Added::TooMany);
    }
};

QTEST_APPLESS_MAIN(TestSharedStrings)
#include "test_sharedstrings.moc"
