// CSV files as the import reads them. The first byte picks the encoding the reader is given.
#include "fuzzsupport.h"
#include "sheetfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tolvane;
    if (size < 1)
        return 0;
    static const QString path = fuzz::scratchFile("csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    file.close();
    io::ReadOptions options;
    const io::TextEncoding encodings[] = {io::TextEncoding::Auto, io::TextEncoding::Utf8, io::TextEncoding::Gb18030,
                                          io::TextEncoding::Utf16};
    options.encoding = encodings[data[0] % 4];
    options.maxRows = 1000;
    fuzz::readSheet(path, options);
    return 0;
}
