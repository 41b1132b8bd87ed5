/*
 * Checks the spreadsheet helpers that name columns, tell date formats from other number formats
 * and turn serial numbers into text. Each slot ending in _data fills a table, and Qt Test runs the
 * slot of the same name once per row, so the column names and types there must match the QFETCH
 * calls. The slots share no state, and a row can be added or moved freely.
 */
#include "io/xlsxcells.h"

#include <QTest>

using namespace tolvane::io;

/// @brief Which number formats show dates, and the text of a date-time serial number.
class TestXlsxCells : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void columnName_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::newRow("A") << 0 << "A";
        QTest::newRow("Z") << 25 << "Z";
        // Letters have no zero digit, so after Z (25) comes AA (26), and 51 is 26 + 25, AZ. The
        // last column checks three letters: 24 * 676 + 6 * 26 + 4 = 16384, less one because
        // columns count from 0.
        QTest::newRow("AA") << 26 << "AA";
        QTest::newRow("AZ") << 51 << "AZ";
        QTest::newRow("last") << 16383 << "XFD";
    }
    void columnName()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        QCOMPARE(xlsxColumnName(column), name);
    }

    void builtIn_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("date");
        QTest::newRow("General") << 0 << false;
        QTest::newRow("0.00") << 2 << false;
        QTest::newRow("percent") << 10 << false;
        QTest::newRow("first date") << 14 << true;
        QTest::newRow("last date-time") << 22 << true;
        QTest::newRow("accounting") << 44 << false;
        QTest::newRow("mm:ss") << 45 << true;
        QTest::newRow("mmss.0") << 47 << true;
        QTest::newRow("text @") << 49 << false;
        // Ids 27, 32 and 58 are dates although 44 and 49 between them are not, so one range from
        // first to last cannot give the answer.
        QTest::newRow("East Asian year-month") << 27 << true;
        QTest::newRow("East Asian time") << 32 << true;
        QTest::newRow("East Asian last") << 58 << true;
        // From 164 on, the workbook defines the format itself, so the id alone says nothing and
        // the format code decides.
        QTest::newRow("first custom") << 164 << false;
    }
    void builtIn()
    {
        QFETCH(int, id);
        QFETCH(bool, date);
        QCOMPARE(isBuiltInDateFormat(id), date);
    }

    void code_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("date");
        QTest::newRow("General") << "General" << false;
        QTest::newRow("number") << "#,##0.00" << false;
        QTest::newRow("exponent") << "0.00E+00" << false;
        QTest::newRow("text") << "@" << false;
        QTest::newRow("ISO date") << "yyyy-mm-dd" << true;
        QTest::newRow("escaped dashes") << "yyyy\\-mm\\-dd\\ hh:mm:ss" << true;
        QTest::newRow("Chinese date") << QString::fromUtf8("yyyy\"年\"m\"月\"d\"日\"") << true;
        QTest::newRow("time") << "h:mm AM/PM" << true;
        QTest::newRow("elapsed hours") << "[h]:mm" << true;
        // The d, y and s stand inside quotes and are literal text, not day, year and seconds.
        QTest::newRow("quoted days") << QString::fromUtf8("#,##0\"天 days\"") << false;
        // [Red] holds a d and still makes no date, while [h] above does, so the content of the
        // brackets matters.
        QTest::newRow("colour and locale") << "[Red][$-804]0.00" << false;
        QTest::newRow("locale then date") << "[$-804]yyyy/m/d" << true;
        QTest::newRow("escaped d") << "0\\d" << false;
        // An underscore pads by the width of the next character and an asterisk repeats it, so
        // this m and s are not date letters.
        QTest::newRow("padding and fill") << "0_m*s" << false;
        QTest::newRow("condition") << "[>=100]0;0.0" << false;
        QTest::newRow("unclosed quote") << "0\"d" << false;
    }
    void code()
    {
        QFETCH(QString, code);
        QFETCH(bool, date);
        QCOMPARE(isDateFormatCode(code), date);
    }

    void serial_data()
    {
        QTest::addColumn<double>("serial");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("text"); // empty: names no day
        QTest::newRow("1900-01-01") << 1.0 << false << "1900-01-01";
        QTest::newRow("1900-02-28") << 59.0 << false << "1900-02-28";
        // The 1900 system counts a 29 February that the calendar did not have. Serial 60 therefore
        // has no text, and days from 61 on are shifted by one against those before.
        QTest::newRow("1900-02-29 never was") << 60.0 << false << "";
        QTest::newRow("1900-03-01") << 61.0 << false << "1900-03-01";
        QTest::newRow("exam morning") << 45458.375 << false << "2024-06-15 09:00";
        QTest::newRow("exam day") << 45458.0 << false << "2024-06-15";
        QTest::newRow("with seconds") << 45458.59756944444 << false << "2024-06-15 14:20:30";
        QTest::newRow("to the nearest second") << 45458.375000004 << false << "2024-06-15 09:00";
        // This lies less than a ten-thousandth of a second before midnight, so rounding must carry
        // into the date, and the time then disappears as for a whole day.
        QTest::newRow("just before midnight rounds up") << 45458.999999999 << false << "2024-06-16";
        // Below 1 there is no date part, only a time: 0.3958333 * 24 = 9.5 hours.
        QTest::newRow("time of day alone") << 0.3958333333333333 << false << "09:30";
        QTest::newRow("zero") << 0.0 << false << "00:00";
        QTest::newRow("last day") << 2958465.0 << false << "9999-12-31";
        QTest::newRow("past the last day") << 2958466.0 << false << "";
        QTest::newRow("negative") << -1.0 << false << "";
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << false << "";
        QTest::newRow("1904 time of day alone") << 0.375 << true << "09:00";
        // In the 1904 system day 0 is 1 January 1904. The exam day differs by 45458 - 43996 = 1462
        // days between the two systems.
        QTest::newRow("1904 first day") << 1.0 << true << "1904-01-02";
        QTest::newRow("1904 exam morning") << 43996.375 << true << "2024-06-15 09:00";
    }
    void serial()
    {
        QFETCH(double, serial);
        QFETCH(bool, date1904);
        QFETCH(QString, text);
        const std::optional<QString> got = xlsxDateText(serial, date1904);
        QCOMPARE(got.value_or(QString()), text);
        // Checked separately because value_or makes a missing result look the same as an empty
        // string.
        QCOMPARE(got.has_value(), !text.isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestXlsxCells)
#include "test_xlsxcells.moc"
