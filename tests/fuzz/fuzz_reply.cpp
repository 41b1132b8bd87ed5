// The decoder child's reply as the parent reads it: a picture comes only from a well-formed reply.
#include "fuzzsupport.h"
#include "photo/metafiledecoder.h"
#include "photo/picturesize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply = tolvane::fuzz::bytesOf(data, size);
    const QImage image = tolvane::photo::parseMetafileReply(reply);
    if (!image.isNull() && tolvane::photo::encodeMetafileReply(image) != reply)
        std::abort();
    return 0;
}
