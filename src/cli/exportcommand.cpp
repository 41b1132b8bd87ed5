#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "io/sheet.h"
#include "progress.h"
#include "tableshape.h"
#include "terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>

namespace tolvane::cli {

namespace {

/// Writes one photo exactly as stored, into a new file: rewriting an old one in place makes
/// some file systems flush it to disk at once, which made a repeated export ten times slower.
void writePhoto(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

int exportRecords(const ExportRequest &request)
{
    const bool withPhotos = !request.photoDir.isEmpty();
    io::sheetFormat(request.file); // refuses a wrong extension before anything else happens
    db::Connection connection;
    openConnection(connection, request.server);
    const QSqlDatabase db = connection.database();
    const bool keyed = hasKeyColumn(db);

    // The key only names the photo files; it is not exported.
    QList<int> fields;
    QStringList columns;
    if (keyed)
        columns << QLatin1StringView(core::kKeyColumn);
    QVariantList heading;
    for (int f = 0; f < core::kFieldCount; ++f) {
        if (core::enrolFields()[f].kind == core::FieldKind::Blob && !withPhotos)
            continue;
        fields << f;
        columns << QLatin1StringView(core::enrolFields()[f].name);
        heading << core::fieldHeading(f);
    }

    const db::SearchStatement statement = db::buildSearch(request.filter.texts, request.filter.kind,
                                                          columns.join(QStringLiteral(", ")));
    const qint64 total = countRows(db, statement);
    QSqlQuery query(db);
    runStreaming(query, statement);

    const QDir base = QFileInfo(request.file).absoluteDir();
    const QDir photoDir(QDir(request.photoDir).absolutePath());
    if (withPhotos && !QDir().mkpath(photoDir.path()))
        throw Error(QStringLiteral("Cannot create the folder %1").arg(request.photoDir));

    auto writer = io::createSheetWriter(request.file);
    writer->writeRow(heading);
    Progress progress(QStringLiteral("export"), total);
    const int offset = keyed ? 1 : 0;
    qint64 done = 0;
    QVariantList cells;
    while (query.next()) {
        stopIfInterrupted();
        ++done;
        cells.clear();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QVariant value = query.value(int(i) + offset);
            switch (core::enrolFields()[fields[i]].kind) {
            case core::FieldKind::Text:
                cells << (value.isNull() ? QVariant() : QVariant(value.toString()));
                break;
            case core::FieldKind::Integer:
                cells << (value.isNull() ? QVariant() : QVariant(value.toLongLong()));
                break;
            case core::FieldKind::Blob: {
                if (value.isNull()) {
                    cells << QVariant();
                    break;
                }
                const QString name = (keyed ? query.value(0).toString() : QString::number(done)) + QStringLiteral(".bmp");
                const QString path = photoDir.filePath(name);
                writePhoto(path, value.toByteArray());
                cells << base.relativeFilePath(path);
                break;
            }
            }
        }
        writer->writeRow(cells);
        progress.update(done);
    }
    if (query.lastError().isValid())
        throw Error(errorText(query));
    writer->finish();
    progress.finish();
    printLine(Stream::Output, QStringLiteral("Exported %1 records to %2").arg(done).arg(request.file));
    return 0;
}

} // namespace tolvane::cli
