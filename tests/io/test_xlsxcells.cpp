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
        QTest::newRow("1900-02-29 never was") << 60.0 << false << "";
        QTest::newRow("1900-03-01") << 61.0 << false << "1900-03-01";
        QTest::newRow("exam morning") << 45458.375 << false << "2024-06-15 09:00";
        QTest::newRow("exam day") << 45458.0 << false << "2024-06-15";
        QTest::newRow("with seconds") << 45458.59756944444 << false << "2024-06-15 14:20:30";
        QTest::newRow("to the nearest second") << 45458.375000004 << false << "2024-06-15 09:00";
        QTest::newRow("just before midnight rounds up") << 45458.999999999 << false << "2024-06-16";
        QTest::newRow("time of day alone") << 0.3958333333333333 << false << "09:30";
        QTest::newRow("zero") << 0.0 << false << "00:00";
        QTest::newRow("last day") << 2958465.0 << false << "9999-12-31";
        QTest::newRow("past the last day") << 2958466.0 << false << "";
        QTest::newRow("negative") << -1.0 << false << "";
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << false << "";
        QTest::newRow("1904 time of day alone") << 0.375 << true << "09:00";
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
        QCOMPARE(got.has_value(), !text.isEmpty());
    }
    void numberFormat_data()
    {
        using K = tolvane::io::NumberFormat::Kind;
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("shown"); // as the format shows it; empty for General, Date, Odd
        QTest::newRow("General") << "General" << int(K::General) << 2023.0 << QString();
        QTest::newRow("0") << "0" << int(K::General) << 2023.0 << QString();
        QTest::newRow("text format") << "@" << int(K::General) << 2023.0 << QString();
        QTest::newRow("zeros pad") << "0000000000" << int(K::Padded) << 24001001.0 << "0024001001";
        QTest::newRow("zeros, longer number") << "0000" << int(K::Padded) << 123456.0 << "123456";
        QTest::newRow("literal after") << "0\"级\"" << int(K::Pattern) << 2023.0 << "2023级";
        QTest::newRow("literal before, escaped") << "\\N0" << int(K::Pattern) << 7.0 << "N7";
        QTest::newRow("unquoted CJK literal") << "0级" << int(K::Pattern) << 2024.0 << "2024级";
        QTest::newRow("phone groups") << "000-0000-0000" << int(K::Pattern) << 13800138000.0 << "138-0013-8000";
        QTest::newRow("thousands") << "#,##0" << int(K::Pattern) << 1234567.0 << "1,234,567";
        QTest::newRow("decimals") << "0.00" << int(K::Pattern) << 3.5 << "3.50";
        QTest::newRow("optional decimals") << "0.##" << int(K::Pattern) << 3.5 << "3.5";
        QTest::newRow("percent") << "0%" << int(K::Pattern) << 0.25 << "25%";
        QTest::newRow("colour and currency") << "[Red][$¥-804]#,##0.00" << int(K::Pattern) << 12.0 << "¥12.00";
        QTest::newRow("negative section") << "0;(0)" << int(K::Pattern) << -5.0 << "(5)";
        QTest::newRow("one section, negative") << "0\"级\"" << int(K::Pattern) << -5.0 << "-5级";
        QTest::newRow("General with text") << "General\"天\"" << int(K::Pattern) << 45458.0 << "45458天";
        QTest::newRow("year") << "yyyy" << int(K::Year) << 0.0 << QString();
        QTest::newRow("year with text") << "yyyy\"年\"" << int(K::Year) << 0.0 << QString();
        QTest::newRow("full date") << "yyyy-mm-dd" << int(K::Date) << 0.0 << QString();
        QTest::newRow("scientific") << "0.00E+00" << int(K::Odd) << 0.0 << QString();
        QTest::newRow("fraction") << "# ?/?" << int(K::Odd) << 0.0 << QString();
        QTest::newRow("condition") << "[>100]0;0" << int(K::Odd) << 0.0 << QString();
        QTest::newRow("Chinese numerals") << "[DBNum1]0" << int(K::Odd) << 0.0 << QString();
        QTest::newRow("scaled by thousands") << "0," << int(K::Odd) << 0.0 << QString();
    }
    void numberFormat()
    {
        QFETCH(QString, code);
        QFETCH(int, kind);
        QFETCH(double, number);
        QFETCH(QString, shown);
        const tolvane::io::NumberFormat format = tolvane::io::classifyNumberFormat(code);
        QCOMPARE(int(format.kind), kind);
        if (!shown.isEmpty())
            QCOMPARE(tolvane::io::formatNumber(number, format.code).value_or(QStringLiteral("(none)")), shown);
    }

    void year_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("serial");
        QTest::addColumn<QString>("shown");
        QTest::newRow("yyyy") << "yyyy" << 46023.0 << "2026"; // 2026-01-01
        QTest::newRow("yy") << "yy" << 46023.0 << "26";
        QTest::newRow("with text") << "yyyy\"年\"" << 46174.0 << "2026年";
        QTest::newRow("a time names no year") << "yyyy" << 0.5 << QString();
    }
    void year()
    {
        QFETCH(QString, code);
        QFETCH(double, serial);
        QFETCH(QString, shown);
        QCOMPARE(tolvane::io::formatYear(serial, false, code).value_or(QString()), shown);
    }

    void lostDigits_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("lost");
        QTest::newRow("15 digits") << "123456789012345" << false;
        QTest::newRow("16 digits") << "1234567890123456" << true;
        QTest::newRow("18 digits") << "110105199003071239" << true;
        QTest::newRow("as E+17") << "1.10105199003071E+17" << true;
        QTest::newRow("small with E") << "1.5E+3" << false;
        QTest::newRow("decimals") << "3.5" << false;
        QTest::newRow("17 significant decimals") << "0.30000000000000004" << true;
        QTest::newRow("negative") << "-13800138000" << false;
    }
    void lostDigits()
    {
        QFETCH(QString, value);
        QFETCH(bool, lost);
        QCOMPARE(tolvane::io::hasLostDigits(value), lost);
    }

    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("carriage return") << "外国语_x000D_\n学院" << "外国语\r\n学院";
        QTest::newRow("escaped underscore") << "_x005F_x000D_" << "_x000D_";
        QTest::newRow("not hex") << "_xZZZZ_" << "_xZZZZ_";
        QTest::newRow("short") << "_x00D_" << "_x00D_";
        QTest::newRow("none") << "王伟" << "王伟";
    }
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(tolvane::io::decodeXmlEscapes(text), decoded);
    }

    void cellRange_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("name"); // empty: names no range
        QTest::newRow("range") << "E4:E5" << "E4:E5";
        QTest::newRow("reversed") << "J13:A1" << "A1:J13";
        QTest::newRow("one cell") << "B2" << "B2";
        QTest::newRow("no row") << "A:B" << QString();
        QTest::newRow("past the last row") << "A1:A1048577" << QString();
    }
    void cellRange()
    {
        QFETCH(QString, reference);
        QFETCH(QString, name);
        const std::optional<tolvane::io::MergedRange> range = tolvane::io::parseCellRange(reference);
        QCOMPARE(range ? range->name() : QString(), name);
    }
};

QTEST_APPLESS_MAIN(TestXlsxCells)
#include "test_xlsxcells.moc"
