#include "filenames.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tolvane::io {

namespace {

FileNameEncoder g_encoder = nullptr;

} // namespace

void setFileNameEncoder(FileNameEncoder encoder)
{
    g_encoder = encoder;
}

bool hasOwnFileNames()
{
    return g_encoder != nullptr;
}

QByteArray nativeFileName(const QString &name)
{
    return g_encoder ? g_encoder(name) : QFile::encodeName(name);
}

bool openForReading(QFile &file, const QString &name, QString *why)
{
#ifdef Q_OS_UNIX
    if (g_encoder) {
        const int fd = ::open(nativeFileName(name).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            const int error = fd < 0 ? errno : EISDIR;
            if (fd >= 0)
                ::close(fd);
            if (why)
                *why = QString::fromLocal8Bit(std::strerror(error));
            return false;
        }
        return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    }
#endif
    file.setFileName(name);
    if (QFileInfo(name).isDir()) {
        if (why)
            *why = QStringLiteral("it is a folder");
        return false;
    }
    const bool opened = file.open(QIODevice::ReadOnly);
    if (!opened && why)
        *why = file.errorString();
    return opened;
}

} // namespace tolvane::io
