/*
 * Reads, decodes and builds patches. ParsePatch walks the bytes with a Reader and fills a list of
 * FileChange whose data still points into those bytes, so they must outlive the list. DecodeEntry
 * then takes one change at a time, checks the old contents of a delta, and streams the zstd output
 * to the sink while it keeps a running size and CRC-32. MakePatch goes the other way: it compares
 * two sets of files by path and writes the fields in the order ParsePatch reads them.
 */
#include "PatchFormat.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // window-size limits
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "Pyx/PyxBasis/PyxLargePages.h"

namespace velmora::patchlib {

namespace {

constexpr char kMagic[] = "VLPATCH1";

// A cursor over the patch bytes: `in` is what is still unread. Take checks the length before it
// moves, so a failed read leaves `in` and `out` as they were.
struct Reader {
    std::string_view in;
    bool Take(size_t n, std::string_view& out) {
        if (in.size() < n) return false;
        out = in.substr(0, n);
        in.remove_prefix(n);
        return true;
    }
    template <class T>
    bool Num(T& out) {
        std::string_view b;
        if (!Take(sizeof(T), b)) return false;
        uint64_t v = 0;
        // Goes through uint8_t because a plain char may be signed, and a byte from 0x80 up would
        // then spread ones over the higher bits. The bytes 34 12 give 0x1234 on any host.
        for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(static_cast<uint8_t>(b[i])) << (8 * i);
        out = static_cast<T>(v);
        return true;
    }
};

template <class T>
void Put(std::string& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((uint64_t(value) >> (8 * i)) & 0xFF);
}

// The smallest power of two that holds `size`, kept within zstd's limits: 300,000 gives 19, since
// 2^18 is 262,144 and 2^19 is 524,288.
int WindowLog(uint64_t size) {
    int log = ZSTD_WINDOWLOG_MIN;
    while (log < ZSTD_WINDOWLOG_MAX_64 && (uint64_t(1) << log) < size) ++log;
    return log;
}

}  // namespace

bool PlainRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    size_t start = 0;
    // Runs once per part, with `start` just past the last slash. For "a/b" it takes 0 and 2, then
    // ends at 4, past the length of 3.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos ||
            part.find('\\') != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

uint32_t Crc32(std::string_view bytes) { return Crc32(0, bytes); }

uint32_t Crc32(uint32_t start, std::string_view bytes) {
    uLong crc = start;
    while (!bytes.empty()) {
        // zlib's length is a uInt, narrower than size_t on 64-bit systems, so long input goes in
        // pieces of at most 1 GiB, each continuing the CRC of the one before.
        uInt n = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
        bytes.remove_prefix(n);
    }
    return static_cast<uint32_t>(crc);
}

bool ParsePatch(std::string_view bytes, std::vector<FileChange>& changes, std::string& error) {
    changes.clear();
    Reader r{bytes};
    std::string_view magic;
    uint32_t count = 0;
    if (!r.Take(8, magic) || magic != std::string_view(kMagic, 8) || !r.Num(count)) {
        error = "not a patch file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FileChange c;
        uint16_t pathLength = 0;
        uint8_t kind = 0;
        uint64_t dataLength = 0;
        std::string_view path;
        // The reads run left to right and stop at the first failure, so their order is the file
        // layout. dataLength is compared as 64 bits before the cast, which could otherwise shorten
        // a huge value to one that fits where size_t is 32 bits.
        if (!r.Num(pathLength) || !r.Take(pathLength, path) || !r.Num(kind) || !r.Num(c.oldSize) ||
            !r.Num(c.oldCrc) || !r.Num(c.newSize) || !r.Num(c.newCrc) || !r.Num(dataLength) ||
            dataLength > r.in.size() || !r.Take(static_cast<size_t>(dataLength), c.data)) {
            error = "patch file cut short";
            return false;
        }
        // Kinds above 2 are refused here, before the cast, so a parsed change holds one of the
        // three ChangeKind values.
        if (kind > 2 || !PlainRelativePath(path)) {
            error = "bad entry in the patch file";
            return false;
        }
        c.kind = static_cast<ChangeKind>(kind);
        c.path = std::string(path);
        changes.push_back(std::move(c));
    }
    if (!r.in.empty()) {
        error = "trailing bytes after the patch";
        return false;
    }
    return true;
}

bool DecodeEntry(const FileChange& change, std::string_view old,
                 const std::function<bool(std::string_view piece)>& sink,
                 const std::function<void(uint32_t fraction)>& progress, std::string& error) {
    if (change.kind == ChangeKind::Delete) return true;
    // Checked before the first piece reaches the sink: with other old contents the prefix would be
    // wrong and the output useless.
    if (change.kind == ChangeKind::Delta && (old.size() != change.oldSize || Crc32(old) != change.oldCrc)) {
        error = "the file to patch is not the expected version: " + change.path;
        return false;
    }
    // The window grows to the whole new file: it comes in large blocks (PyxLargePages.h).
    const ZSTD_customMem largeBlocks{[](void*, size_t bytes) { return Pyx::LargePages::Allocate(bytes); },
                                     [](void*, void* block) { Pyx::LargePages::Free(block); }, nullptr};
    ZSTD_DCtx* dctx = ZSTD_createDCtx_advanced(largeBlocks);
    if (!dctx) {
        error = "out of memory";
        return false;
    }
    // The window never needs to exceed the old and new contents together.
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, WindowLog(change.oldSize + std::min<uint64_t>(change.newSize, uint64_t(1) << 40)));
    // zstd keeps a reference to the prefix and does not copy it, so `old` must stay in place until
    // decoding ends.
    if (change.kind == ChangeKind::Delta) ZSTD_DCtx_refPrefix(dctx, old.data(), old.size());
    std::string out(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{change.data.data(), change.data.size(), 0};
    uint64_t written = 0;
    uLong crc = 0;
    bool ok = true;
    size_t ret = 1;
    while (ok) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        ret = ZSTD_decompressStream(dctx, &o, &in);
        if (ZSTD_isError(ret)) {
            error = std::string("damaged patch data: ") + ZSTD_getErrorName(ret);
            ok = false;
            break;
        }
        if (o.pos > 0) {
            // `written` never exceeds newSize, so the subtraction cannot wrap. The test comes
            // before the sink, which therefore never gets more than newSize bytes.
            if (o.pos > change.newSize - written) {
                error = "patch data longer than its file: " + change.path;
                ok = false;
                break;
            }
            written += o.pos;
            crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(o.pos));
            if (!sink(std::string_view(out.data(), o.pos))) {
                error = "cannot write " + change.path;
                ok = false;
                break;
            }
            if (progress && change.newSize)
                progress(static_cast<uint32_t>(static_cast<double>(written) / static_cast<double>(change.newSize) * 32768.0));
        }
        if (ret == 0 && in.pos == in.size) break;  // the frame is complete
        // All input is used but the frame is not finished. Room left in the output means the
        // decoder has nothing more to flush, so data is missing; a full output buffer may just
        // need another round.
        if (in.pos == in.size && o.pos < o.size) {
            error = "patch data cut short: " + change.path;
            ok = false;
        }
    }
    ZSTD_freeDCtx(dctx);
    // The sink has already taken the pieces by now, so after a false result the caller must
    // discard what it wrote.
    if (ok && (written != change.newSize || static_cast<uint32_t>(crc) != change.newCrc)) {
        error = "patched file does not match its checksum: " + change.path;
        ok = false;
    }
    return ok;
}

