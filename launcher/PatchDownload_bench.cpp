// The download's CRC-32 as it runs (fed block by block, 10,240 bytes at a
// time, as the blocks arrive) against zlib's crc32 over the same 100 MB in one
// call.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "launcher/PatchDownload.h"

namespace {

const std::string& Patch() {
    static const std::string data = [] {
        std::string s(100u << 20, '\0');
        uint32_t x = 2463534242u;
        for (auto& c : s) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return s;
    }();
    return data;
}

void BM_DownloadCrc32InBlocks(benchmark::State& state) {
    const std::string& data = Patch();
    for (auto _ : state) {
        velmora::launcher::Crc32 crc;
        for (size_t at = 0; at < data.size(); at += 10240) crc.Update(data.data() + at, std::min<size_t>(10240, data.size() - at));
        benchmark::DoNotOptimize(crc.value());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_DownloadCrc32InBlocks)->Unit(benchmark::kMillisecond);

void BM_ZlibCrc32Whole(benchmark::State& state) {
    const std::string& data = Patch();
    for (auto _ : state) {
        uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZlibCrc32Whole)->Unit(benchmark::kMillisecond);

}  // namespace
