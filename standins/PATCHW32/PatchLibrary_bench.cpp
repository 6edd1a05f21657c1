// Applying a 50 MB delta through the library's entry against the zstd program's
// own `zstd -d --patch-from` on the same old and new files.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PatchFormat.h"
#include "PatchLibrary.h"

namespace {

struct Data {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "velmora-patch-bench";
    std::string old, now;
    Data() {
        old.resize(50u << 20);
        uint32_t x = 12345;
        for (auto& c : old) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        now = old;
        for (size_t at = 1000; at < now.size(); at += 1 << 20) now.replace(at, 16, "sixteen new byte");
        std::filesystem::create_directories(root / "inst");
        Write(root / "old", old);
        Write(root / "new", now);
        Write(root / "p.rtp", velmora::patchlib::MakePatch({{"f", old}}, {{"f", now}}));
        Run({"/usr/bin/zstd", "-q", "-f", "--long=27", "-19", "--patch-from=" + (root / "old").string(),
             (root / "new").string(), "-o", (root / "p.zst").string()});
    }
    ~Data() { std::filesystem::remove_all(root); }
    static void Write(const std::filesystem::path& f, const std::string& s) {
        std::ofstream(f, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    static int Run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

Data& Shared() {
    static Data data;
    return data;
}

void BM_ApplyThroughLibrary(benchmark::State& state) {
    Data& d = Shared();
    auto cwd = std::filesystem::current_path();
    std::string line = "\"" + (d.root / "p.rtp").string() + "\" /noc /q /i /nom /nop";
    for (auto _ : state) {
        state.PauseTiming();
        Data::Write(d.root / "inst/f", d.old);
        std::filesystem::current_path(d.root / "inst");
        state.ResumeTiming();
        if (velmora::patchlib::ApplyPatch(line.c_str(), nullptr, 1) != 0) state.SkipWithError("apply failed");
    }
    std::filesystem::current_path(cwd);
}
BENCHMARK(BM_ApplyThroughLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ZstdPatchFromProgram(benchmark::State& state) {
    Data& d = Shared();
    for (auto _ : state) {
        if (Data::Run({"/usr/bin/zstd", "-q", "-f", "-d", "--long=27", "--patch-from=" + (d.root / "old").string(),
                       (d.root / "p.zst").string(), "-o", (d.root / "out").string()}) != 0)
            state.SkipWithError("zstd failed");
    }
}
BENCHMARK(BM_ZstdPatchFromProgram)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
