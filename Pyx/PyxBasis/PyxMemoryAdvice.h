// Advice to the system about memory of any allocator that is about to be filled (a vector
// reserved for a large home's records, a scene's item list). Only advice: nothing happens
// where the system does not take it, the memory's contents stay as they are, and nothing is
// allocated or freed. Each advises the whole pages inside the block given, none of the pages
// it only shares with its neighbours.
#pragma once

#include <cstddef>

namespace Pyx {

// Asks for large pages (LargePages::kLargePage) for the whole large pages inside `bytes` at
// `block`: those of them not yet touched then fault in 2 MiB at a time. A block of less than
// two large pages is left as it is.
void AdviseLargePages(void* block, std::size_t bytes);

// Asks the system to make the whole pages inside `bytes` at `from`, room about to be written
// for the first time, present and writable now: one call instead of a page fault each.
void AdvisePrefault(void* from, std::size_t bytes);

}  // namespace Pyx
