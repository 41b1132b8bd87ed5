#include "xlsxcells.h"

#include <QDate>
#include <QList>

#include <algorithm>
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

/// @brief One piece of a number format's section.
struct FormatToken
{
    enum Type { Literal, Zero, Hash, Question, Point, Comma, Percent, General, Year };
    Type type = Literal;
    QString text; ///< a literal's text; a Year's letters
};

bool isColourName(QStringView inside)
{
    static const char *const names[] = {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
    const QString lower = inside.toString().toLower();
    if (lower.startsWith(u"color"))
        return true;
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return lower == QLatin1StringView(n); });
}

/// The sections of a format code: split at ";" outside quotes, escapes and brackets.
QList<QStringView> formatSections(QStringView code)
{
    QList<QStringView> sections;
    qsizetype start = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? code.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            i = close < 0 ? code.size() : close;
        } else if (c == u';') {
            sections << code.sliced(start, i - start);
            start = i + 1;
        }
    }
    sections << code.sliced(qMin(start, code.size()));
    return sections;
}

/// The tokens of one section; empty when it holds what only an Odd format holds. A year's
/// letters are tokens of their own when @p years, and make the section Odd otherwise; so do the
/// other date letters always.
std::optional<QList<FormatToken>> formatTokens(QStringView section, bool years)
{
    QList<FormatToken> tokens;
    const auto literal = [&tokens](const QString &text) {
        if (!tokens.isEmpty() && tokens.last().type == FormatToken::Literal)
            tokens.last().text += text;
        else
            tokens.push_back({FormatToken::Literal, text});
    };
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        switch (c.unicode()) {
        case u'"': {
            const qsizetype close = section.indexOf(u'"', i + 1);
            if (close < 0)
                return std::nullopt;
            literal(section.sliced(i + 1, close - i - 1).toString());
            i = close;
            break;
        }
        case u'\\':
            if (i + 1 < section.size())
                literal(QString(section[++i]));
            break;
        case u'_':
            ++i;
            literal(QStringLiteral(" ")); // room as wide as the next character
            break;
        case u'*':
            ++i; // a fill to the cell's width: nothing of the value
            break;
        case u'[': {
            const qsizetype close = section.indexOf(u']', i + 1);
            if (close < 0)
                return std::nullopt;
            const QStringView inside = section.sliced(i + 1, close - i - 1);
            if (inside.startsWith(u'$')) {
                const qsizetype dash = inside.indexOf(u'-');
                literal(inside.sliced(1, (dash < 0 ? inside.size() : dash) - 1).toString());
            } else if (!isColourName(inside)) {
                return std::nullopt; // a condition, a numeral system, elapsed time
            }
            i = close;
            break;
        }
        case u'0':
            tokens.push_back({FormatToken::Zero, {}});
            break;
        case u'#':
            tokens.push_back({FormatToken::Hash, {}});
            break;
        case u'?':
            tokens.push_back({FormatToken::Question, {}});
            break;
        case u'.':
            tokens.push_back({FormatToken::Point, {}});
            break;
        case u',':
            tokens.push_back({FormatToken::Comma, {}});
            break;
        case u'%':
            tokens.push_back({FormatToken::Percent, {}});
            break;
        case u'@':
        case u'/':
            return std::nullopt;
        default:
            if (section.sliced(i).startsWith(u"general", Qt::CaseInsensitive)) {
                tokens.push_back({FormatToken::General, {}});
                i += 6;
            } else if (years && (c == u'y' || c == u'Y')) {
                qsizetype end = i;
                while (end < section.size() && section[end].toLower() == u'y')
                    ++end;
                tokens.push_back({FormatToken::Year, section.sliced(i, end - i).toString()});
                i = end - 1;
            } else if (c == u'E' || c == u'e' || isDateLetter(c)) {
                return std::nullopt;
            } else {
                literal(QString(c));
            }
        }
    }
    return tokens;
}

bool isPlaceholder(FormatToken::Type type)
{
    return type == FormatToken::Zero || type == FormatToken::Hash || type == FormatToken::Question;
}

/// An integral value below 10^15 in plain digits, any other as the shortest text that reads back.
QString generalText(double number)
{
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 15);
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

