#pragma once

#include <QString>
#include <QStringView>

namespace tolvane::core {

/// @p text as it may be handed to a database: each lone surrogate becomes U+FFFD and each NUL
/// is removed. Drivers otherwise swallow the next character, store "?" or cut the statement short.
QString cleanText(const QString &text);

/// The longest part of a value a message echoes, in characters.
inline constexpr qsizetype echoLength = 40;

/// @p value as a message may show it to a terminal: cut to its first 40 characters (then "…"),
/// each control character (C0, DEL, C1; escape included) shown as `\xNN`, each invisible one
/// (formats such as the byte-order mark and zero-width space, spaces but the plain one, line and
/// paragraph separators) as `U+XXXX`, and each lone surrogate as U+FFFD, so that no cell can move
/// the cursor, recolour or clear the screen, or pass for another value.
QString echoValue(QStringView value);

} // namespace tolvane::core
