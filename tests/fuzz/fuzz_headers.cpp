// The sizes read from metafile and icon headers: any size they give must be an allowed one.
#include "fuzzsupport.h"
#include "photo/picturesize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tolvane::photo;
    const QByteArray bytes = tolvane::fuzz::bytesOf(data, size);
    const QSize enhanced = enhancedMetafileSize(bytes);
    if (!enhanced.isEmpty() && !pictureSizeAllowed(enhanced.width(), enhanced.height()))
        std::abort();
    const QSize placeable = placeableMetafileSize(bytes);
    if (!placeable.isEmpty() && !pictureSizeAllowed(placeable.width(), placeable.height()))
        std::abort();
    iconSizesAllowed(bytes);
    return 0;
}
