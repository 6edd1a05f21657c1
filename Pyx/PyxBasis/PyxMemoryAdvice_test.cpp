#include "Pyx/PyxBasis/PyxMemoryAdvice.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxLargePages.h"

namespace {

// Whether the mapping that holds `at` is offered large pages (its "hg" flag in smaps).
bool OfferedLargePages(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.find(" hg") != std::string::npos;
        }
    }
    return false;
}

// The advice marks the whole large pages inside a block of another allocator and nothing
// around them, leaves what the block holds as it was, and leaves a block of less than two
// large pages alone.
TEST(MemoryAdviceTest, LargePagesAreAskedForOnlyTheWholeLargePagesInsideTheBlock) {
    constexpr std::size_t kLarge = Pyx::LargePages::kLargePage;
    const std::size_t mapped = 8 * kLarge;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    char* const map = static_cast<char*>(raw);
    // A block that starts and ends inside a large page; its neighbours lie on either side.
    char* const first = map + (kLarge - reinterpret_cast<std::uintptr_t>(map) % kLarge) % kLarge;
    char* const block = first + 100;
    const std::size_t bytes = 5 * kLarge;
    std::memset(block, 7, bytes);
    const bool systemHasThem = ::madvise(first + 6 * kLarge, kLarge, MADV_HUGEPAGE) == 0;
    ::madvise(first + 6 * kLarge, kLarge, MADV_NOHUGEPAGE);

    Pyx::AdviseLargePages(block, bytes);
    EXPECT_EQ(std::count(block, block + bytes, 7), static_cast<std::ptrdiff_t>(bytes));
    if (systemHasThem) {
        EXPECT_TRUE(OfferedLargePages(first + kLarge));
        EXPECT_TRUE(OfferedLargePages(first + 5 * kLarge - 1));
        EXPECT_FALSE(OfferedLargePages(block)) << "the large page the block starts inside";
        EXPECT_FALSE(OfferedLargePages(first + 5 * kLarge)) << "the large page the block ends inside";
    }
    ::munmap(raw, mapped);

    std::vector<char> small(2 * kLarge - 1, 3);
    Pyx::AdviseLargePages(small.data(), small.size());
    Pyx::AdviseLargePages(nullptr, 4 * kLarge);
    EXPECT_FALSE(OfferedLargePages(small.data() + small.size() / 2));
    EXPECT_EQ(std::count(small.begin(), small.end(), 3), static_cast<std::ptrdiff_t>(small.size()));
}

// Prefaulting makes the whole pages inside the block present, and none around them.
TEST(MemoryAdviceTest, PrefaultMakesOnlyTheWholePagesInsideTheBlockPresent) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* raw = ::mmap(nullptr, 8 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    char* const map = static_cast<char*>(raw);
    const bool systemDoesIt = ::madvise(map + 7 * page, page, MADV_POPULATE_WRITE) == 0;

    Pyx::AdvisePrefault(map + 100, 5 * page);  // pages 1 to 4 whole; 0 and 5 shared
    Pyx::AdvisePrefault(nullptr, 5 * page);
    std::vector<unsigned char> present(8);
    ASSERT_EQ(::mincore(map, 8 * page, present.data()), 0) << std::strerror(errno);
    if (systemDoesIt) {
        for (int i = 0; i < 7; ++i) EXPECT_EQ(present[i] & 1, i >= 1 && i <= 4 ? 1 : 0) << "page " << i;
    }
    EXPECT_EQ(std::count(map, map + 7 * page, 0), static_cast<std::ptrdiff_t>(7 * page));
    ::munmap(raw, 8 * page);
}

}  // namespace
