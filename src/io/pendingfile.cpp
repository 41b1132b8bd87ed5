#include "pendingfile.h"

#include "core/error.h"
#include "filenames.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace tolvane::io {

namespace {

/// The permissions a file gets when a program simply creates it.
QFileDevice::Permissions newFilePermissions()
{
    QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
#if defined(Q_OS_UNIX)
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (mask & S_IWGRP)
        all &= ~QFileDevice::WriteGroup;
    if (mask & S_IWOTH)
        all &= ~QFileDevice::WriteOther;
    if (mask & S_IRGRP)
        all &= ~QFileDevice::ReadGroup;
    if (mask & S_IROTH)
        all &= ~QFileDevice::ReadOther;
#endif
    return all;
}

} // namespace

PendingFile::PendingFile(const QString &target)
    : m_target(target)
    , m_file(QFileInfo(target).absoluteDir().filePath(QStringLiteral(".tolvane-XXXXXX.") + QFileInfo(target).suffix()))
{
    if (!m_file.open())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(target, m_file.errorString()));
    // Closed but not removed: the name stays reserved for whoever writes through path().
    m_file.close();
}

void PendingFile::commit()
{
    // A target named in another set than Qt's is looked at by its own bytes.
    const QFileInfo old(hasOwnFileNames() ? QString() : m_target);
    QFile::setPermissions(path(), !old.filePath().isEmpty() && old.exists() ? old.permissions() : newFilePermissions());
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(path()).constData(), nativeFileName(m_target).constData(), error);
    if (error)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_target, QString::fromStdString(error.message())));
    m_file.setAutoRemove(false);
}

} // namespace tolvane::io
