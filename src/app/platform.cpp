#include "platform.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__)
#include <sys/stat.h>
#endif

namespace tolvane::app {

void tuneMemoryAllocator()
{
#if defined(__GLIBC__)
    // Blocks below 32 MiB come from the heap, and up to 64 MiB of free heap is kept.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void keepCreatedFilesPrivate()
{
#if defined(__unix__)
    // The creation mask, not a mode per file: it reaches what libraries create too (SQLite's
    // journal, the workbook writer's output) and leaves files that exist as they are.
    ::umask(S_IRWXG | S_IRWXO);
#endif
}

} // namespace tolvane::app
