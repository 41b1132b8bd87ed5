#pragma once

#include "photo/metafiledecoder.h"

#include <QByteArray>
#include <QImage>

namespace tolvane::photo {

/// Whether the command line asks for the metafile decoder child (its first argument is
/// kMetafileChildArgument).
bool isMetafileChildCall(int argc, char **argv);

/// The decoder child: limits its own memory and processor time, reads a metafile from standard
/// input, and writes the reply of encodeMetafileReply to standard output. Returns the process
/// exit code: 0 with a reply, 1 with nothing written when the file is not a valid picture.
int runMetafileChild(int argc, char **argv);

/// Renders the metafile @p bytes at its natural size with the metafile libraries, in this
/// process; null image when not valid or larger than allowed. Only the child calls this.
QImage renderMetafile(const QByteArray &bytes, MetafileKind kind);

/// Whether this build can render the two metafile kinds.
bool metafilesSupported();

} // namespace tolvane::photo