NumberFormat classifyNumberFormat(QStringView code)
{
    const QString trimmed = code.trimmed().toString();
    if (trimmed.isEmpty() || trimmed.compare(u"General", Qt::CaseInsensitive) == 0 || trimmed == u"0" || trimmed == u"@")
        return {NumberFormat::Kind::General, {}};
    if (isDateFormatCode(code)) {
        // A date shown by its year alone: no other date letter, nothing but literals beside it.
        const QList<QStringView> sections = formatSections(code);
        const std::optional<QList<FormatToken>> tokens = formatTokens(sections.first(), true);
        const bool yearOnly = sections.size() == 1 && tokens
            && std::any_of(tokens->begin(), tokens->end(), [](const FormatToken &t) { return t.type == FormatToken::Year; })
            && std::all_of(tokens->begin(), tokens->end(), [](const FormatToken &t) {
                   return t.type == FormatToken::Year || t.type == FormatToken::Literal;
               });
        return yearOnly ? NumberFormat{NumberFormat::Kind::Year, code.toString()} : NumberFormat{NumberFormat::Kind::Date, {}};
    }
    const QList<QStringView> sections = formatSections(code);
    for (const QStringView section : sections) {
        if (!formatTokens(section, false))
            return {NumberFormat::Kind::Odd, {}};
    }
    // A thousands comma after the last placeholder divides by a thousand: not written out here.
    const QList<FormatToken> first = *formatTokens(sections.first(), false);
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i].type != FormatToken::Comma)
            continue;
        const bool placeholderAfter = std::any_of(first.begin() + i + 1, first.end(), [](const FormatToken &t) {
            return isPlaceholder(t.type);
        });
        if (!placeholderAfter)
            return {NumberFormat::Kind::Odd, {}};
    }
    const bool zeros = sections.size() == 1 && first.size() >= 2
        && std::all_of(first.begin(), first.end(), [](const FormatToken &t) { return t.type == FormatToken::Zero; });
    return {zeros ? NumberFormat::Kind::Padded : NumberFormat::Kind::Pattern, code.toString()};
}

NumberFormat builtInNumberFormat(int id)
{
    switch (id) {
    case 0:
    case 1:
    case 49:
        return {NumberFormat::Kind::General, {}};
    case 2:
        return classifyNumberFormat(u"0.00");
    case 3:
        return classifyNumberFormat(u"#,##0");
    case 4:
        return classifyNumberFormat(u"#,##0.00");
    case 9:
        return classifyNumberFormat(u"0%");
    case 10:
        return classifyNumberFormat(u"0.00%");
    case 37:
    case 38:
        return classifyNumberFormat(u"#,##0 ;(#,##0)");
    case 39:
    case 40:
        return classifyNumberFormat(u"#,##0.00;(#,##0.00)");
    default:
        return isBuiltInDateFormat(id) ? NumberFormat{NumberFormat::Kind::Date, {}} : NumberFormat{NumberFormat::Kind::Odd, {}};
    }
}

std::optional<QString> formatNumber(double number, QStringView code)
{
    if (!std::isfinite(number))
        return std::nullopt;
    const QList<QStringView> sections = formatSections(code);
    QStringView section = sections.first();
    QString sign;
    if (number < 0 && sections.size() >= 2) {
        section = sections[1];
        number = -number;
    } else if (number == 0 && sections.size() >= 3) {
        section = sections[2];
    } else if (number < 0) {
        sign = QStringLiteral("-");
        number = -number;
    }
    const std::optional<QList<FormatToken>> parsed = formatTokens(section, false);
    if (!parsed)
        return std::nullopt;
    const QList<FormatToken> &tokens = *parsed;

    qsizetype point = -1;
    bool grouping = false;
    QList<qsizetype> integerPlaces;
    QList<qsizetype> decimalPlaces;
    int zeros = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const FormatToken::Type type = tokens[i].type;
        if (type == FormatToken::Point && point < 0) {
            point = i;
        } else if (type == FormatToken::Percent) {
            number *= 100;
        } else if (type == FormatToken::Comma && point < 0 && !integerPlaces.isEmpty()) {
            grouping = true;
        } else if (isPlaceholder(type)) {
            if (point < 0) {
                integerPlaces << i;
                zeros += type == FormatToken::Zero;
            } else {
                decimalPlaces << i;
            }
        }
    }
    const QString rounded = QString::number(number, 'f', int(decimalPlaces.size()));
    const qsizetype dot = rounded.indexOf(u'.');
    QString integer = dot < 0 ? rounded : rounded.first(dot);
    QString fraction = dot < 0 ? QString() : rounded.sliced(dot + 1);
    if (integer == u"0" && zeros == 0)
        integer.clear();
    if (integer.size() < zeros)
        integer = QString(zeros - integer.size(), u'0') + integer;
    if (grouping) {
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, u',');
    }
    // Decimal places past the zeros drop their trailing zeros ("#") or show a blank ("?").
    for (qsizetype j = decimalPlaces.size() - 1; j >= 0 && fraction[j] == u'0'; --j) {
        const FormatToken::Type type = tokens[decimalPlaces[j]].type;
        if (type == FormatToken::Zero)
            break;
        fraction[j] = type == FormatToken::Question ? u' ' : QChar();
    }

    // The integer digits fill the placeholders from the right; the first takes all that remain.
    QList<QString> placed(tokens.size());
    qsizetype remaining = integer.size();
    for (qsizetype k = integerPlaces.size() - 1; k >= 0; --k) {
        const FormatToken::Type type = tokens[integerPlaces[k]].type;
        if (grouping) {
            placed[integerPlaces[k]] = k == 0 ? integer : QString();
            continue;
        }
        if (k == 0) {
            placed[integerPlaces[k]] = integer.first(remaining);
            if (remaining == 0 && type == FormatToken::Question)
                placed[integerPlaces[k]] = QStringLiteral(" ");
        } else if (remaining > 0) {
            placed[integerPlaces[k]] = integer[--remaining];
        } else if (type == FormatToken::Question) {
            placed[integerPlaces[k]] = QStringLiteral(" ");
        }
    }
    QString shown = sign;
    qsizetype decimal = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const FormatToken &token = tokens[i];
        switch (token.type) {
        case FormatToken::Literal:
            shown += token.text;
            break;
        case FormatToken::General:
            shown += generalText(number);
            break;
        case FormatToken::Percent:
            shown += u'%';
            break;
        case FormatToken::Point:
            if (i == point)
                shown += u'.';
            else
                shown += u'.';
            break;
        case FormatToken::Comma:
            if (point >= 0 && i > point)
                shown += u',';
            break;
        case FormatToken::Year:
            return std::nullopt;
        default:
            if (point >= 0 && i > point) {
                const QChar digit = fraction[decimal++];
                if (!digit.isNull())
                    shown += digit;
            } else {
                shown += placed[i];
            }
        }
    }
    // A point with nothing after it shows, as in a spreadsheet ("0." shows "3.").
    return shown;
}

