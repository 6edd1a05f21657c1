// A deterministic mutation loop for fuzz targets that define
// LLVMFuzzerTestOneInput, for builds without libFuzzer (a compiler other than
// clang, or no sanitizers): it needs no special compiler, and under a sanitizer
// build every run is checked by ASan and UBSan. It has no coverage feedback.
//
//   <fuzzer> [--seconds=N] [--runs=N] [--seed=N] [file-or-folder...]
//
// VELMORA_FUZZ_SECONDS, when set, caps the time whatever --seconds says (the CI
// run keeps its fuzzing short that way).
//
// Seeds come from the files named on the command line (the target's fuzz-seeds
// folder); each round takes a seed or an earlier input and applies a few random
// edits (bit flips, byte changes, inserts, deletes, copies of a block, splices
// with another input, interesting values).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Mutate(std::string& s, std::mt19937_64& rng, const std::vector<std::string>& pool) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 8) {
        case 0:
            if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:
            if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
            break;
        case 2:
            s.insert(pick(s.size() + 1), 1, static_cast<char>(rng()));
            break;
        case 3:
            if (!s.empty()) {
                size_t at = pick(s.size());
                s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
            }
            break;
        case 4:
            if (!s.empty()) {
                size_t from = pick(s.size());
                size_t len = 1 + pick(std::min<size_t>(32, s.size() - from));
                std::string block = s.substr(from, len);
                s.insert(pick(s.size() + 1), block);
            }
            break;
        case 5:
            if (!pool.empty()) {
                const std::string& o = pool[pick(pool.size())];
                if (!o.empty()) {
                    size_t cut = pick(s.size() + 1);
                    s = s.substr(0, cut) + o.substr(pick(o.size()));
                }
            }
            break;
        case 6: {
            static const uint32_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000,
                                                   0xffff, 0x10000, 0x7fffffff, 0x80000000u, 0xffffffffu};
            uint32_t v = interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))];
            if (s.size() >= 4) std::memcpy(&s[pick(s.size() - 3)], &v, 4);
            break;
        }
        default:
            if (s.size() > 1) s.resize(pick(s.size()));
            break;
        }
    }
    if (s.size() > (1u << 16)) s.resize(1u << 16);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    long long runs = -1;
    uint64_t seed = 12345;
    std::vector<std::string> pool;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) seconds = std::stod(a.substr(10));
        else if (a.rfind("--runs=", 0) == 0) runs = std::stoll(a.substr(7));
        else if (a.rfind("--seed=", 0) == 0) seed = std::stoull(a.substr(7));
        else if (std::filesystem::is_directory(a)) {
            for (auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) pool.push_back(ReadAll(e.path()));
        } else if (std::filesystem::is_regular_file(a)) {
            pool.push_back(ReadAll(a));
        }
    }
    if (const char* cap = std::getenv("VELMORA_FUZZ_SECONDS")) {
        const double limit = std::atof(cap);
        if (limit > 0 && limit < seconds) seconds = limit;
    }
    if (pool.empty()) pool.push_back(std::string());

    for (auto& s : pool) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());

    std::mt19937_64 rng(seed);
    auto start = std::chrono::steady_clock::now();
    long long n = 0;
    std::vector<std::string> recent = pool;
    for (;; ++n) {
        if (runs >= 0 && n >= runs) break;
        if ((n & 63) == 0 && runs < 0) {
            std::chrono::duration<double> el = std::chrono::steady_clock::now() - start;
            if (el.count() >= seconds) break;
        }
        std::string input = recent[static_cast<size_t>(rng() % recent.size())];
        Mutate(input, rng, pool);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        if (recent.size() < 256) recent.push_back(input);
        else recent[static_cast<size_t>(rng() % recent.size())] = input;
    }
    std::printf("fuzz: %lld runs, no fault\n", n);
    return 0;
}
