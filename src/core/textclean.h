#pragma once

#include <QString>

namespace tolvane::core {

/// @p text as it may be handed to a database: each lone surrogate becomes U+FFFD and each NUL
/// is removed. Drivers otherwise swallow the next character, store "?" or cut the statement short.
QString cleanText(const QString &text);

} // namespace tolvane::core
