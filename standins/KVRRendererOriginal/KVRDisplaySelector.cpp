#include "standins/KVRRendererOriginal/KVRDisplaySelector.h"

#include <cstdint>
#include <tuple>

#include "Pyx/PyxBasis/PyxOptions.h"

namespace {

auto Rank(const Pyx::VideoMode& m) {
    return std::make_tuple(uint64_t{m.width} * m.height, m.bitsPerPixel, m.refreshRate);
}

}  // namespace

bool KVRDisplaySelector::SelectVideoMode(const Pyx::Options& options, const std::vector<Pyx::VideoMode>& modes,
                                         Pyx::VideoMode& chosen) {
    if (modes.empty())
        return false;
    uint32_t width = 0, height = 0;
    const bool sized = options.Get(u"width", width, 0u) && options.Get(u"height", height, 0u);
    bool sizeOffered = false;
    if (sized)
        for (const Pyx::VideoMode& m : modes)
            sizeOffered = sizeOffered || (m.width == width && m.height == height);
    const Pyx::VideoMode* best = nullptr;
    for (const Pyx::VideoMode& m : modes) {
        if (sizeOffered && (m.width != width || m.height != height))
            continue;
        if (!best || Rank(m) > Rank(*best))
            best = &m;
    }
    chosen = *best;
    return true;
}
