#pragma once

#include <QString>
#include <QStringView>

namespace tolvane::core {

/// Width of @p text in bytes of the GB18030 encoding: ASCII 1, a GBK character 2, anything else 4.
/// A lone surrogate counts as the U+FFFD it is stored as (4 bytes).
int gbByteLength(QStringView text);

/// The longest prefix of @p text whose GB18030 width is at most @p width bytes; it ends on a
/// grapheme boundary, so an accented letter, an emoji sequence or a flag stays whole.
QString cutToWidth(const QString &text, int width);

} // namespace tolvane::core
