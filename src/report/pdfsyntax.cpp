#include "pdfsyntax.h"

#include "core/error.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace tolvane::report {

QByteArray pdfNumber(double value)
{
    if (!std::isfinite(value))
        throw Error(QStringLiteral("A PDF number cannot be %1").arg(value));
    QByteArray text = QByteArray::number(value, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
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

QByteArray utf16Hex(const QString &text)
{
    QByteArray hex;
    hex.reserve(text.size() * 4);
    for (const QChar c : text)
        hex += hex16(c.unicode());
    return hex;
}

QByteArray pdfTextString(const QString &text)
{
    return "<FEFF" + utf16Hex(text) + '>';
}

QByteArray hex16(quint32 value)
{
    return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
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
