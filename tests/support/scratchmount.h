#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

namespace tolvane::test {

/// @brief A small tmpfs mounted over a folder for one test, read-only or of a few kilobytes, so
/// that a read-only folder binds even root (as the tests run in CI) and a full disk is real.
/// Mounting needs root; isMounted() is false elsewhere, and the test then skips or uses modes.
class ScratchMount
{
public:
    /// Makes @p path and mounts a tmpfs of @p kib kilobytes over it, read-only when @p readOnly.
    ScratchMount(const QString &path, int kib, bool readOnly = false)
        : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::geteuid() != 0)
            return;
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", readOnly ? MS_RDONLY : 0, options.constData()) == 0;
    }
    ~ScratchMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

    bool isMounted() const { return m_mounted; }
    /// Makes the mount read-only from now on (for a folder that holds a file first).
    bool makeReadOnly()
    {
        return m_mounted && ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

/// Fills the file system of folder @p dir to the last byte with a file named "filler".
inline void fillDisk(const QString &dir)
{
    QFile filler(dir + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) > 0) {
    }
    while (filler.write(block.left(1)) > 0) {
    }
}

} // namespace tolvane::test
