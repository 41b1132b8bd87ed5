#include "sheetsource.h"

#include "core/error.h"
#include "csv.h"
#include "filenames.h"
#include "xlsx.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tolvane::io {

namespace {

const QByteArray kZipMagic("PK\x03\x04", 4);
const QByteArray kOle2Magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr qint64 kChunk = 1024 * 1024;
constexpr qint64 kDirectoryEntry = 128;

enum class NameKind { Csv, Xlsx, Xls };

NameKind nameKind(const QString &path)
{
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return NameKind::Csv;
    if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return NameKind::Xlsx;
    if (path.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        return NameKind::Xls;
    throw Error(QStringLiteral("%1: the file name must end in .csv, .xlsx or .xls").arg(path));
}

/// The converter: TOLVANE_OFFICE_CONVERTER names it (a test names a missing one), else soffice on PATH.
QString converterProgram()
{
    if (qEnvironmentVariableIsSet("TOLVANE_OFFICE_CONVERTER"))
        return QStandardPaths::findExecutable(qEnvironmentVariable("TOLVANE_OFFICE_CONVERTER"));
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

} // namespace

FileContent fileContent(const QString &path)
{
    QFile file;
    if (QString why; !openForReading(file, path, &why))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, why));
    const QByteArray head = file.read(8);
    if (head.startsWith(kZipMagic))
        return FileContent::Zip;
    if (head == kOle2Magic)
        return FileContent::Ole2;
    return FileContent::Text;
}

bool holdsEncryptedPackage(const QString &path)
{
    static const QByteArray name = QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0\0\0", 34);
    QFile file;
    if (QString why; !openForReading(file, path, &why))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, why));
    // Entries lie on 128-byte bounds, so chunks of a multiple of 128 never split one.
    for (qint64 offset = 0;; offset += kChunk) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            return false;
        for (qsizetype at = chunk.indexOf(name); at >= 0; at = chunk.indexOf(name, at + 1)) {
            const bool onBound = (offset + at) % kDirectoryEntry == 0;
            // The name's length in bytes, its terminating zero included, follows the 64-byte name.
            if (onBound && at + 66 <= chunk.size() && chunk[at + 64] == char(34) && chunk[at + 65] == 0)
                return true;
        }
    }
}

void SheetSource::checkName(const QString &path)
{
    (void)nameKind(path);
}

SheetSource::SheetSource(const QString &path, const ReadOptions &options)
    : m_path(path)
    , m_readPath(path)
{
    const NameKind named = nameKind(path);
    const FileContent content = fileContent(path);
    switch (content) {
    case FileContent::Zip:
        m_workbook = true;
        if (named == NameKind::Csv)
            m_notices << QStringLiteral("%1 is an XLSX workbook, not CSV text; it was read as a workbook").arg(path);
        else if (named == NameKind::Xls)
            m_notices << QStringLiteral("%1 is an XLSX workbook, not Excel 97-2003; it was read as XLSX").arg(path);
        break;
    case FileContent::Ole2:
        m_workbook = true;
        if (holdsEncryptedPackage(path))
            throw Error(QStringLiteral("%1: the workbook is protected by a password; save it without one").arg(path));
        if (named == NameKind::Csv)
            m_notices << QStringLiteral("%1 is an Excel 97-2003 workbook, not CSV text; it was read as a workbook").arg(path);
        else if (named == NameKind::Xlsx)
            m_notices << QStringLiteral("%1 is an Excel 97-2003 workbook, not XLSX; it was read as Excel 97-2003").arg(path);
        convert(options);
        break;
    case FileContent::Text:
        if (named != NameKind::Csv)
            throw Error(QStringLiteral("%1 is not a workbook (neither XLSX nor Excel 97-2003); if it is CSV text, "
                                       "name it .csv")
                            .arg(path));
        break;
    }
}

SheetSource::~SheetSource() = default;

