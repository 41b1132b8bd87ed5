// The seat plan on its own: layout, room-size reading, shuffle, exam numbers, generator.

#include "examdoubles.h"
#include "core/error.h"
#include "exam/random.h"
#include "exam/seatplan.h"

#include <QLocale>
#include <QSet>
#include <QtTest>

#include <stdexcept>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::exam;

using Pairs = QList<QPair<int, int>>;

namespace {

Pairs pairsOf(const SeatPlan &plan)
{
    Pairs pairs;
    for (int k = 1; k <= plan.count(); ++k)
        pairs.append({plan.room(k), plan.chair(k)});
    return pairs;
}

/// Counts the draws of another generator, to check how many the shuffle takes.
class CountingRandom : public RandomSource
{
public:
    explicit CountingRandom(RandomSource &inner)
        : m_inner(inner)
    {
    }
    int draw() override
    {
        ++m_draws;
        return m_inner.draw();
    }
    int draws() const { return m_draws; }

private:
    RandomSource &m_inner;
    int m_draws = 0;
};

const QString kConversionError = QStringLiteral("Could not convert variant of type (String) into type (Double)");

} // namespace

/// @brief Tests of SeatPlan, LcgRandom and FixedDraws.
class TestSeatPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void layout_data();
    void layout();
    void readRoomSize_data();
    void readRoomSize();
    void notANumber_data();
    void notANumber();
    void workedExample();
    void allDrawsZero();
    void smallCounts_data();
    void smallCounts();
    void singleCycle_data();
    void singleCycle();
    void examNumber_data();
    void examNumber();
    void lcgSequence();
    void sameSeedSameArrangement();
    void fixedDrawsRunOut();
};

void TestSeatPlan::layout_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("size");
    QTest::addColumn<Pairs>("expected");

    // Rooms fill up to the size in order: room 1 chairs 1..C, room 2 chairs 1..C, …
    QTest::newRow("five, size 2") << 5 << "2" << Pairs{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}};
    // 2.5: the counter exceeds it at 3, so two seats per room.
    QTest::newRow("2.5 acts as 2") << 5 << "2.5" << Pairs{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}};
    // Blanks around the number are allowed; 30 > 5 keeps everyone in room 1.
    QTest::newRow("blanks around 30") << 5 << " 30 " << Pairs{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    QTest::newRow("30, seven") << 7 << "30"
                               << Pairs{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}};
    // Size equal to n: exactly one full room.
    QTest::newRow("size equals n") << 3 << "3" << Pairs{{1, 1}, {1, 2}, {1, 3}};
    // Size one more than n: still one room.
    QTest::newRow("size above n") << 3 << "4" << Pairs{{1, 1}, {1, 2}, {1, 3}};
    // 2 > 1, 2 > 0, 2 > -5, 2 > 0.5: every counter step opens a new room and resets the chair.
    for (const char *size : {"1", "0", "-5", "0.5"})
        QTest::newRow(qPrintable(QStringLiteral("one per room, %1").arg(QLatin1String(size))))
            << 4 << size << Pairs{{1, 1}, {2, 1}, {3, 1}, {4, 1}};
    // Room R holds the remainder: 7 = 3 + 3 + 1.
    QTest::newRow("remainder room") << 7 << "3"
                                    << Pairs{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}};
    QTest::newRow("explicit plus sign") << 3 << "+2" << Pairs{{1, 1}, {1, 2}, {2, 1}};
}

void TestSeatPlan::layout()
{
    QFETCH(int, n);
    QFETCH(QString, size);
    QFETCH(Pairs, expected);

    const SeatPlan plan(n, size);
    QCOMPARE(plan.count(), n);
    QCOMPARE(pairsOf(plan), expected);
}

void TestSeatPlan::readRoomSize_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("plain integer") << c << "30" << 30.0;
    QTest::newRow("fraction") << c << "2.5" << 2.5;
    QTest::newRow("blanks") << c << "  30  " << 30.0;
    QTest::newRow("negative") << c << "-5" << -5.0;
    // The user's locale reads its own decimal comma …
    QTest::newRow("german comma") << german << "2,5" << 2.5;
    // … and the plain form still reads the point when the locale's reading fails.
    QTest::newRow("german point falls back") << german << "2.5" << 2.5;
    QTest::newRow("german blanks") << german << " 0,5 " << 0.5;
}

