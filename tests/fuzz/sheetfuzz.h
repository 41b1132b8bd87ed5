#pragma once

#include "core/error.h"
#include "io/csv.h"
#include "io/sheet.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>

#include <cstdlib>

namespace tolvane::fuzz {

/// A file of this process's own in the temporary folder, named with @p suffix.
inline QString scratchFile(const char *suffix)
{
    return QDir::temp().filePath(QStringLiteral("tolvane-fuzz-%1.%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(suffix)));
}

/// Reads every row of @p path as the import does; a refusal is the reader's own error, and any
/// row it delivers keeps the bounds. A row count, cell or kind list out of bounds aborts.
inline void readSheet(const QString &path, const io::ReadOptions &options)
{
    try {
        auto reader = io::openSheetReader(path, options);
        io::SheetRow row;
        qint64 rows = 0;
        while (reader->next(row)) {
            if (++rows > options.maxRows + 1)
                std::abort();
            if (!row.kinds.isEmpty() && row.kinds.size() != row.cells.size())
                std::abort();
            for (const QString &cell : row.cells) {
                if (io::utf8Size(cell) > io::kMaxCellBytes)
                    std::abort();
            }
        }
    } catch (const Error &) {
    }
}

} // namespace tolvane::fuzz
