/*
 * Parses and builds animated cursor files and keeps the process-wide table of cursor handles.
 * Loading a file checks its size, reads it whole, parses it and registers the result with Create,
 * which hands out the handle. The parser works on views into the caller's bytes and uses the same
 * chunk splitter for the file and for its frame list. The handle table, the showing cursor, the
 * class cursor and the call count live in one State, and each access takes its lock.
 */
#include "platform/Cursors.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::platform {

namespace {

// Each byte goes through uint8_t first, since a signed char of 0x80 or more would spread its sign
// into the higher bits. The caller must make sure that four bytes exist at this offset.
uint32_t Le32(std::string_view b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t Le16(std::string_view b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Both views point into the bytes given to Chunks and are valid only as long as those are.
struct Chunk {
    std::string_view id;
    std::string_view body;
};

// Splits `bytes` into chunks (id, 32-bit size, body, pad byte to an even size).
std::optional<std::vector<Chunk>> Chunks(std::string_view bytes) {
    std::vector<Chunk> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8)
            return std::nullopt;
        const uint32_t size = Le32(bytes, at + 4);
        // Subtracting from what is left, instead of adding to the offset, keeps a huge size from
        // wrapping around. The check above guarantees that at least 8 bytes remain.
        if (size > bytes.size() - at - 8)
            return std::nullopt;
        out.push_back(Chunk{bytes.substr(at, 4), bytes.substr(at + 8, size)});
        at += 8 + static_cast<std::size_t>(size);
        // A 5-byte body at offset 0 ends at 13 and the next chunk starts at 14. A missing pad byte
        // at the very end is accepted.
        if ((size & 1) != 0 && at < bytes.size())
            ++at;
    }
    return out;
}

// The directory takes 6 bytes and each entry 16, so two images need at least 38 bytes. Only the
// directory is checked, not the image data it points to.
bool IsIconImage(std::string_view icon) {
    if (icon.size() < 6 + 16)
        return false;
    const uint16_t type = Le16(icon, 2);
    const uint16_t count = Le16(icon, 4);
    return Le16(icon, 0) == 0 && (type == 1 || type == 2) && count >= 1 && icon.size() >= 6 + 16u * count;
}

struct State {
    Pyx::CheckedMutex lock;
    std::vector<CursorInfo> cursors VELMORA_GUARDED_BY(lock);  // handle n is cursors[n - 1]
    CursorHandle showing VELMORA_GUARDED_BY(lock) = 0;
    CursorHandle classCursor VELMORA_GUARDED_BY(lock) = 0;
    uint64_t sets VELMORA_GUARDED_BY(lock) = 0;
};

// The state is never deleted, so code that runs during static destruction can still use it.
State& Global() {
    static State* const state = new State;  // lives to the end of the process
    return *state;
}

}  // namespace

std::optional<AnimatedCursor> ParseAnimatedCursor(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "ACON")
        return std::nullopt;
    const uint32_t riffSize = Le32(bytes, 4);
    // The RIFF size counts the four bytes of ACON, hence the minimum of 4 and the subtraction
    // below. Bytes after the stated size are ignored.
    if (riffSize < 4 || riffSize > bytes.size() - 8)
        return std::nullopt;
    const auto chunks = Chunks(bytes.substr(12, riffSize - 4));
    if (!chunks)
        return std::nullopt;

    std::optional<AnimatedCursor> header;
    uint32_t icons = 0;
    bool badIcon = false;
    for (const Chunk& c : *chunks) {
        if (c.id == "anih") {
            // A second header is refused, and the size must be right both in the chunk and in the
            // header's own first field.
            if (header || c.body.size() != 36 || Le32(c.body, 0) != 36)
                return std::nullopt;
            header = AnimatedCursor{Le32(c.body, 4), Le32(c.body, 8), Le32(c.body, 28)};
        } else if (c.id == "LIST" && c.body.size() >= 4 && c.body.substr(0, 4) == "fram") {
            const auto frames = Chunks(c.body.substr(4));
            if (!frames)
                return std::nullopt;
            for (const Chunk& f : *frames) {
                if (f.id != "icon")
                    continue;
                ++icons;
                badIcon = badIcon || !IsIconImage(f.body);
            }
        }
    }
    // These checks wait until all chunks are seen because the header may come after the frame
    // list. Icons are counted over all the frame lists together.
    if (!header || badIcon || header->frames == 0 || header->frames != icons || header->steps == 0)
        return std::nullopt;
    return header;
}