std::optional<QString> formatYear(double serial, bool date1904, QStringView code)
{
    const std::optional<QString> date = xlsxDateText(serial, date1904);
    if (!date || date->size() < 10)
        return std::nullopt; // a time of day alone names no year
    const std::optional<QList<FormatToken>> tokens = formatTokens(formatSections(code).first(), true);
    if (!tokens)
        return std::nullopt;
    QString shown;
    for (const FormatToken &token : *tokens)
        shown += token.type == FormatToken::Year ? (token.text.size() <= 2 ? date->sliced(2, 2) : date->first(4)) : token.text;
    return shown;
}

bool hasLostDigits(QStringView value)
{
    QStringView mantissa = value.trimmed();
    if (mantissa.startsWith(u'-') || mantissa.startsWith(u'+'))
        mantissa = mantissa.sliced(1);
    int exponent = 0;
    if (const qsizetype e = mantissa.indexOf(u'e', 0, Qt::CaseInsensitive); e >= 0) {
        exponent = mantissa.sliced(e + 1).toInt();
        mantissa = mantissa.first(e);
    }
    const qsizetype dot = mantissa.indexOf(u'.');
    const qsizetype integerDigits = (dot < 0 ? mantissa.size() : dot) + exponent;
    QString digits = mantissa.toString();
    digits.remove(u'.');
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    qsizetype last = digits.size();
    while (last > first && digits[last - 1] == u'0')
        --last;
    const qsizetype leadingZeros = first;
    // Sixteen integer digits or more are past what a spreadsheet keeps, even when the last are zeros.
    return last - first > 15 || (last > first && integerDigits - leadingZeros > 15);
}

QString decodeXmlEscapes(const QString &text)
{
    if (!text.contains(u"_x"))
        return text;
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).sliced(i + 2, 4).toUInt(&ok, 16);
            const bool hex = std::all_of(text.begin() + i + 2, text.begin() + i + 6, [](QChar c) { return isxdigit(c.unicode()) != 0 && c.unicode() < 0x80; });
            if (ok && hex) {
                decoded += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::optional<MergedRange> parseCellRange(QStringView reference)
{
    const auto cell = [](QStringView text, qint64 &row, int &column) {
        qsizetype i = 0;
        column = 0;
        while (i < text.size() && text[i].unicode() < 0x80 && text[i].isLetter()) {
            column = column * 26 + (text[i].toUpper().unicode() - u'A' + 1);
            if (column > 16384)
                return false;
            ++i;
        }
        bool ok = false;
        row = text.sliced(i).toLongLong(&ok);
        --column;
        return i > 0 && ok && row >= 1 && row <= 1048576 && i < text.size() && text[i].isDigit();
    };
    const qsizetype colon = reference.indexOf(u':');
    MergedRange range;
    const QStringView first = colon < 0 ? reference : reference.first(colon);
    const QStringView last = colon < 0 ? reference : reference.sliced(colon + 1);
    if (!cell(first, range.firstRow, range.firstColumn) || !cell(last, range.lastRow, range.lastColumn))
        return std::nullopt;
    if (range.lastRow < range.firstRow)
        std::swap(range.lastRow, range.firstRow);
    if (range.lastColumn < range.firstColumn)
        std::swap(range.lastColumn, range.firstColumn);
    return range;
}

} // namespace tolvane::io
