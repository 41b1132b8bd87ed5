/*
 * Feeds headings and hand-built rows to a RowChecker and compares the problems, warnings, stored
 * values and skip flag it gives back. The checker carries state between calls: the columns found
 * by readHeading, the card numbers already seen, the notices and a count of normalised values. So
 * each test builds its own checker, and each one that checks a row reads a heading first. The
 * tests open no database: card numbers said to be in the table are passed to the constructor.
 * Functions ending in _data fill the table that the slot of the same name fetches row by row.
 */
#include "cli/importrows.h"

#include <QTest>

using namespace tolvane;
using cli::RowChecker;
using cli::RowOutcome;
using io::CellKind;

// Lets the list serve as a column type for addColumn and QFETCH. The macro specialises a Qt
// template, so it stands outside the namespaces and ahead of the first use.
Q_DECLARE_METATYPE(QList<tolvane::io::CellKind>)

namespace {

// The order here fixes the order of the cells in the data rows below. IDCard comes second, which
// is why row() finds the stored number at index 1 of the values.
const QStringList kHeading{QStringLiteral("Name"), QStringLiteral("IDCard"), QStringLiteral("ExamNumber"),
                           QStringLiteral("ExamTime"), QStringLiteral("ExamRoom")};

// An empty kinds list stands for a source without cell types, such as CSV. Both lists may be
// shorter than the heading: some callers pass two cells or two kinds for five columns.
io::SheetRow sheetRow(qint64 line, const QStringList &cells, const QList<CellKind> &kinds = {})
{
    io::SheetRow row;
    row.line = line;
    row.cells = cells;
    row.kinds = kinds;
    return row;
}

} // namespace

