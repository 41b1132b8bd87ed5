// Workbooks as the import reads them. With the first byte even the rest is the file as it stands;
// odd, the rest is split at each "\x01" into the sheet, shared strings, styles and workbook XML,
// packed into an archive, so that the fuzzer reaches the XML readers without guessing zip headers.
#include "fuzzsupport.h"
#include "sheetfuzz.h"

#include <zip.h>

namespace {

void packWorkbook(const QString &path, const QByteArray &parts)
{
    static const char *const names[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml"};
    const QList<QByteArray> pieces = parts.split('\x01');
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        std::abort();
    for (qsizetype i = 0; i < qMin<qsizetype>(pieces.size(), 4); ++i) {
        zip_source_t *source = zip_source_buffer(archive, pieces[i].constData(), zip_uint64_t(pieces[i].size()), 0);
        if (!source || zip_file_add(archive, names[i], source, ZIP_FL_OVERWRITE) < 0)
            std::abort();
    }
    // The pieces live until the archive is written.
    if (zip_close(archive) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tolvane;
    if (size < 1)
        return 0;
    static const QString path = fuzz::scratchFile("xlsx");
    const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
    if (data[0] & 1) {
        packWorkbook(path, rest);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(rest);
    }
    io::ReadOptions options;
    options.maxRows = 1000;
    fuzz::readSheet(path, options);
    return 0;
}
