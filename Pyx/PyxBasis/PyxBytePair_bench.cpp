// Byte-pair unpacking against zlib's inflate of the same data. Both sides work
// on 1 MB cut into blocks of 32767 bytes, as block files store them, and
// unpack every block into its place in a 1 MB destination; zlib also inflates
// the whole megabyte as one stream (its best case). Throughput counts unpacked
// bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Pyx/PyxBasis/PyxBytePair.h"
#include "testing/SampleData.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// 1048576 bytes; at 32767 a block that makes 32 full blocks and a last one of 32 bytes, so a short
// final block is part of the measurement.
constexpr std::size_t kSize = 1 << 20;

// The function-local statics build both samples on the first call, whatever kind is asked for.
// Each benchmark calls this before its timed loop, so generating the data is not measured.
const Bytes& Data(int kind) {
    static const Bytes text = velmora::testing::ConfigText(kSize);
    static const Bytes mesh = velmora::testing::MeshBinary(kSize);
    return kind == 0 ? text : mesh;
}

// `stored` marks a payload that is a raw copy and must be copied rather than unpacked; blocks made
// by DeflateBlocks always have it false.
struct Block {
    Bytes payload;
    bool stored;
};

std::vector<Block> PackBlocks(const Bytes& data) {
    std::vector<Block> blocks;
    for (std::size_t at = 0; at < data.size(); at += Pyx::BPE::kMaxBlock) {
        std::size_t n = std::min(Pyx::BPE::kMaxBlock, data.size() - at);
        Bytes out(n);
        // Pack gets room for exactly n bytes. A result of n means it gave the raw data back
        // instead of a stream, which is what `stored` records below.
        std::size_t m = Pyx::BPE::Pack(out.data(), data.data() + at, n);
        out.resize(m);
        blocks.push_back({std::move(out), m == n});
    }
    return blocks;
}

std::vector<Block> DeflateBlocks(const Bytes& data, std::size_t blockSize) {
    std::vector<Block> blocks;
    for (std::size_t at = 0; at < data.size(); at += blockSize) {
        std::size_t n = std::min(blockSize, data.size() - at);
        uLongf m = compressBound(n);
        Bytes out(m);
        // m goes in as the room in `out` and comes back as the compressed length, so the resize
        // must follow.
        if (compress2(out.data(), &m, data.data() + at, n, Z_DEFAULT_COMPRESSION) != Z_OK) std::abort();
        out.resize(m);
        blocks.push_back({std::move(out), false});
    }
    return blocks;
}

std::size_t PayloadBytes(const std::vector<Block>& blocks) {
    std::size_t n = 0;
    for (const auto& b : blocks) n += b.payload.size();
    return n;
}

void BytePairUnpack(benchmark::State& state) {
    const Bytes& data = Data(static_cast<int>(state.range(0)));
    auto blocks = PackBlocks(data);
    Bytes out(data.size());
    for (auto _ : state) {
        std::uint8_t* at = out.data();
        for (const auto& b : blocks) {
            if (b.stored) {
                std::memcpy(at, b.payload.data(), b.payload.size());
                at += b.payload.size();
                continue;
            }
            // A block's place follows from the lengths of those before it. The room offered is a
            // whole block or what is left: 32 bytes for the last one, after 32 * 32767 = 1048544.
            auto r = Pyx::BPE::Unpack(at, std::min<std::size_t>(Pyx::BPE::kMaxBlock, out.data() + out.size() - at),
                                      b.payload.data(), b.payload.size());
            if (!r.ok()) std::abort();
            at += r.length;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Compared once, outside the timed loop, so it sees the result of the last pass only.
    if (out != data) state.SkipWithError("unpacked data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(PayloadBytes(blocks)) / data.size();
}

void ZlibInflate(benchmark::State& state, std::size_t blockSize) {
    const Bytes& data = Data(static_cast<int>(state.range(0)));
    auto blocks = DeflateBlocks(data, blockSize);
    Bytes out(data.size());
    z_stream z{};
    if (inflateInit(&z) != Z_OK) std::abort();
    for (auto _ : state) {
        std::uint8_t* at = out.data();
        for (const auto& b : blocks) {
            // Starts the next stream while keeping the memory inflateInit allocated, so the loop
            // measures decompression and not allocation.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(b.payload.data());
            z.avail_in = static_cast<uInt>(b.payload.size());
            z.next_out = at;
            z.avail_out = static_cast<uInt>(out.data() + out.size() - at);
            // Each payload is a complete zlib stream and the output has all the remaining room, so
            // a single call with Z_FINISH must reach the end; any other result aborts.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
            at = z.next_out;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    inflateEnd(&z);
    if (out != data) state.SkipWithError("inflated data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(PayloadBytes(blocks)) / data.size();
}

void ZlibInflateBlocks(benchmark::State& state) { ZlibInflate(state, Pyx::BPE::kMaxBlock); }
void ZlibInflateWhole(benchmark::State& state) { ZlibInflate(state, kSize); }

// Argument 0: configuration-like text; 1: mesh-like binary.
BENCHMARK(BytePairUnpack)->ArgName("binary")->Arg(0)->Arg(1);
BENCHMARK(ZlibInflateBlocks)->ArgName("binary")->Arg(0)->Arg(1);
BENCHMARK(ZlibInflateWhole)->ArgName("binary")->Arg(0)->Arg(1);

}  // namespace
