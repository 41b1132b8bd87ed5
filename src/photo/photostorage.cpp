#include "photostorage.h"

#include "bmp.h"
#include "db/dataset.h"
#include "core/error.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QScopeGuard>

#include <cerrno>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::photo {

namespace {

/// Writes @p bytes over @p fileName by way of a private new file beside it (O_EXCL, 0600) that is
/// renamed into place: a planted link is never followed, another user's file never written into,
/// and a failed write leaves the old file as it was. Throws the capture's texts.
void replaceFile(const QString &fileName, const QByteArray &bytes)
{
    const QString created = QStringLiteral("Cannot create file %1").arg(fileName);
    const QByteArray target = QFile::encodeName(fileName);
    // A folder in the file's place cannot be replaced by it: as when the open itself fails.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        throw Error(created);
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray pending = target.left(slash + 1) + '.' + target.sliced(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(pending.data(), O_CLOEXEC); // O_CREAT | O_EXCL, mode 0600
    if (fd < 0)
        throw Error(created);
    auto removePending = qScopeGuard([&] { ::unlink(pending.constData()); });
    int failure = core::writeAll(fd, bytes);
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(pending.constData(), target.constData()) != 0)
        failure = errno;
    if (failure != 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(fileName, core::systemReason(failure)));
    removePending.dismiss();
}

} // namespace

void storeCapture(const QImage &pixels, db::Dataset &dataset, const QString &fileName)
{
    const QByteArray bytes = writeBmp(pixels, displayBitsPerPixel());
    replaceFile(fileName, bytes);

    // The file is the capture's copy on disk; the record takes the same bytes directly.
    dataset.edit();
    dataset.setPhoto(bytes);
    dataset.post();
}

QString enterWritableCaptureFolder()
{
    if (::access(".", W_OK | X_OK) == 0)
        return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvane");
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !QDir::setCurrent(folder))
        return {};
    return folder;
}

void loadRecordPhotoFromFile(db::Dataset &dataset, const QString &path)
{
    dataset.edit();
    dataset.loadPhotoFromFile(path);
}

} // namespace tolvane::photo
