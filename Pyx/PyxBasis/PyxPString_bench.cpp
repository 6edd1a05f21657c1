// Looking up a name that is already interned (a PString made from its text)
// against std::unordered_set<std::u16string>::find on the same names.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

// Names shaped like the program's: message names, configuration keys, paths.
std::vector<std::u16string> MakeNames(std::size_t count) {
    static const char* const stems[] = {"ShuttingDown", "StartupCompleted", "TransportJobProgress", "UserConfig",
                                        "DatabaseConfig", "RenderConfig", "ComponentDownload", "ScreenResChanging",
                                        "Plugins\\PluginsConfig", "Data\\Database\\velmora"};
    static const char* const tails[] = {"_KVRApp", "Key", ".txt", "Enabled", "Completed", "Path", "", "Id"};
    std::vector<std::u16string> names;
    for (std::size_t i = 0; names.size() < count; ++i) {
        std::string n = std::string(stems[i % 10]) + tails[(i / 10) % 8] + std::to_string(i / 80);
        names.push_back(Pyx::W(n));
    }
    return names;
}

void BM_PStringExisting(benchmark::State& state) {
    const auto names = MakeNames(std::size_t(state.range(0)));
    std::vector<Pyx::PString> keep;   // interned and held
    for (const auto& n : names) keep.emplace_back(n);
    std::size_t i = 0;
    for (auto _ : state) {
        Pyx::PString s(names[i].c_str());
        benchmark::DoNotOptimize(s.GetNode());
        if (++i == names.size()) i = 0;
    }
}

void BM_UnorderedSetFind(benchmark::State& state) {
    const auto names = MakeNames(std::size_t(state.range(0)));
    const std::unordered_set<std::u16string> set(names.begin(), names.end());
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = set.find(names[i]);
        benchmark::DoNotOptimize(it);
        if (++i == names.size()) i = 0;
    }
}

BENCHMARK(BM_PStringExisting)->Arg(100)->Arg(2000)->Arg(20000);
BENCHMARK(BM_UnorderedSetFind)->Arg(100)->Arg(2000)->Arg(20000);

}  // namespace
