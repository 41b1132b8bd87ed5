#pragma once

#include <QByteArray>

#include <vector>

namespace tolvane::report {

/// Light modules a reader needs around a QR symbol on every side.
inline constexpr int kQrQuietZone = 4;

/// @brief A QR symbol as a square of dark and light modules, without its quiet zone; empty for no symbol.
struct QrMatrix
{
    int size = 0;              ///< modules per side
    std::vector<bool> modules; ///< row by row, true for dark

    bool isEmpty() const { return size == 0; }
    bool dark(int x, int y) const { return modules[size_t(y) * size_t(size) + size_t(x)]; }
};

/// The QR symbol of @p data as 8-bit bytes, error correction level M, in the smallest version
/// that holds it; an empty matrix for empty data. Throws Error when the data exceed what a
/// symbol can hold.
QrMatrix encodeQr(const QByteArray &data);

} // namespace tolvane::report