void TestSeatPlan::readRoomSize()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(double, expected);

    QLocale::setDefault(locale);
    QCOMPARE(SeatPlan::readRoomSize(text), expected);
}

void TestSeatPlan::notANumber_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("fails");

    // With records the first comparison reads the text and fails on anything but a number.
    QTest::newRow("abc, one record") << 1 << "abc" << true;
    QTest::newRow("abc, five records") << 5 << "abc" << true;
    QTest::newRow("empty, one record") << 1 << "" << true;
    QTest::newRow("blanks only") << 3 << "   " << true;
    QTest::newRow("trailing garbage") << 3 << "30x" << true;
    // Read as numbers by the locale, but no size a room can have.
    QTest::newRow("nan") << 3 << "nan" << true;
    QTest::newRow("inf") << 3 << "inf" << true;
    QTest::newRow("-inf") << 3 << "-inf" << true;
    QTest::newRow("NaN with blanks") << 3 << " NaN " << true;
    // With no record the text is never read, so nothing can fail.
    QTest::newRow("abc, no record") << 0 << "abc" << false;
    QTest::newRow("empty, no record") << 0 << "" << false;
}

void TestSeatPlan::notANumber()
{
    QFETCH(int, n);
    QFETCH(QString, size);
    QFETCH(bool, fails);

    if (!fails) {
        const SeatPlan plan(n, size);
        QCOMPARE(plan.count(), 0);
        return;
    }
    try {
        const SeatPlan plan(n, size);
        QFAIL("no error for a room size that is no number");
    } catch (const tolvane::Error &e) {
        QCOMPARE(e.message(), kConversionError);
    }
}

void TestSeatPlan::workedExample()
{
    // Five records, size 2, draws 7, 0, 4, 1: swaps (1,5), (2,3), (3,4), (4,5).
    SeatPlan plan(5, QStringLiteral("2"));
    FixedDraws draws({7, 0, 4, 1});
    plan.shuffle(draws);

    QCOMPARE(pairsOf(plan), (Pairs{{3, 1}, {2, 1}, {2, 2}, {1, 1}, {1, 2}}));
    QCOMPARE(draws.drawsMade(), 4);
    const QStringList numbers{QStringLiteral("200600030001"), QStringLiteral("200600020001"),
                              QStringLiteral("200600020002"), QStringLiteral("200600010001"),
                              QStringLiteral("200600010002")};
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(SeatPlan::examNumber(QStringLiteral("2006"), plan.room(k), plan.chair(k)), numbers.at(k - 1));
}

void TestSeatPlan::allDrawsZero()
{
    // Every partner is the next position, so the pairs rotate by one towards the front.
    SeatPlan plan(5, QStringLiteral("2"));
    FixedDraws draws({0, 0, 0, 0});
    plan.shuffle(draws);
    QCOMPARE(pairsOf(plan), (Pairs{{1, 2}, {2, 1}, {2, 2}, {3, 1}, {1, 1}}));
}

void TestSeatPlan::smallCounts_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QList<int>>("draws");
    QTest::addColumn<Pairs>("expected");

    QTest::newRow("none") << 0 << "30" << QList<int>{} << Pairs{};
    // One record: room 1, chair 1, nothing to shuffle.
    QTest::newRow("one") << 1 << "30" << QList<int>{} << Pairs{{1, 1}};
    // Two records always swap: the only partner of position 1 is position 2, whatever the draw.
    QTest::newRow("two, size 2") << 2 << "2" << QList<int>{32767} << Pairs{{1, 2}, {1, 1}};
    QTest::newRow("two, size 30") << 2 << "30" << QList<int>{4} << Pairs{{1, 2}, {1, 1}};
    QTest::newRow("two, size 1") << 2 << "1" << QList<int>{0} << Pairs{{2, 1}, {1, 1}};
}

void TestSeatPlan::smallCounts()
{
    QFETCH(int, n);
    QFETCH(QString, size);
    QFETCH(QList<int>, draws);
    QFETCH(Pairs, expected);

    SeatPlan plan(n, size);
    FixedDraws source(draws);
    plan.shuffle(source); // a draw beyond the list would throw
    QCOMPARE(pairsOf(plan), expected);
    QCOMPARE(source.drawsMade(), draws.size());
}

