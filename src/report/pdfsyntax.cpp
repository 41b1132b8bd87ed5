#include "pdfsyntax.h"

#include "core/error.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tolvane::report {

namespace {

/// @p thousandths / 1000 written with no more decimals than it needs, and 0 without a sign.
QByteArray fixedThousandths(long long thousandths)
{
    std::array<char, 32> text;
    char *end = text.data() + text.size();
    char *at = end;
    unsigned long long magnitude = thousandths < 0 ? 0ull - static_cast<unsigned long long>(thousandths)
                                                   : static_cast<unsigned long long>(thousandths);
    unsigned fraction = unsigned(magnitude % 1000);
    magnitude /= 1000;
    if (fraction != 0) {
        int digits = 3;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        for (int i = 0; i < digits; ++i, fraction /= 10)
            *--at = char('0' + fraction % 10);
        *--at = '.';
    }
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (thousandths < 0)
        *--at = '-';
    return QByteArray(at, end - at);
}

} // namespace

QByteArray pdfNumber(double value)
{
    if (!std::isfinite(value))
        throw Error(QStringLiteral("A PDF number cannot be %1").arg(value));
    // Three decimals, correctly rounded from the binary value, and a tie (a value of odd
    // sixteenths, the only ones that end in 5 at the fourth decimal) away from zero. A number is
    // written for every coordinate of every page, so it is formatted without a detour through
    // the locale's machinery.
    if (std::abs(value) < 1e9) {
        // Thousandths by one product: its error (below 2e-4 here) cannot move a value that lies
        // clear of a half to the other side, so the nearest whole number is the exact rounding.
        const double scaled = value * 1000;
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::abs(fraction - 0.5) > 1e-3)
            return fixedThousandths(static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0));
    }
    double rounded = value;
    const double sixteenths = value * 16;
    if (std::floor(sixteenths) == sixteenths && std::fmod(sixteenths, 2.0) != 0)
        rounded = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
    std::array<char, 352> text; // the longest double written with three decimals
    const auto [end, failed] = std::to_chars(text.data(), text.data() + text.size(), rounded, std::chars_format::fixed, 3);
    if (failed != std::errc())
        throw Error(QStringLiteral("A PDF number cannot be %1").arg(value));
    const char *last = end;
    while (last[-1] == '0')
        --last;
    if (last[-1] == '.')
        --last;
    const qsizetype length = last - text.data();
    if (length == 2 && text[0] == '-' && text[1] == '0')
        return QByteArray("0", 1);
    return QByteArray(text.data(), length);
}

QByteArray pdfName(const QByteArray &name)
{
    static constexpr char kDelimiters[] = "()<>[]{}/%#";
    QByteArray out = "/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < '!' || byte > '~' || std::strchr(kDelimiters, c) != nullptr)
            out += '#' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

namespace {

/// Appends @p value as four upper-case hexadecimal digits.
void appendHex16(QByteArray &out, quint32 value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char digits[4] = {kDigits[(value >> 12) & 0xf], kDigits[(value >> 8) & 0xf], kDigits[(value >> 4) & 0xf],
                            kDigits[value & 0xf]};
    out.append(digits, 4);
}

} // namespace

QByteArray utf16Hex(const QString &text)
{
    QByteArray hex;
    hex.reserve(text.size() * 4);
    for (const QChar c : text)
        appendHex16(hex, c.unicode());
    return hex;
}

QByteArray pdfTextString(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 4 + 6);
    out += "<FEFF";
    for (const QChar c : text)
        appendHex16(out, c.unicode());
    out += '>';
    return out;
}

QByteArray hex16(quint32 value)
{
    if (value > 0xffff)
        return QByteArray::number(value, 16).toUpper();
    QByteArray out;
    appendHex16(out, value);
    return out;
}

QByteArray deflated(const QByteArray &data, int level)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), level)
        != Z_OK)
        throw Error(QStringLiteral("Could not compress the PDF's data"));
    out.truncate(qsizetype(size));
    return out;
}

} // namespace tolvane::report
