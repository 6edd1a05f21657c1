// Pyx::LargePages: anonymous memory that starts on a large page (2 MiB) and is offered large
// pages, so that filling it takes one page fault per 2 MiB instead of one per 4 KiB (a fault
// costs more than the copy on a virtual machine). The offer is a hint: where the system
// gives no large pages the memory is ordinary. Nothing is touched until the caller does.
#pragma once

#include <cstddef>

namespace Pyx {

class LargePages {
public:
    static constexpr std::size_t kLargePage = std::size_t{2} << 20;

    LargePages() = default;
    // Room for `bytes`; throws std::bad_alloc when the system has no address space for it.
    explicit LargePages(std::size_t bytes);
    ~LargePages();
    LargePages(LargePages&& other) noexcept;
    LargePages& operator=(LargePages&& other) noexcept;

    char* Data() const { return data_; }
    // Gives the mapping back but for its first `bytes` (kept to whole large pages).
    void Keep(std::size_t bytes);

private:
    char* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    char* data_ = nullptr;
};

}  // namespace Pyx
