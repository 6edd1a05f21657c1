// Looking up a name that is already interned (a PString made from its text)
// against std::unordered_set<std::u16string>::find on the same names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

// Names shaped like the program's: message names, configuration keys and
// paths made of a few words (fixed seed, so every run sees the same names).
std::vector<std::u16string> ProgramNames(std::size_t count) {
    static const char* const words[] = {
        "Component", "Material", "Download", "Texture", "Config", "User", "Render", "Window", "Level", "Room",
        "Wall", "Door", "Light", "Shadow", "Camera", "Home", "Asset", "File", "Slot", "Type", "Job", "Transport",
        "Progress", "Startup", "Shutdown", "Screen", "Resolution", "Database", "Query", "Record", "Cache",
        "Plugin", "Event", "Message", "Input", "Key", "Mouse", "Slide", "Show", "Print", "Script", "Task",
        "Update", "Version", "Patch", "Server", "Proxy", "Enabled", "Path", "Id", "Name", "Count", "Size",
        "Mode", "State", "Changed", "Completed", "Failed", "Started", "Loaded", "Saved", "Selected", "Terrain",
        "Site", "Crate", "Undo", "Lock", "Sound", "Behavior", "Service", "Option", "Display", "Quality",
        "Frame", "Idle", "Autosave", "Link", "Share", "Video", "Upload", "Login", "Keyword", "Search"};
    const std::size_t wordCount = sizeof(words) / sizeof(words[0]);
    uint64_t seed = 12345;
    auto next = [&](uint64_t bound) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % bound;
    };
    std::unordered_set<std::string> seen;
    std::vector<std::u16string> names;
    while (names.size() < count) {
        std::string n;
        for (uint64_t k = 1 + next(4); k > 0; --k) n += words[next(wordCount)];
        const uint64_t kind = next(20);
        if (kind < 6) n += "_KVRApp";
        else if (kind < 9) n = "Data\\Textures\\" + n + ".dds";
        else if (kind < 11) n = "Plugins\\" + n + "\\" + words[next(wordCount)] + ".dll";
        if (seen.insert(n).second) names.push_back(Pyx::W(n));
    }
    return names;
}

// Names that differ only in a number at the end (as file names, addresses and
// numbered ids do): only a hash that takes every character spreads them.
std::vector<std::u16string> NumberedNames(std::size_t count) {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(Pyx::W("TransportJobProgress_KVRApp" + std::to_string(i)));
    return names;
}

std::vector<std::u16string> Names(const benchmark::State& state) {
    return state.range(1) ? NumberedNames(std::size_t(state.range(0))) : ProgramNames(std::size_t(state.range(0)));
}

// The order in which both sides look the names up: uniformly random (a fixed
// shuffle), so neither a cyclic order (the worst case for move-to-front) nor a
// skewed one (its best case) decides the figures.
std::vector<const std::u16string*> LookupOrder(const std::vector<std::u16string>& names) {
    std::vector<const std::u16string*> order;
    for (const auto& n : names) order.push_back(&n);
    while (order.size() < (1u << 16)) order.push_back(&names[order.size() % names.size()]);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

void BM_PStringExisting(benchmark::State& state) {
    const auto names = Names(state);
    std::vector<Pyx::PString> keep;   // interned and held
    for (const auto& n : names) keep.emplace_back(n);
    const auto order = LookupOrder(names);
    std::size_t i = 0;
    for (auto _ : state) {
        Pyx::PString s(order[i]->c_str());
        benchmark::DoNotOptimize(s.GetNode());
        if (++i == order.size()) i = 0;
    }
}

void BM_UnorderedSetFind(benchmark::State& state) {
    const auto names = Names(state);
    const std::unordered_set<std::u16string> set(names.begin(), names.end());
    const auto order = LookupOrder(names);
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = set.find(*order[i]);
        benchmark::DoNotOptimize(it);
        if (++i == order.size()) i = 0;
    }
}

// Arguments: number of names; 0 program-like names, 1 numbered names.
BENCHMARK(BM_PStringExisting)->ArgsProduct({{100, 2000, 20000}, {0}})->Args({2000, 1});
BENCHMARK(BM_UnorderedSetFind)->ArgsProduct({{100, 2000, 20000}, {0}})->Args({2000, 1});

}  // namespace