std::string MakePatch(const std::vector<std::pair<std::string, std::string>>& old,
                      const std::vector<std::pair<std::string, std::string>>& now, int level) {
    // Maps keyed by path give entries in path order, whatever the order of the input; for a path
    // listed twice the last contents count.
    std::map<std::string, const std::string*> before;
    for (const auto& [path, data] : old) before[path] = &data;
    std::vector<std::string> entries;
    auto entry = [&](const std::string& path, ChangeKind kind, const std::string* was, const std::string* is,
                     std::string data) {
        std::string e;
        Put<uint16_t>(e, static_cast<uint16_t>(path.size()));
        e += path;
        Put<uint8_t>(e, static_cast<uint8_t>(kind));
        Put<uint64_t>(e, was ? was->size() : 0);
        Put<uint32_t>(e, was ? Crc32(*was) : 0);
        Put<uint64_t>(e, is ? is->size() : 0);
        Put<uint32_t>(e, is ? Crc32(*is) : 0);
        Put<uint64_t>(e, data.size());
        e += data;
        entries.push_back(std::move(e));
    };
    auto compress = [level](const std::string& data, const std::string* prefix) {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
        // Covers the larger of the two contents, which is never above their sum, the figure
        // DecodeEntry sets its own window limit from.
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, WindowLog(std::max(data.size(), prefix ? prefix->size() : 0)));
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
        if (prefix) {
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
            ZSTD_CCtx_refPrefix(cctx, prefix->data(), prefix->size());
        }
        std::string out(ZSTD_compressBound(data.size()), '\0');
        size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
        ZSTD_freeCCtx(cctx);
        out.resize(ZSTD_isError(n) ? 0 : n);
        return out;
    };
    std::map<std::string, const std::string*> after;
    for (const auto& [path, data] : now) after[path] = &data;
    // A path with equal contents on both sides gets no entry at all. Deletes are added by the loop
    // after this one, so they stand last in the patch.
    for (const auto& [path, data] : after) {
        auto was = before.find(path);
        if (was == before.end()) entry(path, ChangeKind::Whole, nullptr, data, compress(*data, nullptr));
        else if (*was->second != *data) entry(path, ChangeKind::Delta, was->second, data, compress(*data, was->second));
    }
    for (const auto& [path, data] : before)
        if (!after.count(path)) entry(path, ChangeKind::Delete, data, nullptr, {});
    std::string patch(kMagic, 8);
    Put<uint32_t>(patch, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) patch += e;
    return patch;
}

}  // namespace velmora::patchlib
