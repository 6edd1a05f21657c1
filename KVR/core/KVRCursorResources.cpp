/*
 * Serves cursors from two fixed id tables. A static id gets its handle on the first request and
 * keeps it for the rest of the run, while animated bytes are built anew on each call unless an
 * override for that id answers first. No lock guards the two shared maps, so calls must not
 * overlap across threads.
 */
#include "KVR/core/KVRCursorResources.h"

#include <algorithm>
#include <map>

namespace KVRCursorResources {

namespace {

constexpr uint32_t kStaticCursors[] = {123, 124, 125, 126, 127, 128, 129, 130, 132,
                                       133, 135, 136, 137, 139, 141, 153, 154};

struct Animated {
    uint32_t frames;
    uint32_t rate;
};
const std::map<uint32_t, Animated> kAnimatedCursors = {{150, {8, 6}}, {151, {12, 5}}};

std::map<uint32_t, velmora::platform::CursorHandle>& Loaded() {
    static std::map<uint32_t, velmora::platform::CursorHandle> loaded;
    return loaded;
}

std::map<uint32_t, std::optional<std::string>>& Overrides() {
    static std::map<uint32_t, std::optional<std::string>> overrides;
    return overrides;
}

}  // namespace

velmora::platform::CursorHandle LoadCursor(void*, uint32_t id) {
    if (std::find(std::begin(kStaticCursors), std::end(kStaticCursors), id) == std::end(kStaticCursors))
        return 0;
    auto& loaded = Loaded();
    auto it = loaded.find(id);
    if (it == loaded.end()) {
        velmora::platform::CursorInfo info;
        info.resourceId = id;
        // Whatever Create returns is kept, even a 0, so a later call for this id does not try
        // again.
        it = loaded.emplace(id, velmora::platform::Cursors::Create(info)).first;
    }
    return it->second;
}

std::optional<std::string> FindAnimatedCursor(uint32_t id) {
    // An entry holding nullopt returns here too, so a removed 150 does not fall through to its 8
    // frames at rate 6.
    if (auto o = Overrides().find(id); o != Overrides().end())
        return o->second;
    const auto it = kAnimatedCursors.find(id);
    if (it == kAnimatedCursors.end())
        return std::nullopt;
    return velmora::platform::BuildAnimatedCursor(it->second.frames, it->second.rate);
}

void OverrideAnimatedCursor(uint32_t id, std::optional<std::string> bytes) { Overrides()[id] = std::move(bytes); }

void RestoreAnimatedCursors() { Overrides().clear(); }

}  // namespace KVRCursorResources
