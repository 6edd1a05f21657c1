#include "Pyx/PyxBasis/PyxBytePair.h"

#include <array>
#include <cstring>
#include <memory>

#include "Pyx/PyxBasis/PyxLog.h"

namespace Pyx::BPE {
namespace {

constexpr std::size_t kSubBlock = 2048;
constexpr int kMaxDistinct = 210;
constexpr int kHashSize = 4096;
constexpr int kMinPairCount = 3;
constexpr int kMaxLiteralRun = 127;
constexpr int kMaxPairRun = 128;

// ---------------------------------------------------------------------------
// Packing

// The packer's work area, one allocation.
struct WorkArea {
    std::uint8_t data[kSubBlock];
    std::uint8_t left[256];   // left[c] == c: c is a literal; else c = (left[c], right[c])
    std::uint8_t right[256];  // while reading: nonzero marks a byte value that occurs
    std::uint8_t pairLeft[kHashSize];
    std::uint8_t pairRight[kHashSize];
    std::uint8_t count[kHashSize];  // 0: free slot; saturates at 255
    std::uint32_t size;
};
static_assert(sizeof(WorkArea) == 14852, "the work area is one fixed allocation");

class Packer {
public:
    explicit Packer(WorkArea& w) : w_(w) {}

    // Reads the next sub-block from input[pos...], advancing pos.
    void Read(const std::uint8_t* input, std::size_t length, std::size_t& pos) {
        std::memset(w_.count, 0, sizeof w_.count);
        std::memset(w_.right, 0, sizeof w_.right);
        for (int c = 0; c < 256; ++c) w_.left[c] = static_cast<std::uint8_t>(c);
        used_ = 0;
        w_.size = 0;
        int distinct = 0;
        while (distinct < kMaxDistinct && pos < length && w_.size < kSubBlock) {
            std::uint8_t b = input[pos++];
            if (w_.size > 0) {
                Gain(w_.data[w_.size - 1], b);
            }
            w_.data[w_.size++] = b;
            if (!w_.right[b]) {
                w_.right[b] = 1;
                ++distinct;
            }
        }
    }

    // Replaces frequent pairs by unused byte values.
    void Compress() {
        int code = 255;
        for (;;) {
            do {
                --code;
            } while (code >= 0 && (w_.left[code] != code || w_.right[code]));
            if (code < 0) return;

            int best = -1;
            int bestCount = kMinPairCount - 1;
            for (int i = 0; i < kHashSize; ++i) {
                if (w_.count[i] > bestCount) {
                    bestCount = w_.count[i];
                    best = i;
                }
            }
            if (best < 0) return;

            std::uint8_t a = w_.pairLeft[best];
            std::uint8_t b = w_.pairRight[best];
            Replace(a, b, static_cast<std::uint8_t>(code));
            w_.left[code] = a;
            w_.right[code] = b;
            w_.count[best] = 1;  // stays occupied so that probing passes over it
            // A table that could not take every pair this sub-block produced has
            // stale counts; the data and the codes are still consistent.
            if (full_) return;
        }
    }

