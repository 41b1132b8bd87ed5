#pragma once

#include <QString>
#include <QTemporaryFile>

namespace tolvane::io {

/// @brief A new file written under a temporary name beside its target, which takes the target's
/// place only on commit; uncommitted, it is removed when the object goes.
class PendingFile
{
public:
    /// Creates the temporary file; throws when the target's folder cannot take it.
    explicit PendingFile(const QString &target);

    /// Where to write.
    QString path() const { return m_file.fileName(); }
    /// Puts the written file in the target's place, with the target's permissions (or those
    /// of any new file when there was none). Throws when that fails.
    void commit();

private:
    QString m_target;
    QTemporaryFile m_file;
};

} // namespace tolvane::io
