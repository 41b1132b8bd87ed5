#include "photostorage.h"

#include "bmp.h"
#include "db/dataset.h"
#include "core/error.h"

#include <QFile>

namespace tolvane::photo {

void storeCapture(const QImage &pixels, db::Dataset &dataset, const QString &fileName)
{
    const QByteArray bytes = writeBmp(pixels, displayBitsPerPixel());
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Cannot create file %1").arg(fileName));
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw Error(QStringLiteral("Stream write error"));
    }

    // The file is the capture's copy on disk; the record takes the same bytes directly.
    dataset.edit();
    dataset.setPhoto(bytes);
    dataset.post();
}

void loadRecordPhotoFromFile(db::Dataset &dataset, const QString &path)
{
    dataset.edit();
    dataset.loadPhotoFromFile(path);
}

} // namespace tolvane::photo
