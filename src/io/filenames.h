#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvane::io {

/// Turns a file name into the bytes the system knows it by.
using FileNameEncoder = QByteArray (*)(const QString &name);

/// Makes @p encoder the one every file of this library is opened by. Qt 6 encodes names in
/// UTF-8 whatever the locale; under a locale of another set the command line installs its own.
void setFileNameEncoder(FileNameEncoder encoder);
/// The bytes of @p name for the system's calls (open(2), rename(2), libraries taking char *).
QByteArray nativeFileName(const QString &name);
/// Whether names are encoded otherwise than Qt does.
bool hasOwnFileNames();

/// Opens @p file as @p name for reading: through Qt, or by open(2) on the name's own bytes when
/// another encoder is installed. False with the reason in @p why when it cannot be opened.
bool openForReading(QFile &file, const QString &name, QString *why = nullptr);

} // namespace tolvane::io
