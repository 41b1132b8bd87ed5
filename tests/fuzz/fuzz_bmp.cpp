// Bitmaps as a file or a database value holds them: every refusal is the reader's own error.
#include "core/error.h"
#include "fuzzsupport.h"
#include "photo/bmp.h"
#include "photo/picturesize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const QImage image = tolvane::photo::readBmp(tolvane::photo::stripPhotoPrefix(tolvane::fuzz::bytesOf(data, size)));
        if (!tolvane::photo::pictureSizeAllowed(image.width(), image.height()))
            std::abort();
    } catch (const tolvane::Error &) {
    }
    return 0;
}
