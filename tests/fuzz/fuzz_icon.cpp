// Icon files: the size check on every entry, then Qt's reader.
#include "fuzzsupport.h"
#include "photo/picturefile.h"
#include "photo/picturesize.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tolvane::fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QImage image = tolvane::photo::decodeIcon(tolvane::fuzz::bytesOf(data, size));
    if (!image.isNull() && !tolvane::photo::pictureSizeAllowed(image.width(), image.height()))
        std::abort();
    return 0;
}
