#include "systemerror.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tolvane::core {

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

int writeAll(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        at += written;
        left -= written;
    }
    return 0;
}

QString writeFailureReason(const QIODevice &file, int code)
{
    // QIODevice's text when no reason was recorded.
    static const QString unknown = QFile().errorString();
    const QString own = file.errorString();
    if ((own.isEmpty() || own == unknown) && code != 0)
        return systemReason(code);
    return own;
}

} // namespace tolvane::core