    // Writes the current sub-block at out[pos...] below `end`; false when it
    // would reach the end. `log` (may be null) receives the table's runs.
    bool Write(std::uint8_t* out, std::size_t end, std::size_t& pos, LogClient* log) const {
        auto trace = [&](const char16_t* fmt, int value) {
            if (log) log->OutputString(LogClient::LevelDiag, fmt, value);
        };
        trace(u"Table:", 0);
        auto put = [&](std::uint8_t v) {
            if (pos + 1 >= end) return false;
            out[pos++] = v;
            return true;
        };
        auto isLiteral = [&](int c) { return w_.left[c] == c; };
        int c = 0;
        while (c < 256) {
            if (isLiteral(c)) {
                int run = 0;
                while (run < kMaxLiteralRun && c < 256 && isLiteral(c)) {
                    ++run;
                    ++c;
                }
                trace(u"Run: %d", run);
                if (!put(static_cast<std::uint8_t>(run + 127))) return false;
            } else {
                // A single literal between two pairs is cheaper inside the run
                // (one byte) than as a run of its own.
                int run = 0;
                int code = c + 1;
                while ((run < kMaxPairRun - 1 && code < 256 && !isLiteral(code)) ||
                       (run < kMaxPairRun - 3 && code + 1 < 255 && !isLiteral(code + 1))) {
                    ++run;
                    ++code;
                }
                trace(u"Pairs: %d", run);
                if (!put(static_cast<std::uint8_t>(run))) return false;
                for (int i = 0; i <= run; ++i, ++c) {
                    if (!put(w_.left[c])) return false;
                    if (!isLiteral(c) && !put(w_.right[c])) return false;
                }
            }
        }
        trace(u"Block: %d bytes", static_cast<int>(w_.size));
        if (!put(static_cast<std::uint8_t>(w_.size >> 8)) || !put(static_cast<std::uint8_t>(w_.size)))
            return false;
        if (pos + w_.size >= end) return false;
        std::memcpy(out + pos, w_.data, w_.size);
        pos += w_.size;
        return true;
    }

private:
    // Finds the slot of pair (a, b), taking a free one for a new pair. Returns
    // -1 instead of taking the last free slot, so that probing always ends.
    int Lookup(std::uint8_t a, std::uint8_t b) {
        int i = (a ^ (b << 5)) & (kHashSize - 1);
        while (w_.count[i] != 0 && (w_.pairLeft[i] != a || w_.pairRight[i] != b))
            i = (i + 1) & (kHashSize - 1);
        if (w_.count[i] == 0) {
            if (used_ + 1 >= kHashSize) {
                full_ = true;
                return -1;
            }
            ++used_;
        }
        w_.pairLeft[i] = a;
        w_.pairRight[i] = b;
        return i;
    }
    void Gain(std::uint8_t a, std::uint8_t b) {
        int i = Lookup(a, b);
        if (i >= 0 && w_.count[i] < 255) ++w_.count[i];
    }
    void Lose(std::uint8_t a, std::uint8_t b) {
        int i = Lookup(a, b);
        if (i < 0) return;
        if (w_.count[i] > 1) --w_.count[i];
        else w_.count[i] = 1;  // a slot once taken stays taken
    }

    void Replace(std::uint8_t a, std::uint8_t b, std::uint8_t code) {
        std::uint8_t* d = w_.data;
        std::uint32_t size = w_.size;
        std::uint32_t r = 0, o = 0;
        while (r < size) {
            if (r + 1 < size && d[r] == a && d[r + 1] == b) {
                if (o > 0) {
                    Lose(d[o - 1], a);
                    Gain(d[o - 1], code);
                }
                if (r + 2 < size) {
                    Lose(b, d[r + 2]);
                    Gain(code, d[r + 2]);
                }
                d[o++] = code;
                r += 2;
            } else {
                d[o++] = d[r++];
            }
        }
        w_.size = o;
    }

    WorkArea& w_;
    int used_ = 0;
    bool full_ = false;
};

// ---------------------------------------------------------------------------
// Unpacking
//
// Each code has a source and a length: a literal copies itself from kIdentity,
// a pair code that has been expanded once copies its earlier expansion from the
// output. So every code is expanded by recursion at most once per sub-block and
// afterwards costs one short copy. Short copies move 16 bytes at a time while
// the output has room for that; bytes past the expansion are overwritten next.

constexpr std::uint32_t kNotExpanded = 0;
constexpr std::uint32_t kExpanding = 0xFFFFFFFFu;
constexpr std::size_t kCopy = 16;

constexpr auto kIdentity = [] {
    std::array<std::uint8_t, 256 + kCopy> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<std::uint8_t>(c);
    return t;
}();

struct Expander {
    std::uint8_t* out;
    std::size_t capacity;
    std::size_t pos;
    Status status;
    std::uint8_t left[256];
    std::uint8_t right[256];
    const std::uint8_t* src[256];
    std::uint32_t len[256];

