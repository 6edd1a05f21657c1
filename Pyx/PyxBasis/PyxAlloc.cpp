/*
 * Adapts malloc and free to the engine's never-null contract.
 */
#include "Pyx/PyxBasis/PyxAlloc.h"

#include <cstdlib>
#include <new>

namespace Pyx {

void* Alloc::New(std::size_t size) {
    // malloc(0) may return null, which would be mistaken for an exhausted heap.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void Alloc::Delete(void* block) { std::free(block); }

}  // namespace Pyx
