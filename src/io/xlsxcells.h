#pragma once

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

} // namespace tolvane::io
