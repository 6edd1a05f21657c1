#include "Pyx/PyxBasis/PyxLargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace Pyx {

namespace {
std::size_t RoundUp(std::size_t n) { return (n + LargePages::kLargePage - 1) / LargePages::kLargePage * LargePages::kLargePage; }
}  // namespace

LargePages::LargePages(std::size_t bytes) : mapped_(RoundUp(bytes) + kLargePage) {
    void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapping_ = static_cast<char*>(p);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    data_ = mapping_ + (kLargePage - at % kLargePage) % kLargePage;
    ::madvise(data_, RoundUp(bytes), MADV_HUGEPAGE);
}

LargePages::~LargePages() {
    if (mapping_) ::munmap(mapping_, mapped_);
}

LargePages::LargePages(LargePages&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

LargePages& LargePages::operator=(LargePages&& other) noexcept {
    if (this != &other) {
        if (mapping_) ::munmap(mapping_, mapped_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

void LargePages::Keep(std::size_t bytes) {
    if (!mapping_) return;
    char* end = mapping_ + mapped_;
    char* keepEnd = data_ + RoundUp(bytes);
    if (keepEnd > end) keepEnd = end;
    if (keepEnd < end) ::munmap(keepEnd, static_cast<std::size_t>(end - keepEnd));
    if (data_ > mapping_) ::munmap(mapping_, static_cast<std::size_t>(data_ - mapping_));
    mapping_ = data_;
    mapped_ = static_cast<std::size_t>(keepEnd - data_);
    if (mapped_ == 0) mapping_ = data_ = nullptr;
}

}  // namespace Pyx