void SheetSource::convert(const ReadOptions &options)
{
    const QString program = converterProgram();
    if (program.isEmpty())
        throw Error(QStringLiteral("%1 is an Excel 97-2003 workbook, which is read through LibreOffice, and soffice "
                                   "was not found: install libreoffice-calc-nogui (Debian), or save the file as .xlsx")
                        .arg(m_path));
    QFile original;
    if (QString why; !openForReading(original, m_path, &why))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(m_path, why));
    if (original.size() > kMaxXlsBytes)
        throw Error(QStringLiteral("%1: an Excel 97-2003 workbook over 64 MiB, the limit for one file; save it as .xlsx")
                        .arg(m_path));
    m_temporary = std::make_unique<QTemporaryDir>();
    if (!m_temporary->isValid())
        throw Error(QStringLiteral("Cannot convert %1: no temporary folder (%2)").arg(m_path, m_temporary->errorString()));
    const QDir folder(m_temporary->path());
    // The converter sees a copy under a plain name: no name of the user's can read as an option.
    const QString input = folder.filePath(QStringLiteral("input.xls"));
    QFile copy(input);
    bool copied = copy.open(QIODevice::WriteOnly);
    for (QByteArray chunk = original.read(kChunk); copied && !chunk.isEmpty(); chunk = original.read(kChunk))
        copied = copy.write(chunk) == chunk.size();
    copied = copied && original.error() == QFileDevice::NoError && copy.flush();
    copy.close();
    if (!copied)
        throw Error(QStringLiteral("Cannot convert %1: it cannot be copied into %2").arg(m_path, folder.path()));
    folder.mkdir(QStringLiteral("out"));

    QProcess child;
    child.setProgram(program);
    child.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString(),
                        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                        QStringLiteral("--convert-to"), QStringLiteral("xlsx:Calc MS Excel 2007 XML"),
                        QStringLiteral("--outdir"), folder.filePath(QStringLiteral("out")), input});
    child.setWorkingDirectory(folder.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_UNIX
    child.setChildProcessModifier([] {
        // A group of its own, so the converter's own children end with it.
        setpgid(0, 0);
#ifndef TOLVANE_SANITIZED
        const rlimit memory{rlim_t(kConvertMemoryBytes), rlim_t(kConvertMemoryBytes)};
        setrlimit(RLIMIT_AS, &memory);
#endif
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
    });
#endif
    child.start();
    if (!child.waitForStarted(10'000))
        throw Error(QStringLiteral("Cannot convert %1: %2 did not start (%3)").arg(m_path, program, child.errorString()));
    // Taken now: once the child has ended its id reads 0, and a group of 0 is our own.
    const qint64 group = child.processId();
    const auto killGroup = [group] {
#ifdef Q_OS_UNIX
        if (group > 0)
            ::kill(-pid_t(group), SIGKILL);
#endif
    };
    auto stop = qScopeGuard([&child, &killGroup] {
        killGroup();
        child.kill();
        child.waitForFinished(5000);
    });
    bool setting = false;
    const int seconds = qEnvironmentVariableIntValue("TOLVANE_CONVERT_TIMEOUT", &setting);
    const qint64 timeoutMs = setting && seconds > 0 ? qint64(seconds) * 1000 : kConvertTimeoutMs;
    QElapsedTimer clock;
    clock.start();
    QByteArray said;
    while (!child.waitForFinished(100)) {
        said += child.readAll().right(4096);
        if (options.checkInterrupt)
            options.checkInterrupt();
        if (clock.elapsed() > timeoutMs)
            throw Error(QStringLiteral("Cannot convert %1: LibreOffice took longer than %2 s; save the file as .xlsx")
                            .arg(m_path)
                            .arg(timeoutMs / 1000));
    }
    stop.dismiss();
    killGroup(); // whatever it left running
    said += child.readAll();
    const QString output = folder.filePath(QStringLiteral("out/input.xlsx"));
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !QFile::exists(output))
        throw Error(QStringLiteral("Cannot convert %1: LibreOffice could not read it (%2); open it in a spreadsheet "
                                   "program and save it as .xlsx")
                        .arg(m_path, QString::fromLocal8Bit(said.trimmed().right(200)).simplified()));
    m_readPath = output;
    m_notices << QStringLiteral("%1 was read as Excel 97-2003 through LibreOffice").arg(m_path);
}

std::unique_ptr<SheetReader> SheetSource::open(const ReadOptions &options) const
{
    if (!m_workbook)
        return std::make_unique<CsvReader>(m_path, options);
    return std::make_unique<XlsxReader>(m_path, options, m_readPath == m_path ? QString() : m_readPath);
}

} // namespace tolvane::io
