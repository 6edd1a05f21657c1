/*
 * Keeps the names of profile categories and computes statistics over rings of samples. The names
 * and the zeroed tables live in one static ProfileStorage, reached through Storage. The statistic
 * functions do not touch it: they read the Record passed in and overwrite its result, so a caller
 * must read that before running another on the same record.
 */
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

// records starts null and is allocated by the ProfileStorage constructor, because the two slot
// arrays need different sizes.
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
            // Ten 32-bit words make one 40-byte record, so this sets the first word of each. The
            // block is null if calloc failed, hence the check above.
            for (int i = 0; i < 128; ++i) words[i * 10] = 4;
        }
    }
};

// Building the storage on first use lets start-up initialisers register categories in whatever
// order they run.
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
    // Keeps the loop inside Record::threads when the count passed is above 24.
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
        // For index 10 this visits 13 to 255, then 0 to 10, leaving out 11 and 12. Overflow of
        // index + k is harmless, since 2^32 is a multiple of 256.
        for (uint32_t k = 3; k <= Profile::kRingSize; ++k) visit(r->threads[t][(index + k) % Profile::kRingSize]);
    }
}

enum class Op { Sum, Max };

// One statistic: the sum or the largest value of one sample field, at the index
// or over the ring.
template <auto Field, bool OverTheRing, Op op>
void FieldStatistic(Record* r, uint32_t index, uint32_t threads) {
    // Starting at 0 makes 0 the result of both operations when no thread has samples.
    uint64_t result = 0;
    auto visit = [&](const Sample& s) {
        // Widened to 64 bits so that a sum of the 32-bit counts does not wrap early.
        const uint64_t v = s.*Field;
        result = op == Op::Sum ? result + v : (v > result ? v : result);
    };
    if (OverTheRing)
        OverRing(r, index, threads, visit);
    else
        AtIndex(r, index, threads, visit);
    r->result = result;
}

void AveragePerCount(Record* r, uint32_t index, uint32_t threads) {
    uint64_t sum = 0, count = 0;
    OverRing(r, index, threads, [&](const Sample& s) {
        sum += s.first;
        count += s.count;
    });
    // Divides the totals rather than averaging ratios, and rounds down: 65234 / 762 gives 85.
    r->result = count ? sum / count : 0;
}

}  // namespace

// Statistics are picked by position, so reordering entries changes what callers get.
const Profile::Statistic Profile::statistics[kStatisticCount] = {
    FieldStatistic<&Sample::first, false, Op::Sum>,
    FieldStatistic<&Sample::count, false, Op::Sum>,
    FieldStatistic<&Sample::second, false, Op::Sum>,
    AveragePerCount,
    AveragePerCount,
    AveragePerCount,
    FieldStatistic<&Sample::first, true, Op::Sum>,
    FieldStatistic<&Sample::count, true, Op::Sum>,
    FieldStatistic<&Sample::second, true, Op::Sum>,
    FieldStatistic<&Sample::first, true, Op::Max>,
    FieldStatistic<&Sample::count, true, Op::Max>,
    FieldStatistic<&Sample::second, true, Op::Max>,
};

int Profile::RegisterCategory(uint32_t mask, const char16_t* name) {
    // __builtin_ctz is undefined for 0. Other masks give 0 to 31, which fits the array: 0x30 gives
    // 4, and bit 5 gets no name.
    if (mask == 0) return -1;
    const int bit = __builtin_ctz(mask);
    Storage().categories[bit] = name;
    return bit;
}

const String& Profile::GetCategoryName(int bit) {
    // Static, so the returned reference stays valid after the call.
    static const String none;
    if (bit < 0 || bit >= kCategoryCount) return none;
    return Storage().categories[bit];
}

}  // namespace Pyx
