#include "qrcode.h"

#include "core/error.h"

#include <qrencode.h>

#include <memory>

namespace tolvane::report {

QrMatrix encodeQr(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // Version 0: the library picks the smallest symbol that holds the data at the level.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        throw Error(QStringLiteral("The check-in code cannot hold %1 bytes").arg(data.size()));
    QrMatrix matrix;
    matrix.size = code->width;
    const size_t count = size_t(code->width) * size_t(code->width);
    matrix.modules.resize(count);
    // Bit 0 of each byte is the module's colour; the other bits say what part of the symbol it is.
    for (size_t i = 0; i < count; ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

} // namespace tolvane::report
