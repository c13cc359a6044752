#include "util/heap_settings.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace HeapSettings {

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    constexpr int keptMegabytes = 64;
    // Freed memory at the top of the heap is returned to the system only beyond this much.
    mallopt(M_TRIM_THRESHOLD, keptMegabytes * 1024 * 1024);
    // Lists of a large series (a few MB each) come from the heap instead of their own mappings,
    // which would be unmapped and faulted in again on every load.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace HeapSettings
