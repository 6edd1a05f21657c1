#include "Pyx/PyxBasis/PyxProfile.h"

#include "Pyx/PyxBasis/PyxSync.h"

#include <cstdlib>
#include <memory>

namespace Pyx {

namespace {

static_assert(sizeof(Profile::Sample) == 24, "a sample is 24 bytes");

// Zeroed heap blocks. Large ones come straight from the system as untouched
// zero pages, so tables that stay unused cost no memory.
struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeBlock>;
Block ZeroBlock(size_t bytes) { return Block(std::calloc(1, bytes)); }

struct ThreadSlot {
    uint32_t words[2] = {0, 0};
    WEvent event;   // auto-reset, not signalled
    Block records;
};

struct ProfileStorage {
    String categories[Profile::kCategoryCount];
    ThreadSlot firstSlots[Profile::kMaxThreads];
    ThreadSlot secondSlots[Profile::kMaxThreads];
    Block sampleRecords = ZeroBlock(128 * 36);
    Block sampleBlock = ZeroBlock(size_t{3072} * 128 * 16);
    Block groupRecords = ZeroBlock(128 * 40);
    Block groups = ZeroBlock(size_t{384} * 20 * 24);

    ProfileStorage() {
        for (auto& slot : firstSlots) slot.records = ZeroBlock(128 * 24);
        for (auto& slot : secondSlots) slot.records = ZeroBlock(128 * 32);
        // One word of each of these records starts at 4.
        auto* words = static_cast<uint32_t*>(groupRecords.get());
        if (words) {
            for (int i = 0; i < 128; ++i) words[i * 10] = 4;
        }
    }
};

ProfileStorage& Storage() {
    static ProfileStorage storage;
    return storage;
}

// The standard categories, registered by a start-up initialiser.
struct StandardCategories {
    StandardCategories() {
        Profile::RegisterCategory(0x80000000u, u"Default");
        Profile::RegisterCategory(0x100u, u"KernelProfile");
        Profile::RegisterCategory(0x200u, u"RenderSystemProfile");
        Profile::RegisterCategory(0x400u, u"RenderAppProfile");
        Profile::RegisterCategory(0x800u, u"RenderSwap");
    }
} g_standardCategories;

using Record = Profile::Record;
using Sample = Profile::Sample;

template <class Visit>
void AtIndex(Record* r, uint32_t index, uint32_t threads, Visit visit) {
    if (threads > Profile::kMaxThreads) threads = Profile::kMaxThreads;
    for (uint32_t t = 0; t < threads; ++t) {
        if (r->threads[t]) visit(r->threads[t][index % Profile::kRingSize]);
    }
}

template <class Visit>
void OverRing(Record* r, uint32_t index, uint32_t threads, Visit visit) {
    if (threads > Profile::kMaxThreads) threads = Profile::kMaxThreads;
    for (uint32_t t = 0; t < threads; ++t) {
        if (!r->threads[t]) continue;
        for (uint32_t k = 3; k <= Profile::kRingSize; ++k) visit(r->threads[t][(index + k) % Profile::kRingSize]);
    }
}

void SumFirstAt(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0;
    AtIndex(r, i, n, [&](const Sample& s) { sum += s.first; });
    r->result = sum;
}
void SumCountAt(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0;
    AtIndex(r, i, n, [&](const Sample& s) { sum += s.count; });
    r->result = sum;
}
void SumSecondAt(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0;
    AtIndex(r, i, n, [&](const Sample& s) { sum += s.second; });
    r->result = sum;
}
void AveragePerCount(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0, count = 0;
    OverRing(r, i, n, [&](const Sample& s) {
        sum += s.first;
        count += s.count;
    });
    r->result = count ? sum / count : 0;
}
void SumFirstRing(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0;
    OverRing(r, i, n, [&](const Sample& s) { sum += s.first; });
    r->result = sum;
}
void SumCountRing(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0;
    OverRing(r, i, n, [&](const Sample& s) { sum += s.count; });
    r->result = sum;
}
void SumSecondRing(Record* r, uint32_t i, uint32_t n) {
    uint64_t sum = 0;
    OverRing(r, i, n, [&](const Sample& s) { sum += s.second; });
    r->result = sum;
}
void MaxFirstRing(Record* r, uint32_t i, uint32_t n) {
    uint64_t most = 0;
    OverRing(r, i, n, [&](const Sample& s) { most = s.first > most ? s.first : most; });
    r->result = most;
}
void MaxCountRing(Record* r, uint32_t i, uint32_t n) {
    uint64_t most = 0;
    OverRing(r, i, n, [&](const Sample& s) { most = s.count > most ? s.count : most; });
    r->result = most;
}
void MaxSecondRing(Record* r, uint32_t i, uint32_t n) {
    uint64_t most = 0;
    OverRing(r, i, n, [&](const Sample& s) { most = s.second > most ? s.second : most; });
    r->result = most;
}

}  // namespace

const Profile::Statistic Profile::statistics[kStatisticCount] = {
    SumFirstAt,   SumCountAt,   SumSecondAt,   AveragePerCount, AveragePerCount, AveragePerCount,
    SumFirstRing, SumCountRing, SumSecondRing, MaxFirstRing,    MaxCountRing,    MaxSecondRing,
};

int Profile::RegisterCategory(uint32_t mask, const char16_t* name) {
    if (mask == 0) return -1;
    const int bit = __builtin_ctz(mask);
    Storage().categories[bit] = name;
    return bit;
}

const String& Profile::GetCategoryName(int bit) {
    static const String none;
    if (bit < 0 || bit >= kCategoryCount) return none;
    return Storage().categories[bit];
}

}  // namespace Pyx
