#pragma once

#include <QString>
#include <QStringView>

namespace tolvane::core {

/// Width of @p text in bytes of the GB18030 encoding: ASCII 1, a GBK character 2, anything else 4.
int gbByteLength(QStringView text);

/// The longest prefix of @p text whose GB18030 width is at most @p width bytes; never splits a character.
QString cutToWidth(const QString &text, int width);

} // namespace tolvane::core
