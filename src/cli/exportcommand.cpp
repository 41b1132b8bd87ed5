#include "commands.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/systemerror.h"
#include "db/connection.h"
#include "db/recordstore.h"
#include "db/tablereads.h"
#include "io/sheet.h"
#include "progress.h"
#include "terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace tolvane::cli {

namespace {

/// Writes one photo exactly as stored, into a new file (named @p shownPath in an error): rewriting an old one in place makes
/// some file systems flush it to disk at once, which made a repeated export ten times slower.
void writePhoto(const QString &path, const QByteArray &bytes, const QString &shownPath)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    int failure = fd < 0 ? errno : core::writeAll(fd, bytes);
    if (fd >= 0 && ::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(shownPath, core::systemReason(failure)));
}

/// The name of the lock file in a staging folder, which its export holds (flock) while it runs.
constexpr const char *kStagingLock = ".lock";
/// A staging folder without its lock is older than this before it counts as left behind: the
/// export that made it may be about to take the lock.
constexpr int kUnlockedStagingSeconds = 600;

/// Removes the staging folders that an export killed (or cut off by a power cut) left in @p dir:
/// only folders of the staging name pattern, owned by this user, whose lock can be taken at
/// once, so that a running export's folder is never touched. Returns how many went.
int removeStaleStaging(const QDir &dir)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.tolvane-[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QString folder = dir.filePath(name);
        struct stat status {};
        if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        const QByteArray lockPath = QFile::encodeName(folder + u'/' + QLatin1StringView(kStagingLock));
        const int lock = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) {
            if (errno != ENOENT || ::time(nullptr) - status.st_mtime < kUnlockedStagingSeconds)
                continue;
        } else if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue; // a running export's
        }
        // Held while the folder goes, so that no export could take it meanwhile.
        if (QDir(folder).removeRecursively())
            ++removed;
        if (lock >= 0)
            ::close(lock);
    }
    return removed;
}

/// @brief The folder the photos go to, filled only by a finished export: the photos are written
/// into a hidden folder inside it and moved in by commit(). Uncommitted, the hidden folder goes,
/// and so does the folder itself when it was made for the export, leaving it as it was.
class PhotoFolder
{
public:
    explicit PhotoFolder(const QString &path)
        : m_dir(QDir(path).absolutePath())
        , m_made(!QFileInfo::exists(m_dir.path()))
    {
        if (!QDir().mkpath(m_dir.path()))
            throw Error(QStringLiteral("Cannot create the folder %1").arg(path));
        if (const int stale = removeStaleStaging(m_dir); stale > 0)
            printLine(Stream::Error, stale == 1 ? QStringLiteral("tolvane export: removed 1 staging folder that an "
                                                                 "interrupted export left in %1").arg(path)
                                                : QStringLiteral("tolvane export: removed %1 staging folders that "
                                                                 "interrupted exports left in %2").arg(stale).arg(path));
        m_pending = std::make_unique<QTemporaryDir>(m_dir.filePath(QStringLiteral(".tolvane-XXXXXX")));
        if (!m_pending->isValid())
            throw Error(QStringLiteral("Cannot write into the folder %1: %2").arg(path, m_pending->errorString()));
        // Held for the export's life: a later export sees the folder is in use.
        const QByteArray lockPath = QFile::encodeName(m_pending->filePath(QLatin1StringView(kStagingLock)));
        m_lock = ::open(lockPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            if (m_lock >= 0)
                ::close(m_lock);
            throw Error(QStringLiteral("Cannot write into the folder %1: %2").arg(path, core::systemReason(why)));
        }
    }
    ~PhotoFolder()
    {
        m_pending.reset();
        if (m_lock >= 0)
            ::close(m_lock);
        if (!m_committed && m_made)
            m_dir.rmdir(m_dir.path());
    }
    PhotoFolder(const PhotoFolder &) = delete;
    PhotoFolder &operator=(const PhotoFolder &) = delete;

    /// Where photo @p name ends up once committed.
    QString finalPath(const QString &name) const { return m_dir.filePath(name); }
    /// Writes photo @p name into the hidden folder.
    void write(const QString &name, const QByteArray &bytes)
    {
        writePhoto(m_pending->filePath(name), bytes, finalPath(name));
        m_names << name;
    }
    /// Moves every photo written into the folder, each replacing a file of its name.
    void commit()
    {
        for (const QString &name : std::as_const(m_names)) {
            std::error_code error;
            std::filesystem::rename(QFile::encodeName(m_pending->filePath(name)).constData(),
                                    QFile::encodeName(finalPath(name)).constData(), error);
            if (error)
                throw Error(QStringLiteral("Cannot write %1: %2").arg(finalPath(name), QString::fromLocal8Bit(error.message())));
        }
        m_committed = true;
    }

private:
    QDir m_dir;
    bool m_made;
    bool m_committed = false;
    std::unique_ptr<QTemporaryDir> m_pending;
    int m_lock = -1; // the staging folder's lock file, locked
    QStringList m_names;
};

/// The columns of @p fields whose text a spreadsheet must keep as text: numbers with leading
/// zeros or more digits than a spreadsheet's number holds.
QList<qsizetype> textColumns(const QList<int> &fields)
{
    QList<qsizetype> columns;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QLatin1StringView name(core::enrolFields()[fields[i]].name);
        if (name == u"IDCard" || name == u"ExamNumber" || name == u"Phone")
            columns << i;
    }
    return columns;
}

/// Writes the export from the open @p connection.
int writeExport(const ExportRequest &request, db::Connection &connection)
{
    const bool withPhotos = !request.photoDir.isEmpty();
    db::RecordStore &store = connection.store();
    const bool keyed = db::hasKeyColumn(store);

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

    const db::SearchStatement statement = filterSearch(request.filter, columns.join(QStringLiteral(", ")));
    const qint64 total = db::countRows(store, statement);
    // Photos come as their bytes where the driver allows, not as Qt's hex text.
    const std::unique_ptr<db::RowSource> query = store.openRows({statement.sql, statement.params});

    const QDir base = QFileInfo(request.file).absoluteDir();
    std::unique_ptr<PhotoFolder> photos;
    if (withPhotos)
        photos = std::make_unique<PhotoFolder>(request.photoDir);

    auto writer = io::createSheetWriter(request.file);
    writer->setTextColumns(textColumns(fields));
    writer->writeRow(heading);
    Progress progress(QStringLiteral("export"), total);
    const int offset = keyed ? 1 : 0;
    qint64 done = 0;
    QVariantList cells;
    while (query->next()) {
        stopIfInterrupted();
        ++done;
        cells.clear();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QVariant value = query->value(int(i) + offset);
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
                const QString name = (keyed ? query->value(0).toString() : QString::number(done)) + QStringLiteral(".bmp");
                photos->write(name, value.toByteArray());
                cells << base.relativeFilePath(photos->finalPath(name));
                break;
            }
            }
        }
        writer->writeRow(cells);
        progress.update(done);
    }
    writer->finish();
    if (photos)
        photos->commit();
    progress.finish();
    printLine(Stream::Output, QStringLiteral("Exported %1 records to %2").arg(done).arg(request.file));
    return 0;
}

} // namespace

QString lostBeforeWritten(const QString &file)
{
    return QStringLiteral("the connection to the server was lost; %1 was not written").arg(file);
}

int exportRecords(const ExportRequest &request)
{
    io::sheetFormat(request.file); // refuses a wrong extension before anything else happens
    db::Connection connection;
    openConnection(connection, request.server);
    return writingFrom(connection, request.file, [&] { return writeExport(request, connection); });
}

} // namespace tolvane::cli
