// The sign-in sheets' geometry and pagination: order of rooms and chairs, pages per room, headings.

#include "report/rosterlayout.h"

#include <QTest>

using tolvane::report::RosterCell;
using tolvane::report::RosterEntry;
using tolvane::report::RosterLayout;
using tolvane::report::RosterPage;

namespace {

using Entries = std::vector<RosterEntry>;

/// @p count entries of room @p room with chairs @p count down to 1: the sheets must turn them round.
Entries room(std::optional<int> number, int count, const QString &time = QStringLiteral("6月15日 9:00"))
{
    Entries entries;
    for (int chair = count; chair >= 1; --chair)
        entries.push_back({number, chair, time});
    return entries;
}

Entries operator+(Entries a, const Entries &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// One page as "heading|times|p/P|first+count".
QString describe(const RosterPage &page)
{
    return QStringLiteral("%1|%2|%3/%4|%5+%6")
        .arg(page.heading, page.examTimes)
        .arg(page.page)
        .arg(page.pages)
        .arg(page.first)
        .arg(page.count);
}

} // namespace

Q_DECLARE_METATYPE(Entries)

class TestRosterLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void geometry();
    void order_data();
    void order();
    void pages_data();
    void pages();
    void rowsStayOnTheirPage();
    void texts();
};

void TestRosterLayout::geometry()
{
    const RosterLayout layout;
    // A4 portrait with 10 mm margins; the table fills the width between them.
    QCOMPARE(layout.pageSize(), QSizeF(210, 297));
    QCOMPARE(layout.pageLayout().orientation(), QPageLayout::Portrait);
    double width = 0;
    for (const auto &column : layout.columns())
        width += column.width;
    QCOMPARE(width, 190.0);
    QCOMPARE(layout.cellRect(0, layout.columns().size() - 1).right(), 200.0);
    // The thumbnail box is at least 15 x 20 mm and lies inside its cell.
    const QRectF photo = layout.photoBox(3);
    QVERIFY(photo.width() >= 15 && photo.height() >= 20);
    QVERIFY(layout.cellRect(3, 5).contains(photo));
    QCOMPARE(layout.columns()[5].cell, RosterCell::Photo);
    QCOMPARE(layout.columns()[6].cell, RosterCell::Signature);
    // The heading block, the caption row and the rows follow each other without overlapping.
    QVERIFY(layout.headingRect().bottom() <= layout.examTimesRect().top());
    QVERIFY(layout.examTimesRect().bottom() <= layout.headerRect().top());
    QCOMPARE(layout.rowRect(0).top(), layout.headerRect().bottom());
    QCOMPARE(layout.rowRect(1).top(), layout.rowRect(0).bottom());
    QCOMPARE(layout.rowsPerPage(), 10); // (297 - 10 - 37) / 24
}

void TestRosterLayout::order_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("chairs in order") << room(1, 3) << QList<int>{2, 1, 0};
    QTest::newRow("rooms in order") << room(2, 1) + room(1, 1) << QList<int>{1, 0};
    QTest::newRow("no room last") << Entries{{std::nullopt, 1, {}}, {5, 2, {}}} << QList<int>{1, 0};
    QTest::newRow("no chair after the chairs of its room")
        << Entries{{1, std::nullopt, {}}, {1, 4, {}}, {2, 1, {}}} << QList<int>{1, 0, 2};
    QTest::newRow("equal places keep their order")
        << Entries{{1, 1, QStringLiteral("a")}, {1, 1, QStringLiteral("b")}} << QList<int>{0, 1};
}

void TestRosterLayout::order()
{
    QFETCH(Entries, entries);
    QFETCH(QList<int>, expected);
    const std::vector<int> actual = RosterLayout::order(entries);
    QCOMPARE(QList<int>(actual.begin(), actual.end()), expected);
}

void TestRosterLayout::pages_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("expected");
    const QString t = QStringLiteral("6月15日 9:00");
    // Ten rows a page. A room of 0 candidates has no records, so no page.
    QTest::newRow("rooms of 2, 35 and 0") << room(1, 2) + room(2, 35)
                                          << QStringList{"考场 1 签到表|" + t + "|1/1|0+2",
                                                         "考场 2 签到表|" + t + "|1/4|2+10",
                                                         "考场 2 签到表|" + t + "|2/4|12+10",
                                                         "考场 2 签到表|" + t + "|3/4|22+10",
                                                         "考场 2 签到表|" + t + "|4/4|32+5"};
    QTest::newRow("exactly one full page") << room(7, 10) << QStringList{"考场 7 签到表|" + t + "|1/1|0+10"};
    QTest::newRow("no room under its own heading")
        << room(3, 1) + room(std::nullopt, 11, QString())
        << QStringList{"考场 3 签到表|" + t + "|1/1|0+1", "未分配考场||1/2|1+10", "未分配考场||2/2|11+1"};
    QTest::newRow("several times joined, each once")
        << Entries{{4, 1, QStringLiteral("上午")}, {4, 2, QStringLiteral("下午")}, {4, 3, QStringLiteral("上午")},
                   {4, 4, QString()}}
        << QStringList{QStringLiteral("考场 4 签到表|上午；下午|1/1|0+4")};
    QTest::newRow("no records: one empty sheet") << Entries() << QStringList{QStringLiteral("考场签到表||1/1|0+0")};
}

void TestRosterLayout::pages()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, expected);
    QStringList actual;
    for (const RosterPage &page : RosterLayout().paginate(entries))
        actual << describe(page);
    QCOMPARE(actual, expected);
}

void TestRosterLayout::rowsStayOnTheirPage()
{
    // The last row of a full page ends above the bottom margin: no row is split.
    const RosterLayout layout;
    const QRectF last = layout.rowRect(layout.rowsPerPage() - 1);
    QVERIFY(last.bottom() <= layout.pageSize().height() - 10);
    QVERIFY(layout.rowRect(layout.rowsPerPage()).bottom() > layout.pageSize().height() - 10);
}

void TestRosterLayout::texts()
{
    QCOMPARE(RosterLayout::heading(12), QStringLiteral("考场 12 签到表"));
    QCOMPARE(RosterLayout::heading(std::nullopt), QStringLiteral("未分配考场"));
    QCOMPARE(RosterLayout::pageNumber(2, 4), QStringLiteral("第 2 / 4 页"));
}

QTEST_MAIN(TestRosterLayout)
#include "test_rosterlayout.moc"