    // Writes the expansion of code c; false (with status set) on error. The
    // recursion is at most one level per distinct pair code, since a code seen
    // again while it is being expanded is a cycle.
    bool Emit(std::uint8_t c) {
        std::uint32_t n = len[c];
        if (n == kNotExpanded) {
            len[c] = kExpanding;
            std::size_t start = pos;
            if (!Emit(left[c]) || !Emit(right[c])) return false;
            src[c] = out + start;
            len[c] = static_cast<std::uint32_t>(pos - start);
            return true;
        }
        if (n == kExpanding) {
            status = Status::CodeCycle;
            return false;
        }
        if (capacity - pos < n) {
            status = Status::OutputFull;
            return false;
        }
        std::memcpy(out + pos, src[c], n);
        pos += n;
        return true;
    }
};

// Reads one sub-block's pair table into e.left / e.right.
Status ReadTable(Expander& e, const std::uint8_t*& p, const std::uint8_t* end) {
    std::memcpy(e.left, kIdentity.data(), 256);
    int c = 0;
    while (c < 256) {
        if (p == end) return Status::Truncated;
        int n = *p++;
        if (n > 127) {
            c += n - 127;
            if (c > 256) return Status::BadTable;
            continue;
        }
        if (c + n + 1 > 256) return Status::BadTable;
        for (int last = c + n; c <= last; ++c) {
            if (p == end) return Status::Truncated;
            e.left[c] = *p++;
            if (e.left[c] != c) {
                if (p == end) return Status::Truncated;
                e.right[c] = *p++;
            }
        }
    }
    return Status::Ok;
}

}  // namespace

std::size_t Pack(std::uint8_t* output, const std::uint8_t* input, std::size_t length) {
    LogClient* log = Log::GetClient(u"BPE");
    if (!log->IsEnabled(LogClient::LevelDiag)) log = nullptr;
    auto work = std::make_unique<WorkArea>();
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < length) {
        Packer packer(*work);
        packer.Read(input, length, in);
        packer.Compress();
        if (!packer.Write(output, length, out, log)) {
            std::memcpy(output, input, length);
            return length;
        }
    }
    return out;
}

UnpackResult Unpack(std::uint8_t* output, std::size_t capacity, const std::uint8_t* stream,
                    std::size_t length) {
    Expander e;
    e.out = output;
    e.capacity = capacity;
    e.pos = 0;
    e.status = Status::Ok;
    const std::uint8_t* p = stream;
    const std::uint8_t* const end = stream + length;
    while (p != end) {
        if (Status s = ReadTable(e, p, end); s != Status::Ok) return {e.pos, s};
        if (end - p < 2) return {e.pos, Status::Truncated};
        std::size_t size = std::size_t(p[0]) << 8 | p[1];
        p += 2;
        if (static_cast<std::size_t>(end - p) < size) return {e.pos, Status::Truncated};

        for (int c = 0; c < 256; ++c) {
            if (e.left[c] == c) {
                e.src[c] = kIdentity.data() + c;
                e.len[c] = 1;
            } else {
                e.len[c] = kNotExpanded;
            }
        }

        const std::uint8_t* const packedEnd = p + size;
        while (p != packedEnd) {
            std::uint8_t b = *p++;
            std::uint32_t n = e.len[b];
            // Known expansions of up to 16 bytes, with 16 bytes of room left.
            if (n - 1 < kCopy && capacity - e.pos >= kCopy) {
                std::memmove(output + e.pos, e.src[b], kCopy);
                e.pos += n;
                continue;
            }
            if (!e.Emit(b)) return {e.pos, e.status};
        }
    }
    return {e.pos, Status::Ok};
}

const char* StatusText(Status status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::Truncated: return "truncated stream";
    case Status::BadTable: return "pair table runs past code 255";
    case Status::CodeCycle: return "pair code expands to itself";
    case Status::OutputFull: return "unpacked data exceeds the output buffer";
    }
    return "unknown error";
}

}  // namespace Pyx::BPE
