// Saving and loading a home of about 20 MB and of 100 MB (near the largest home a load
// takes) through the home manager, side by side with copying the same bytes to a new file
// with fsync and rename (the least any safe save of those bytes costs). Argument: the size
// in MB. The 100 MB load is what scripts/bench-process.py sets the running program's load
// beside. Then plain homes (each object its id, component and position, in UTF-8 as
// another program writes them, about 85 bytes an object) of 10,000, 100,000 and 1,000,000
// objects loaded (the time per object should not grow with the count), and the
// 100,000-object one saved beside its copy with fsync and rename. Argument: the objects.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "KVR/online/KVRHomeManager_testing.h"
#include "testing/BenchRounds.h"

namespace {

namespace fs = std::filesystem;
using kvr::online::testing::FillHome;
using kvr::online::testing::HomeModel;
using kvr::online::testing::P;
using kvr::online::testing::RecordingHost;

// 100 objects per MB with 2,230 bytes of saved data each: 2,000 make a home file of
// about 20 MB.
constexpr int kObjectsPerMB = 100;
constexpr std::size_t kDataBytes = 2230;

// A plain home of `count` objects in UTF-8.
std::string PlainHomeText(int count) {
    std::string text = "version 1.00\nHome\n{\n  Format = 1;\n  Info = a,b,c,d,e,f,g,h,i,j,k;\n"
                       "  InfoBytes = 0,0,0,0,0,0;\n  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n";
    text.reserve(static_cast<std::size_t>(count) * 90 + 256);
    for (int i = 0; i < count; ++i)
        text += "\n  Object\n  {\n    ID = obj-" + std::to_string(i + 1) + ";\n    Asset = " + std::to_string(1000 + i % 500) +
                ";\n    Position = " + std::to_string(i % 400) + ".5,-2.25," + std::to_string(i / 400) + ";\n  }\n";
    return text + "}\n";
}

// VELMORA_BENCH_HOME_DIR names a folder to make the homes in and leave them there, so that
// scripts/bench-process.py has the running program load the very file LoadHome loaded.
struct Bench {
    // A home of `size` MB with saved data, or (`plain`) of `size` plain objects.
    Bench(int size, bool plain) : folder(MakeFolder()), host(folder), manager(&host) {
        if (plain) {
            std::ofstream(home(), std::ios::binary) << PlainHomeText(size);
            if (manager.LoadHome(P(home()), false, Pyx::PString(u"")) != KVRHomeLoad::Loaded) std::abort();
            return;
        }
        FillHome(model.home(), size * kObjectsPerMB, kDataBytes, 1);
        if (manager.SaveHome(P(home()), true) != KVRHomeSaveResult::Saved) std::abort();
    }
    ~Bench() {
        if (!std::getenv("VELMORA_BENCH_HOME_DIR")) fs::remove_all(folder);
    }
    static fs::path MakeFolder() {
        if (const char* kept = std::getenv("VELMORA_BENCH_HOME_DIR")) return kept;
        std::string tmpl = (fs::temp_directory_path() / "velmora-home-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }
    fs::path home() const { return folder / "Villa.home"; }

    fs::path folder;
    HomeModel model;
    RecordingHost host;
    KVRHomeManager manager;
};

// The home asked for. The manager works on the home model made last, so only one exists
// at a time: asking for another removes the current one with its folder (the last one goes
// at exit), and each saves its own home.
Bench& Shared(const benchmark::State& state, bool plain = false) {
    static std::unique_ptr<Bench> bench;
    static int64_t size = 0;
    static bool plainNow = false;
    if (!bench || size != state.range(0) || plainNow != plain) {
        bench.reset();
        size = state.range(0);
        plainNow = plain;
        bench = std::make_unique<Bench>(int(size), plain);
    }
    return *bench;
}

void CopyWithFsyncAndRename(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    fs::path temp = to.string() + ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) std::abort();
    static char buffer[1 << 16];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
        if (::write(out, buffer, static_cast<size_t>(n)) != n) std::abort();
    if (::fsync(out) != 0 || ::close(out) != 0 || ::close(in) != 0) std::abort();
    if (::rename(temp.c_str(), to.c_str()) != 0) std::abort();
    int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

void BM_SaveHome(benchmark::State& state) {
    Bench& b = Shared(state);
    for (auto _ : state)
        if (b.manager.SaveHome(P(b.home()), true) != KVRHomeSaveResult::Saved) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(b.home())));
    state.counters["file_MB"] = static_cast<double>(fs::file_size(b.home())) / 1e6;
}

void BM_LoadHome(benchmark::State& state) {
    Bench& b = Shared(state);
    for (auto _ : state)
        if (b.manager.LoadHome(P(b.home()), false, Pyx::PString(u"")) != KVRHomeLoad::Loaded) state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(b.home())));
}

void BM_LoadPlainHome(benchmark::State& state) {
    Bench& b = Shared(state, true);
    for (auto _ : state)
        if (b.manager.LoadHome(P(b.home()), false, Pyx::PString(u"")) != KVRHomeLoad::Loaded) state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(b.home())));
    state.counters["us_per_object"] = benchmark::Counter(static_cast<double>(state.range(0)) / 1e6,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(b.home())) / 1e6;
}

void BM_SavePlainHome(benchmark::State& state) {
    Bench& b = Shared(state, true);
    for (auto _ : state)
        if (b.manager.SaveHome(P(b.home()), true) != KVRHomeSaveResult::Saved) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(b.home())));
    state.counters["file_MB"] = static_cast<double>(fs::file_size(b.home())) / 1e6;
}

void BM_CopyPlainHomeWithFsyncAndRename(benchmark::State& state) {
    Bench& b = Shared(state, true);
    for (auto _ : state)
        CopyWithFsyncAndRename(b.home(), b.folder / "Copy.home");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(b.home())));
}

void BM_CopyWithFsyncAndRename(benchmark::State& state) {
    Bench& b = Shared(state);
    for (auto _ : state)
        CopyWithFsyncAndRename(b.home(), b.folder / "Copy.home");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(b.home())));
}

// Registered size by size, so that each home is made once in a run.
BENCHMARK(BM_SaveHome)->Arg(20)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_LoadHome)->Arg(20)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_CopyWithFsyncAndRename)->Arg(20)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_SaveHome)->Arg(100)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_LoadHome)->Arg(100)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_CopyWithFsyncAndRename)->Arg(100)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_SavePlainHome)->Arg(100'000)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_CopyPlainHomeWithFsyncAndRename)->Arg(100'000)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_LoadPlainHome)->Arg(10'000)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_LoadPlainHome)->Arg(100'000)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<2>);
BENCHMARK(BM_LoadPlainHome)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<4>);

}  // namespace
