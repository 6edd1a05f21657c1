// Applying a 50 MB delta through the library's entry against the zstd program's
// own `zstd -d --patch-from` on the same old and new files, in two forms:
//   - plain: zstd writes the new file and ends (nothing reaches the disk);
//   - durable: zstd writes it beside the old one, then the file is flushed
//     (fsync), renamed over the old one and its folder flushed, the least a
//     patch that survives a power loss costs, as ours survives one.
// zstd starts from a small launcher process (testing/BenchLauncher.h), not from
// this one. The files each side starts from are in the page cache and flushed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PatchFormat.h"
#include "PatchLibrary.h"
#include "testing/BenchRounds.h"
#include "testing/BenchLauncher.h"

namespace {

using velmora::testing::BenchLauncher;

struct Data {
    std::filesystem::path root;
    std::string old, now;
    Data() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-patch-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        old.resize(50u << 20);
        uint32_t x = 12345;
        for (auto& c : old) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        now = old;
        for (size_t at = 1000; at < now.size(); at += 1 << 20) now.replace(at, 16, "sixteen new byte");
        std::filesystem::create_directories(root / "inst");
        std::filesystem::create_directories(root / "peer");
        Write(root / "old", old);
        Write(root / "new", now);
        Write(root / "p.rtp", velmora::patchlib::MakePatch({{"f", old}}, {{"f", now}}));
        if (!BenchLauncher::Shared().Run({"/usr/bin/zstd", "-q", "-f", "--long=27", "-19",
                                          "--patch-from=" + (root / "old").string(), (root / "new").string(), "-o",
                                          (root / "p.zst").string()}))
            std::abort();
    }
    ~Data() { std::filesystem::remove_all(root); }
    // Written and flushed, so that no write-back of it falls into a timed run.
    static void Write(const std::filesystem::path& f, const std::string& s) {
        int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size()) || ::fsync(fd) != 0) std::abort();
        ::close(fd);
    }
    std::vector<std::string> Zstd(const std::filesystem::path& out) const {
        return {"/usr/bin/zstd", "-q", "-f", "-d", "--long=27", "--patch-from=" + (root / "old").string(),
                (root / "p.zst").string(), "-o", out.string()};
    }
};

Data& Shared() {
    static Data data;
    return data;
}

bool Fsync(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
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
BENCHMARK(BM_ApplyThroughLibrary)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForRounds<5>)->UseRealTime();

void BM_ZstdPatchFromProgram(benchmark::State& state) {
    Data& d = Shared();
    const auto args = d.Zstd(d.root / "out");
    for (auto _ : state)
        if (!BenchLauncher::Shared().Run(args)) state.SkipWithError("zstd failed");
}
BENCHMARK(BM_ZstdPatchFromProgram)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForRounds<5>)->UseRealTime();

void BM_ZstdPatchFromDurable(benchmark::State& state) {
    Data& d = Shared();
    const std::filesystem::path target = d.root / "peer/f", temp = d.root / "peer/f.new";
    const auto args = d.Zstd(temp);
    for (auto _ : state) {
        if (!BenchLauncher::Shared().Run(args) || !Fsync(temp) || ::rename(temp.c_str(), target.c_str()) != 0 ||
            !Fsync(target.parent_path()))
            state.SkipWithError("zstd failed");
    }
}
BENCHMARK(BM_ZstdPatchFromDurable)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForRounds<5>)->UseRealTime();

}  // namespace