/// @brief The checks of one data row: cell kinds, numbers' forms, control characters, normalising, warnings.
class TestImportRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A problem is matched as a piece of the joined messages, so a row may give just part of the
    // text, while a warning must match in full and be the sole one. The idCard value is not
    // compared when the checker reports a problem, so many refused rows leave it empty.
    void row_data()
    {
        using K = CellKind;
        QTest::addColumn<QStringList>("cells"); // Name, IDCard, ExamNumber, ExamTime, ExamRoom
        QTest::addColumn<QList<CellKind>>("kinds");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("problem"); // empty: none
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::addColumn<QString>("idCard");  // the value the row stores

        QTest::newRow("text cells") << QStringList{"王伟", "110105199003071239", "0024001001", "6月15日", "3"}
                                    << QList<K>{} << false << QString() << QString() << "110105199003071239";
        // A spreadsheet number holds about 15 significant digits and a card number has 18, so the
        // last digits may be wrong although the text looks complete.
        QTest::newRow("number cell in IDCard")
            << QStringList{"王伟", "110105199003071239", "", "", ""} << QList<K>{K::Text, K::Number} << false
            << "IDCard \"110105199003071239\" is a number cell, which keeps only 15 digits; format the column as text"
            << QString() << "";
        // 0024001001 kept as a number reads back as 24001001, and nothing in the cell tells that
        // zeros are gone. The kind alone decides: the same digits without a kind pass further
        // down.
        QTest::newRow("number cell in ExamNumber")
            << QStringList{"王伟", "", "24001001", "", ""} << QList<K>{K::Text, K::Text, K::Number} << false
            << "ExamNumber \"24001001\" is a number cell, which drops leading zeros; format the column as text"
            << QString() << "";
        QTest::newRow("date cell in ExamNumber") << QStringList{"王伟", "", "2024-06-15", "", ""}
                                                 << QList<K>{K::Text, K::Text, K::Date} << false
                                                 << "ExamNumber \"2024-06-15\" is a date cell" << QString() << "";
        // The date kind that ExamNumber refuses is accepted here, since a date is a natural value
        // for this column.
        QTest::newRow("date cell in ExamTime") << QStringList{"王伟", "", "", "2024-06-15 09:00", ""}
                                               << QList<K>{K::Text, K::Text, K::Text, K::Date} << false << QString()
                                               << QString() << "";
        // A room is a whole number, so a number cell loses nothing; the next row shows that a
        // fraction is still refused.
        QTest::newRow("number cell in ExamRoom") << QStringList{"王伟", "", "", "", "3"}
                                                 << QList<K>{K::Text, K::Text, K::Text, K::Text, K::Number} << false
                                                 << QString() << QString() << "";
        QTest::newRow("fraction in ExamRoom") << QStringList{"王伟", "", "", "", "3.5"}
                                              << QList<K>{K::Text, K::Text, K::Text, K::Text, K::Number} << false
                                              << "ExamRoom \"3.5\" is not a whole number of 32 bits" << QString() << "";
        // This is text, so the cell kind gives no hint and the form of the value must. Six
        // significant digits are left of 18.
        QTest::newRow("exponent in IDCard text") << QStringList{"王伟", "1.10105E+17", "", "", ""} << QList<K>{} << false
                                                 << "IDCard \"1.10105E+17\" is written as a number and has lost digits"
                                                 << QString() << "";
        // The exponent may be padded with a zero, +017 for +17, and must still be recognised.
        QTest::newRow("three-digit exponent") << QStringList{"王伟", "1.1E+017", "", "", ""} << QList<K>{} << false
                                              << "IDCard \"1.1E+017\" is written as a number" << QString() << "";
        QTest::newRow("decimal point in IDCard text") << QStringList{"王伟", "110105199003071239.0", "", "", ""}
                                                      << QList<K>{} << false << "is written as a number" << QString() << "";
        QTest::newRow("digits in a CSV taken as they stand") << QStringList{"王伟", "", "24001001", "", ""} << QList<K>{}
                                                             << false << QString() << QString() << "";
        // The explicit length of 3 keeps the NUL and the character after it; without a length the
        // string would end at the NUL. The message shows the character as the visible text \x00.
        QTest::newRow("NUL in a name") << QStringList{QString::fromUtf16(u"王\0伟", 3), "", "", "", ""} << QList<K>{} << false
                                       << "Name \"王\\x00伟\" holds the control character U+0000" << QString() << "";
        // ESC [2J clears a terminal's screen. The expected message spells the escape out, so
        // printing it has no such effect.
        QTest::newRow("escape in a time") << QStringList{"王伟", "", "", "\x1b[2J", ""} << QList<K>{} << false
                                          << "ExamTime \"\\x1B[2J\" holds the control character U+001B" << QString() << "";
        // Tab, carriage return and line feed are control characters too, but they are let through.
        QTest::newRow("tab and line end kept") << QStringList{"王伟", "", "", "6月\t9:00\r\n", ""} << QList<K>{} << false
                                               << QString() << QString() << "";
        // The outer spaces go and the final x becomes X before the value is stored. The check
        // character is right, so no warning follows.
        QTest::newRow("normalised") << QStringList{"王伟", " 11010519491231002x ", "", "", ""} << QList<K>{} << false
                                    << QString() << QString() << "11010519491231002X";
        // The weighted sum of the first 17 digits is 190, which leaves 3 modulo 11, and 3 calls
        // for a final 9. The value ends in 8, yet it is stored unchanged with a warning.
        QTest::newRow("wrong check character warns")
            << QStringList{"王伟", "110105199003071238", "", "", ""} << QList<K>{} << false << QString()
            << "IDCard \"110105199003071238\" fails its check character (it should end in 9)" << "110105199003071238";
        // Strict turns the same finding from a warning into a problem, so the warnings list must
        // now be empty.
        QTest::newRow("wrong check character, strict")
            << QStringList{"王伟", "110105199003071238", "", "", ""} << QList<K>{} << true
            << "IDCard \"110105199003071238\" fails its check character" << QString() << "110105199003071238";
        // Length 18 is what brings a value under judgement: here 16 digits and two letters. The
        // nine characters of E12345678 in the next row draw no warning.
        QTest::newRow("18 characters not a number's form warns")
            << QStringList{"王伟", "1101051990030712AB", "", "", ""} << QList<K>{} << false << QString()
            << "IDCard \"1101051990030712AB\" is not 17 digits and a digit or X" << "1101051990030712AB";
        QTest::newRow("other lengths not judged") << QStringList{"王伟", "E12345678", "", "", ""} << QList<K>{} << false
                                                  << QString() << QString() << "E12345678";
        // The 60 characters count two bytes each, which makes 120; UTF-8 would make 180. The
        // message repeats the first 40 characters and an ellipsis.
        QTest::newRow("long value echoed cut") << QStringList{QString(60, u'长'), "", "", "", ""} << QList<K>{} << false
                                               << QStringLiteral("Name \"%1…\" takes 120 bytes").arg(QString(40, u'长'))
                                               << QString() << "";
    }
    void row()
    {
        QFETCH(QStringList, cells);
        QFETCH(QList<CellKind>, kinds);
        QFETCH(bool, strict);
        QFETCH(QString, problem);
        QFETCH(QString, warning);
        QFETCH(QString, idCard);
        RowChecker checker(QStringLiteral("list.xlsx"), {}, {.strict = strict});
        QVERIFY(checker.readHeading(kHeading).isEmpty());
        QVariantList values;
        const RowOutcome outcome = checker.check(sheetRow(2, cells, kinds), values);
        if (problem.isEmpty())
            QCOMPARE(outcome.problems, QStringList());
        else
            QVERIFY2(outcome.problems.join(u'\n').contains(problem), qPrintable(outcome.problems.join(u'\n')));
        if (warning.isEmpty())
            QCOMPARE(outcome.warnings, QStringList());
        else
            QCOMPARE(outcome.warnings, QStringList{warning});
        if (outcome.problems.isEmpty())
            QCOMPARE(values.value(1).toString(), idCard);
    }

    // Three spellings of two numbers show that comparison happens after normalising, both within
    // the file and against the table.
    void duplicatesOnTheNormalisedForm()
    {
        // The number from the table has a trailing space, so the checker must normalise what it is
        // given here as well.
        RowChecker checker(QStringLiteral("list.csv"), {QStringLiteral("440301198402291121 ")}, {});
        QVERIFY(checker.readHeading(kHeading).isEmpty());
        QVariantList values;
        QVERIFY(checker.check(sheetRow(2, {"甲", "11010519491231002x"}), values).problems.isEmpty());
        QCOMPARE(checker.check(sheetRow(3, {"乙", "11010519491231002X "}), values).problems,
                 QStringList{"IDCard 11010519491231002X is also on line 2"});
        // Full-width digits fold to ASCII before the lookup, so they match the number from the
        // table.
        QCOMPARE(checker.check(sheetRow(4, {"丙", "４４０３０１１９８４０２２９１１２１"}), values).problems,
                 QStringList{"IDCard 440301198402291121 is already in the table"});
        // One for each row checked: a small x, a trailing space, full-width digits. Refused rows
        // count too, while the number passed to the constructor, which also needed trimming, does
        // not.
        QCOMPARE(checker.normalisedCount(), 3);
    }

    // With skipExisting a number already in the table sets the skip flag where it would otherwise
    // be a problem. The two differ in the case of the x, so the match again rests on the
    // normalised form.
    void skippedWhenInTheTable()
    {
        RowChecker checker(QStringLiteral("list.csv"), {QStringLiteral("11010519491231002x")}, {.skipExisting = true});
        QVERIFY(checker.readHeading(kHeading).isEmpty());
        QVariantList values;
        const RowOutcome outcome = checker.check(sheetRow(2, {"甲", "11010519491231002X"}), values);
        QVERIFY(outcome.problems.isEmpty());
        QVERIFY(outcome.skip);
    }

    void heading_data()
    {
        QTest::addColumn<QStringList>("heading");
        QTest::addColumn<bool>("ignoreUnknown");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<int>("fields");
        // Nine columns give eight fields: the running-number column is dropped with a notice, even
        // though ignoreUnknown is off.
        QTest::newRow("office headings") << QStringList{"序号", "姓名", "身份证号码", "考场", "座位", "准考证号", "考试时间", "手机", "院系"}
                                         << false << QStringList()
                                         << QStringList{"column \"序号\" holds running numbers; it was left out"} << 8;
        // The unknown column is a problem, but the known one beside it is still counted as a
        // field.
        QTest::newRow("unknown refused") << QStringList{"姓名", "鞋码"} << false
                                         << QStringList{"unknown column \"鞋码\""} << QStringList() << 1;
        QTest::newRow("unknown left out") << QStringList{"姓名", "鞋码"} << true << QStringList()
                                          << QStringList{"column \"鞋码\" names no field; it was left out"} << 1;
        // Both captions lead to the same field, so the second is reported under its own wording
        // and one field remains.
        QTest::newRow("variant and caption of one field") << QStringList{"身份证号", "证件号码"} << false
                                                          << QStringList{"column \"证件号码\" appears twice"}
                                                          << QStringList() << 1;
        QTest::newRow("escape in a heading echoed") << QStringList{"\x1b[31mred"} << false
                                                    << QStringList{"unknown column \"\\x1B[31mred\""} << QStringList() << 0;
    }
    void heading()
    {
        QFETCH(QStringList, heading);
        QFETCH(bool, ignoreUnknown);
        QFETCH(QStringList, problems);
        QFETCH(QStringList, notices);
        QFETCH(int, fields);
        RowChecker checker(QStringLiteral("list.csv"), {}, {.ignoreUnknown = ignoreUnknown});
        // This call comes first because it fills the notices and fields compared below.
        QCOMPARE(checker.readHeading(heading), problems);
        QCOMPARE(checker.notices(), notices);
        QCOMPARE(checker.fields().size(), fields);
    }

    void valuesInLeftOutColumnsNotChecked()
    {
        RowChecker checker(QStringLiteral("list.csv"), {}, {.ignoreUnknown = true});
        QVERIFY(checker.readHeading({"序号", "姓名", "鞋码"}).isEmpty());
        QVariantList values;
        // The NUL would be a problem in a kept column. Here it sits in one that the heading left
        // out, so it must go unnoticed.
        const RowOutcome outcome = checker.check(sheetRow(2, {"1", "王伟", QString::fromUtf16(u"4\0", 2)}), values);
        QVERIFY(outcome.problems.isEmpty());
        // Values follow the kept fields, not the sheet's columns: the name is second in the sheet
        // but first here.
        QCOMPARE(values, QVariantList{QStringLiteral("王伟")});
    }
};

QTEST_APPLESS_MAIN(TestImportRows)
#include "test_importrows.moc"
