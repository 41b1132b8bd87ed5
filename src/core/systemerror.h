#pragma once

#include <QByteArrayView>
#include <QString>

class QIODevice;

namespace tolvane::core {

/// The system's own text for the error number @p code ("No space left on device").
QString systemReason(int code);

/// Writes all of @p bytes to the file descriptor @p fd, again after a short write or a signal;
/// 0 when done, else the errno of the write that failed (ENOSPC for a full disk).
int writeAll(int fd, QByteArrayView bytes);

/// Why a write to @p file just failed. Qt's text where it has one; after a short write (which is
/// how a full disk begins) Qt has none and says "Unknown error", so the system's reason for
/// @p code is given instead: errno as the failing call left it (set errno to 0 before the call).
QString writeFailureReason(const QIODevice &file, int code);

} // namespace tolvane::core
