// Mouse cursors of the window system: cursor handles, the cursor that shows,
// the main window class's cursor, and animated cursor files.
//
// A handle names one loaded cursor for the life of the process (0 is no
// cursor); Describe tells where it came from. SetCursor makes a cursor (or
// none) the one that shows and answers the previous one; every call is
// counted so that a caller's re-application can be observed.
//
// Animated cursor files are RIFF "ACON" files: an "anih" header chunk (36
// bytes: size, frames, steps, width, height, bits, planes, display rate,
// flags), optional "rate" and "seq " chunks and a "LIST" "fram" list with one
// "icon" chunk per frame, each an icon or cursor image starting with its
// directory (reserved 0, type 1 or 2, at least one image). ParseAnimatedCursor
// checks every size against the bytes at hand and the frame count against the
// icons found; it answers nothing for anything else. LoadFromFile reads at most
// kMaxAnimatedCursorBytes. Handles and the showing cursor are guarded by a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

using CursorHandle = uint32_t;

struct AnimatedCursor {
    uint32_t frames = 0;
    uint32_t steps = 0;
    uint32_t displayRate = 0;  // in 1/60 s
    bool operator==(const AnimatedCursor&) const = default;
};

struct CursorInfo {
    enum class Source { Resource, AnimatedFile };
    Source source = Source::Resource;
    uint32_t resourceId = 0;  // Resource: the program's cursor resource
    AnimatedCursor animation;  // AnimatedFile
};

constexpr std::size_t kMaxAnimatedCursorBytes = 4 * 1024 * 1024;

std::optional<AnimatedCursor> ParseAnimatedCursor(std::string_view bytes);
// An animated cursor file of `frames` frames of one small cursor image each,
// shown in order at `displayRate`.
std::string BuildAnimatedCursor(uint32_t frames, uint32_t displayRate);

class Cursors {
public:
    static CursorHandle Create(const CursorInfo& info);
    static std::optional<CursorInfo> Describe(CursorHandle cursor);
    // 0 when the file cannot be read or is not an animated cursor.
    static CursorHandle LoadFromFile(const std::filesystem::path& file);

    static CursorHandle SetCursor(CursorHandle cursor);
    static CursorHandle GetCursor();
    static uint64_t GetSetCount();
    static void SetClassCursor(CursorHandle cursor);
    static CursorHandle GetClassCursor();
};

}  // namespace velmora::platform