namespace {
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// The stored size leaves out the pad byte, which is what Chunks expects when it skips it.
void PutChunk(std::string& out, std::string_view id, std::string_view body) {
    out.append(id);
    Put32(out, static_cast<uint32_t>(body.size()));
    out.append(body);
    if ((body.size() & 1) != 0)
        out.push_back('\0');
}
// A 1x1 cursor image: directory, one entry, bitmap header, one pixel and its mask row.
std::string TinyCursorImage() {
    std::string bitmap;
    Put32(bitmap, 40);
    Put32(bitmap, 1);
    Put32(bitmap, 2);  // colour and mask halves
    Put16(bitmap, 1);
    Put16(bitmap, 32);
    // Six zero fields bring the bitmap header to the 40 bytes it states: 12 + 4 + 24.
    for (int i = 0; i < 6; ++i)
        Put32(bitmap, 0);
    Put32(bitmap, 0xFF000000u);  // the pixel
    Put32(bitmap, 0);            // the mask row
    std::string image;
    Put16(image, 0);
    Put16(image, 2);  // a cursor
    Put16(image, 1);
    image.push_back(1);  // width
    image.push_back(1);  // height
    image.push_back(0);
    image.push_back(0);
    Put16(image, 0);  // hot spot x
    Put16(image, 0);  // hot spot y
    Put32(image, static_cast<uint32_t>(bitmap.size()));
    // 6 bytes of directory and 16 of entry come before the bitmap.
    Put32(image, 22);  // the bitmap follows the entry
    return image + bitmap;
}
}  // namespace

std::string BuildAnimatedCursor(uint32_t frames, uint32_t displayRate) {
    // Nine 32-bit values make the 36 bytes the parser demands. The steps equal the frames, so with
    // 0 frames the parser refuses the result.
    std::string header;
    for (uint32_t v : {36u, frames, frames, 0u, 0u, 0u, 0u, displayRate, 1u})
        Put32(header, v);
    std::string list = "fram";
    const std::string image = TinyCursorImage();
    for (uint32_t i = 0; i < frames; ++i)
        PutChunk(list, "icon", image);
    std::string body = "ACON";
    PutChunk(body, "anih", header);
    PutChunk(body, "LIST", list);
    std::string file;
    PutChunk(file, "RIFF", body);
    return file;
}

// The handle is the table's size after the insertion, so the first one is 1 and 0 stays free for
// no cursor. Entries are never removed, which keeps old handles valid.
CursorHandle Cursors::Create(const CursorInfo& info) {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    s.cursors.push_back(info);
    return static_cast<CursorHandle>(s.cursors.size());
}

std::optional<CursorInfo> Cursors::Describe(CursorHandle cursor) {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    if (cursor == 0 || cursor > s.cursors.size())
        return std::nullopt;
    return s.cursors[cursor - 1];
}

CursorHandle Cursors::LoadFromFile(const std::filesystem::path& file) {
    std::error_code ec;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxAnimatedCursorBytes)
        return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return 0;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that became shorter after its size was taken is refused.
    if (static_cast<std::size_t>(in.gcount()) != bytes.size())
        return 0;
    const auto animation = ParseAnimatedCursor(bytes);
    if (!animation)
        return 0;
    CursorInfo info;
    info.source = CursorInfo::Source::AnimatedFile;
    info.animation = *animation;
    return Create(info);
}

// The handle is stored without a look at the table. Setting the cursor that already shows counts
// as a call too.
CursorHandle Cursors::SetCursor(CursorHandle cursor) {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    ++s.sets;
    const CursorHandle previous = s.showing;
    s.showing = cursor;
    return previous;
}

CursorHandle Cursors::GetCursor() {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    return s.showing;
}

uint64_t Cursors::GetSetCount() {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    return s.sets;
}

void Cursors::SetClassCursor(CursorHandle cursor) {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    s.classCursor = cursor;
}

CursorHandle Cursors::GetClassCursor() {
    State& s = Global();
    Pyx::MutexLock g(s.lock);
    return s.classCursor;
}

}  // namespace velmora::platform
