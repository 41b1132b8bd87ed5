#pragma once

#include "sheet.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tolvane::io {

/// The letters of 0-based column @p column, as a spreadsheet heads it ("A", "AB").
QString xlsxColumnName(int column);

/// Whether the built-in number format @p id shows a date or a time: 14–22 and 45–47, and the
/// East Asian date and time formats 27–36 and 50–58 that spreadsheets in Chinese write by id alone.
bool isBuiltInDateFormat(int id);

/// Whether the number format code @p code shows a date or a time: it has a date or time letter
/// (y, m, d, h, s) outside quoted text, escaped characters and brackets, or an elapsed-time
/// bracket such as "[h]".
bool isDateFormatCode(QStringView code);

/// The text of the date-time serial number @p serial: "yyyy-MM-dd HH:mm", with ":ss" when the
/// time has seconds, "yyyy-MM-dd" when it has no time, and "HH:mm" for a time of day alone (a
/// value below 1: the 1900 system has no day 0, and no office means 1904-01-01). Counted from
/// 1899-12-30 with the 1900 system's day 60 that never was (1900-02-29), or from 1904-01-01 when
/// @p date1904.
/// Empty for a value that names no day: negative, that 29 February, or after 9999-12-31.
std::optional<QString> xlsxDateText(double serial, bool date1904);

/// @brief How a cell style's number format shows a number.
struct NumberFormat
{
    enum class Kind {
        General,  ///< General, "0", "@" or no format: the number in full digits
        Date,     ///< a date or time: shown as xlsxDateText gives it
        Year,     ///< a date shown by its year alone ("yyyy", "yyyy年")
        Padded,   ///< zeros alone, two or more ("0000000000"): the number with its leading zeros
        Pattern,  ///< digit placeholders with literal text ("0\"级\"", "000-0000-0000", "#,##0.00")
        Odd,      ///< a format this program does not write out (scientific, fractions, conditions)
    };
    Kind kind = Kind::General;
    QString code; ///< the format code, for Year, Padded and Pattern
};

/// How the format code @p code shows a number.
NumberFormat classifyNumberFormat(QStringView code);
/// How the built-in number format @p id shows a number.
NumberFormat builtInNumberFormat(int id);

/// @p number as the Pattern or Padded format @p code shows it (its first section, or its second
/// for a negative number when it has one); empty when the code holds what only Odd formats hold.
std::optional<QString> formatNumber(double number, QStringView code);
/// The year of the date-time serial @p serial as the Year format @p code shows it; empty for a
/// value that names no day.
std::optional<QString> formatYear(double serial, bool date1904, QStringView code);

/// Whether @p value, a number as a workbook holds it ("1.23E+17", "110105199003071239"), has more
/// than 15 significant digits, more than a spreadsheet keeps.
bool hasLostDigits(QStringView value);

/// @p text with the escapes `_xHHHH_` of a workbook's strings decoded (`_x000D_` is a carriage
/// return, `_x005F_` an underscore that keeps the next escape literal).
QString decodeXmlEscapes(const QString &text);

/// The cell range @p reference ("E4:E5", or "E4" alone) as rows and 0-based columns; empty when
/// it names none.
std::optional<MergedRange> parseCellRange(QStringView reference);

} // namespace tolvane::io
