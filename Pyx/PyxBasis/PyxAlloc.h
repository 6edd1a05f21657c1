// The engine allocator: a thin layer over malloc and free. Engine containers
// allocate through it. It never answers null: an exhausted heap throws
// std::bad_alloc. The global operator new is not replaced.
#pragma once

#include <cstddef>

namespace Pyx {

class Alloc {
public:
    // At least `size` bytes (a request of 0 gets a distinct block); aligned for any type.
    static void* New(std::size_t size);
    // Frees a block from New; null is ignored.
    static void Delete(void* block);
};

}  // namespace Pyx
