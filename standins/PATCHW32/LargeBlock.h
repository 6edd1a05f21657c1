// Memory for large blocks that are filled once from start to end (a file read
// whole, the patch decoder's window). A block of a few megabytes and more is
// offered huge pages: filling 50 MB of small pages takes 12,800 page faults,
// which cost more than the copy itself where a fault is slow (virtual
// machines). The hint is only a hint: without huge pages a block is ordinary.
#pragma once

#include <cstddef>

namespace velmora::patchlib {

// Like malloc / free (null when out of memory); the contents start undefined.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block);

}  // namespace velmora::patchlib
