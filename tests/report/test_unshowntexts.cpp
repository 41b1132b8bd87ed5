// The list of what a print run could not show: one line a record, and the summary that closes it.

#include "report/unshowntexts.h"

#include <QTest>

using namespace tolvane::report;

// Checks how texts a print run could not show in full are collected and worded, using plain values
// with no database or rendering. A caller counts each record it prints through countRecord() and
// hands add() that record's name, number and list of faults. From these come one line per faulty
// record and a closing summary that sets the faulty records against the counted ones.
class TestUnshownTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QList<UnshownText>>("texts");
        QTest::addColumn<QString>("line");
        // Code points print in hex, padded to four digits and longer where needed: 0x0F40 gives
        // U+0F40, 0x20000 gives U+20000.
        QTest::newRow("uncovered characters")
            << QList<UnshownText>{{QStringLiteral("Name"), {0x0F40, 0x20000}, false}}
            << QStringLiteral("张三 (110101199001011234): Name U+0F40 U+20000");
        QTest::newRow("a cut text") << QList<UnshownText>{{QStringLiteral("College"), {}, true}}
                                    << QStringLiteral("张三 (110101199001011234): College shrunk to the 5 pt floor and cut");
        // A semicolon separates fields; a comma joins the two faults of one field, as the next row
        // shows.
        QTest::newRow("both, in two fields")
            << QList<UnshownText>{{QStringLiteral("Name"), {0x0378}, false}, {QStringLiteral("Major"), {}, true}}
            << QStringLiteral("张三 (110101199001011234): Name U+0378; Major shrunk to the 5 pt floor and cut");
        QTest::newRow("both in one field") << QList<UnshownText>{{QStringLiteral("Name"), {0x0F40}, true}}
                                           << QStringLiteral("张三 (110101199001011234): Name U+0F40, shrunk to the 5 pt "
                                                             "floor and cut");
    }
    void lines()
    {
        QFETCH(QList<UnshownText>, texts);
        QFETCH(QString, line);
        UnshownTexts unshown;
        unshown.countRecord();
        unshown.add(QStringLiteral("张三"), QStringLiteral("110101199001011234"), texts);
        QCOMPARE(unshown.lines(), QStringList{line});
        QCOMPARE(unshown.count(), 1);
    }

    void summaryCountsRecords()
    {
        UnshownTexts unshown;
        for (int i = 0; i < 5; ++i)
            unshown.countRecord();
        // A record with an empty fault list adds no line, so the list stays empty.
        unshown.add(QStringLiteral("甲"), QStringLiteral("1"), {});
        QVERIFY(unshown.isEmpty());
        unshown.add(QStringLiteral("乙"), QStringLiteral("2"), {{QStringLiteral("Name"), {0x0F40}, false}});
        unshown.add(QStringLiteral("丙"), QStringLiteral("3"), {{QStringLiteral("Name"), {}, true}});
        unshown.add(QStringLiteral("丁"), QStringLiteral("4"),
                    {{QStringLiteral("Name"), {0x0F40}, false}, {QStringLiteral("College"), {}, true}});
        // The last record has both faults, so it counts once here but in both summary figures: 2 +
        // 2 for 3 records.
        QCOMPARE(unshown.count(), 3);
        QCOMPARE(unshown.summary(QStringLiteral("tickets")),
                 QStringLiteral("3 of 5 tickets cannot show every character: 2 with characters no installed font "
                                "covers, 2 with a text cut"));
        // Clearing also resets the number of records counted, hence 0 of 0.
        unshown.clear();
        QVERIFY(unshown.isEmpty());
        QCOMPARE(unshown.summary(QStringLiteral("tickets")),
                 QStringLiteral("0 of 0 tickets cannot show every character: 0 with characters no installed font "
                                "covers, 0 with a text cut"));
    }
};

QTEST_APPLESS_MAIN(TestUnshownTexts)
#include "test_unshowntexts.moc"
