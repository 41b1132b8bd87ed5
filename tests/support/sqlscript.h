#pragma once

#include <QString>
#include <QStringList>

namespace tolvane::test {

/// The statements of a schema script, split at each ";" outside a "$$" block.
QStringList scriptStatements(const QString &script);

} // namespace tolvane::test
