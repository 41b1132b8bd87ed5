#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane::report {

/// @p value as a PDF number, three decimals at most, trailing zeros dropped. Throws Error for
/// an infinite or undefined value, which no reader could take.
QByteArray pdfNumber(double value);

/// @p name as a PDF name object, "/" included: its UTF-8 bytes, with every byte outside the
/// printable ASCII range, every delimiter and "#" written as "#xx".
QByteArray pdfName(const QByteArray &name);

/// The UTF-16 code units of @p text in hexadecimal, four digits each, capitals.
QByteArray utf16Hex(const QString &text);

/// A PDF text string: UTF-16 with its byte-order mark, in hexadecimal.
QByteArray pdfTextString(const QString &text);

/// @p value as a two-byte hexadecimal code, capitals.
QByteArray hex16(quint32 value);

/// @p data compressed by zlib at @p level; throws Error when zlib fails.
QByteArray deflated(const QByteArray &data, int level);

} // namespace tolvane::report
