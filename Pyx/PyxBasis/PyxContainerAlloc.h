// The one place where the engine containers (arrays, block lists, rectangle
// lists) take and give back raw storage: the engine allocator.
//
// Contract: New(bytes) returns storage aligned for any fundamental type, or
// throws std::bad_alloc (a container never stores a null block); Delete(null)
// does nothing.
#pragma once

#include "Pyx/PyxBasis/PyxAlloc.h"

#include <cstddef>
#include <new>

namespace Pyx::ContainerAlloc {

inline void* New(std::size_t bytes) { return Alloc::New(bytes); }

inline void Delete(void* p) noexcept { Alloc::Delete(p); }

// Storage for `count` objects of `size` bytes, refusing sizes that overflow.
inline void* NewArray(std::size_t count, std::size_t size) {
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) throw std::bad_alloc();
    return New(count * size);
}

}  // namespace Pyx::ContainerAlloc
