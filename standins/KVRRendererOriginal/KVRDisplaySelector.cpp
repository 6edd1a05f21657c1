/*
 * Picks one video mode from a list in two passes: a mode whose width is named by an option wins at
 * once, else the highest ranked mode, limited to the asked size if the list offers it.
 */
#include "standins/KVRRendererOriginal/KVRDisplaySelector.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "Pyx/PyxBasis/PyxOptions.h"

namespace {

// Tuples compare from left to right, so 1280 x 1024 at 32 bits and 60 Hz beats the same size at 16
// bits and 85 Hz. The area is multiplied in 64 bits to avoid overflow.
auto Rank(const Pyx::VideoMode& m) {
    return std::make_tuple(uint64_t{m.width} * m.height, m.bitsPerPixel, m.refreshRate);
}

}  // namespace

bool KVRDisplaySelector::SelectVideoMode(const Pyx::Options& options, const std::vector<Pyx::VideoMode>& modes,
                                         Pyx::VideoMode& chosen) {
    if (modes.empty())
        return false;
    // A numeric option that names a listed width ("-1280", as the resolution table
    // gives it) asks for the tallest mode of that width.
    const Pyx::VideoMode* named = nullptr;
    for (const Pyx::VideoMode& m : modes) {
        const std::string digits = std::to_string(m.width);
        const std::u16string name(digits.begin(), digits.end());
        if (options.Get(name.c_str()) && (!named || m.height > named->height || (m.height == named->height && Rank(m) > Rank(*named))))
            named = &m;
    }
    if (named) {
        chosen = *named;
        return true;
    }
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
    // Not null: the list has entries, and sizeOffered is set only when one matches.
    chosen = *best;
    return true;
}
