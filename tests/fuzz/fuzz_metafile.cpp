// Metafiles through the decoder child, as the program reads them. The first byte picks the kind.
// A crash, a limit or a hang in the child must come back as no picture; only the parent is watched.
#include "fuzzsupport.h"
#include "photo/metafiledecoder.h"
#include "photo/picturesize.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tolvane::fuzz::startApplication();
    tolvane::photo::MetafileDecoderCommand command;
    command.program = QStringLiteral(TOLVANE_FUZZ_CHILD);
    tolvane::photo::setMetafileDecoderCommand(command);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    using namespace tolvane::photo;
    const MetafileKind kind = data[0] & 1 ? MetafileKind::Enhanced : MetafileKind::Windows;
    const QImage image = decodeMetafileInChild(tolvane::fuzz::bytesOf(data + 1, size - 1), kind);
    if (!image.isNull() && !pictureSizeAllowed(image.width(), image.height()))
        std::abort();
    return 0;
}
