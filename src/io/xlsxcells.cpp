/*
 * Names columns by letters, tells date formats from number formats, and turns a date's serial
 * number into text. A format is judged by its id or by its code, and a serial passes through whole
 * seconds before it is split into day and time.
 */
#include "xlsxcells.h"

#include <QDate>

#include <cmath>

namespace tolvane::io {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

bool isDateLetter(QChar c)
{
    switch (c.toLower().unicode()) {
    case u'y':
    case u'm':
    case u'd':
    case u'h':
    case u's':
        return true;
    default:
        return false;
    }
}

} // namespace

QString xlsxColumnName(int column)
{
    QString name;
    // There is no zero digit, hence the c - 1: column 27 starts at 28, gives B, goes on with 1 and
    // gives A, so "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

bool isBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isDateFormatCode(QStringView code)
{
    // A date letter counts only outside literals: 0.00" days" is a number format. An unclosed
    // quote or bracket ends the search with false.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0)
                return false;
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is shown, or is a width or a fill
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            const QStringView inside = code.sliced(i + 1, close - i - 1);
            // Elapsed time such as [h] is a time format, while a colour such as [Red] is skipped.
            const bool elapsed = !inside.isEmpty() && std::all_of(inside.begin(), inside.end(), [](QChar x) {
                const char16_t l = x.toLower().unicode();
                return l == u'h' || l == u'm' || l == u's';
            });
            if (elapsed)
                return true;
            i = close;
        } else if (isDateLetter(c)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> xlsxDateText(double serial, bool date1904)
{
    // The upper bound also keeps the product below within qint64.
    if (!std::isfinite(serial) || serial < 0 || serial > 3e6)
        return std::nullopt;
    // Spreadsheets show a time to the second: a value is taken to its nearest second.
    const qint64 total = std::llround(serial * kSecondsPerDay);
    // Splitting after rounding lets a value carry over: 1.999999 becomes day 2 at midnight, not
    // 23:59:60.
    const qint64 days = total / kSecondsPerDay;
    const qint64 seconds = total % kSecondsPerDay;
    QString time = QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QLatin1Char('0')).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
    if (seconds % 60 != 0)
        time += QStringLiteral(":%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // A serial under one day is a time alone: 0.75 gives "18:00".
    if (days == 0)
        return time;
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // Day 60 is 1900-02-29, which never existed. Day 59 gives 1900-02-28 and day 61 gives
        // 1900-03-01.
        if (days == 60)
            return std::nullopt;
        // Before the day that never was, days count from 1899-12-31; after it, one more back.
        date = days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    }
    if (date > QDate(9999, 12, 31))
        return std::nullopt;
    const QString day = date.toString(u"yyyy-MM-dd");
    return seconds == 0 ? day : day + u' ' + time;
}

} // namespace tolvane::io
