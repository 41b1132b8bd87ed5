#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace tolvane::photo {

/// The two metafile kinds the program reads.
enum class MetafileKind { Windows, Enhanced };

/// The hidden first argument that makes the program a metafile decoder child; the kind
/// ("wmf" or "emf") follows it.
inline constexpr char kMetafileChildArgument[] = "--tolvane-metafile-child";

/// The command that starts a decoder child. The child is given the kind as its last argument.
struct MetafileDecoderCommand
{
    /// The program to run; empty means this program, or the one that the environment variable
    /// TOLVANE_METAFILE_DECODER names.
    QString program;
    /// Arguments before the kind.
    QStringList arguments{QString::fromLatin1(kMetafileChildArgument)};
    /// The child is killed when it has not answered within this time.
    int timeoutMs = 5000;
};

/// Replaces the command for every later decoding; a default-made command restores the default.
void setMetafileDecoderCommand(const MetafileDecoderCommand &command);

/// Decodes the metafile @p bytes in a child process and returns its picture; a null image when
/// the child refuses the file, crashes, hits a limit, runs out of time or answers anything but
/// a well-formed reply. Waits for the child (a few seconds at most).
QImage decodeMetafileInChild(const QByteArray &bytes, MetafileKind kind);

/// The child's reply for @p image, as written to its standard output: the 4 bytes "TVMF", a
/// 32-bit version (1), width and height, then each row top-down as 32-bit ARGB pixels (not
/// premultiplied), all little-endian. Empty when the image is null or larger than allowed.
QByteArray encodeMetafileReply(const QImage &image);

/// The picture of a reply as encodeMetafileReply writes it. A null image for anything else:
/// another header, a size not allowed, or a length that is not exactly the one the size asks.
QImage parseMetafileReply(const QByteArray &reply);

} // namespace tolvane::photo