void TestSeatPlan::singleCycle_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("size");

    for (int n = 2; n <= 50; ++n) {
        for (const char *size : {"1", "3", "30"})
            QTest::newRow(qPrintable(QStringLiteral("n=%1 size=%2").arg(n).arg(QLatin1String(size)))) << n << size;
    }
}

void TestSeatPlan::singleCycle()
{
    QFETCH(int, n);
    QFETCH(QString, size);

    const SeatPlan ordered(n, size);
    SeatPlan plan(n, size);
    LcgRandom lcg(static_cast<std::uint32_t>(n * 7919));
    CountingRandom counter(lcg);
    plan.shuffle(counter);
    QCOMPARE(counter.draws(), n - 1);

    // Same set of pairs, all different: the layout only moved.
    QHash<QPair<int, int>, int> origin; // pair -> position it had before the shuffle
    for (int k = 1; k <= n; ++k)
        origin.insert({ordered.room(k), ordered.chair(k)}, k);
    QCOMPARE(origin.size(), n);
    auto sortedAfter = pairsOf(plan);
    auto sortedBefore = pairsOf(ordered);
    std::sort(sortedAfter.begin(), sortedAfter.end());
    std::sort(sortedBefore.begin(), sortedBefore.end());
    QCOMPARE(sortedAfter, sortedBefore);

    // Following "position k now holds the pair of position p(k)" from 1 must visit all n positions
    // before coming back: one cycle, hence no position keeps its own pair.
    int position = 1;
    int steps = 0;
    do {
        const int from = origin.value({plan.room(position), plan.chair(position)});
        QVERIFY2(from != position, "a position kept its own pair");
        position = from;
        ++steps;
    } while (position != 1 && steps <= n);
    QCOMPARE(steps, n);
}

void TestSeatPlan::examNumber_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("chair");
    QTest::addColumn<QString>("expected");

    QTest::newRow("room 3 chair 1") << "2006" << 3 << 1 << "200600030001";
    // No padding: two-digit numbers just make the number longer (14 characters).
    QTest::newRow("room 12 chair 30") << "2006" << 12 << 30 << "20060001200030";
    // Without a year the number starts with the first fixed "000".
    QTest::newRow("no year") << "" << 3 << 1 << "00030001";
    QTest::newRow("null year") << QString() << 1 << 1 << "00010001";
    // 23 Chinese characters are 46 bytes; 8 digits more is 54, so the number is cut to 50 bytes.
    QTest::newRow("cut to 50 bytes") << QString(23, QChar(0x4E00)) << 3 << 1
                                     << QString(23, QChar(0x4E00)) + QStringLiteral("0003");
    // 49 ASCII bytes + one digit fit exactly.
    QTest::newRow("ascii cut") << QString(49, QLatin1Char('y')) << 7 << 8
                               << QString(49, QLatin1Char('y')) + QStringLiteral("0");
}

void TestSeatPlan::examNumber()
{
    QFETCH(QString, year);
    QFETCH(int, room);
    QFETCH(int, chair);
    QFETCH(QString, expected);

    QCOMPARE(SeatPlan::examNumber(year, room, chair), expected);
}

void TestSeatPlan::lcgSequence()
{
    // The classic generator seeded with 1 starts 41, 18467, 6334, 26500, 19169.
    LcgRandom rng(1);
    const QList<int> expected{41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        QCOMPARE(rng.draw(), value);
    for (int i = 0; i < 10000; ++i) {
        const int d = rng.draw();
        QVERIFY(d >= 0 && d <= 32767);
    }
}

void TestSeatPlan::sameSeedSameArrangement()
{
    // Two runs in the same second see the same seed and so deal the same seats.
    SeatPlan a(40, QStringLiteral("7"));
    SeatPlan b(40, QStringLiteral("7"));
    LcgRandom first(1160000000u);
    LcgRandom second(1160000000u);
    a.shuffle(first);
    b.shuffle(second);
    QCOMPARE(pairsOf(a), pairsOf(b));
}

void TestSeatPlan::fixedDrawsRunOut()
{
    FixedDraws draws({5});
    QCOMPARE(draws.draw(), 5);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, draws.draw());
}

QTEST_GUILESS_MAIN(TestSeatPlan)
#include "test_seatplan.moc"
