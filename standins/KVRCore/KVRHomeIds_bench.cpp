// The id table of a home's objects against std::unordered_set with its room reserved, on
// the ids a home holds ("obj-" and a number, in the order they were made): 100,000 and
// 1,000,000 of them, all unique, or each twice (a room merged from this very home).
// Each round makes a table for the ids, reserves room for all of them and notes them in
// order, keeping the places of the repeats, as the home's load and merge do:
//   IdSetAhead      the home's table, the slots of the next 8 ids asked for ahead
//   IdSet           the same table without asking ahead
//   IdSetAheadHeap  the home's table asking ahead, its memory from the heap instead of
//                   large pages
//   IdSetHeap       the same without asking ahead
//   UnorderedSet    std::unordered_set<std::u16string_view> after reserve(n)
//   MakeIdsUnique   the home's whole pass (noting the ids for fresh ones, fresh ids for the
//                   repeats), for the table's share of it.
// With fresh:1, memory freed (large blocks kept, the heap's free pages) is given back to the
// system before each round, so each round fills pages never touched, as a process's first
// load does; with fresh:0 each round may reuse the last one's, as a later load may. Take the figures with the load average beside them (`uptime`).
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "Pyx/PyxBasis/PyxLargePages.h"
#include "standins/KVRCore/KVRHomeIds.h"
#include "testing/BenchRounds.h"

namespace {

using KVRHomeFormat::BasicIdSet;
using KVRHomeFormat::IdSet;

// `count` objects with ids as a home holds them; with `twice`, each id is held by two of
// them, the second anywhere after the first.
std::vector<KVRHomeObject> HomeObjects(std::size_t count, bool twice) {
    std::vector<KVRHomeObject> objects(count);
    const std::size_t distinct = twice ? count / 2 : count;
    std::vector<std::size_t> numbers(count);
    for (std::size_t k = 0; k < count; ++k) numbers[k] = 100000 + k % distinct;
    if (twice) std::shuffle(numbers.begin() + static_cast<std::ptrdiff_t>(distinct), numbers.end(), std::mt19937(7));
    for (std::size_t k = 0; k < count; ++k) {
        const std::string number = std::to_string(numbers[k]);
        objects[k].id = u"obj-";
        objects[k].id.append(number.begin(), number.end());
    }
    return objects;
}

void GiveBackFreed() {
    Pyx::LargePages::GiveBackKept();
    malloc_trim(0);
}

template <class Set>
bool Insert(Set& set, std::u16string_view id, uint64_t hash) {
    return set.Insert(id, hash);
}
bool Insert(std::unordered_set<std::u16string_view>& set, std::u16string_view id, uint64_t) {
    return set.insert(id).second;
}

// Notes every id in order and keeps the places of the repeats; with `Ahead`, asking for the
// next ids' slots ahead as the home's pass does.
template <bool Ahead, class Set>
void NoteIds(const std::vector<KVRHomeObject>& objects, Set& set, std::vector<std::size_t>& repeated) {
    const std::size_t count = objects.size();
    if constexpr (Ahead) {
        KVRHomeFormat::VisitIdsAskingAhead(objects, set, [&](std::size_t i, uint64_t hash) {
            if (!Insert(set, objects[i].id, hash)) repeated.push_back(i);
        });
    } else {
        for (std::size_t i = 0; i < count; ++i)
            if (!Insert(set, objects[i].id, IdSet::Hash(objects[i].id))) repeated.push_back(i);
    }
}

template <class Set, bool Ahead>
void BM_Ids(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<KVRHomeObject> objects = HomeObjects(count, state.range(1) != 0);
    std::size_t repeats = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(2) != 0) GiveBackFreed();
        auto set = std::make_unique<Set>();
        std::vector<std::size_t> repeated;
        state.ResumeTiming();
        if constexpr (std::is_same_v<Set, std::unordered_set<std::u16string_view>>)
            set->reserve(count);
        else
            set->Reserve(count);
        NoteIds<Ahead>(objects, *set, repeated);
        repeats = repeated.size();
        benchmark::DoNotOptimize(repeated.data());
        set.reset();
    }
    state.counters["repeats"] = static_cast<double>(repeats);
    state.counters["per_id"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The heap's allocator under the name the table takes.
template <class T>
using HeapAllocator = std::allocator<T>;

void BM_MakeIdsUnique(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<KVRHomeObject> original = HomeObjects(count, state.range(1) != 0);
    std::vector<KVRHomeObject> objects = original;
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(2) != 0) GiveBackFreed();
        for (std::size_t k = 0; k < count; ++k) objects[k].id = original[k].id;
        state.ResumeTiming();
        IdSet taken;
        taken.Reserve(count);
        KVRHomeFormat::MakeIdsUnique(objects, taken);
    }
    state.counters["per_id"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"ids", "twice", "fresh"});
    for (int64_t fresh : {1, 0})
        for (int64_t count : {100000, 1000000})
            for (int64_t twice : {0, 1}) b->Args({count, twice, fresh});
    b->Unit(benchmark::kMillisecond);
    velmora::bench::ForAtLeastSeconds<1>(b);
}

BENCHMARK(BM_Ids<IdSet, true>)->Name("BM_IdSetAhead")->Apply(Cases);
BENCHMARK(BM_Ids<IdSet, false>)->Name("BM_IdSet")->Apply(Cases);
BENCHMARK(BM_Ids<BasicIdSet<HeapAllocator>, true>)->Name("BM_IdSetAheadHeap")->Apply(Cases);
BENCHMARK(BM_Ids<BasicIdSet<HeapAllocator>, false>)->Name("BM_IdSetHeap")->Apply(Cases);
BENCHMARK(BM_Ids<std::unordered_set<std::u16string_view>, false>)->Name("BM_UnorderedSet")->Apply(Cases);
BENCHMARK(BM_MakeIdsUnique)->Apply(Cases);

}  // namespace
