/*
 * Runs the selector over a table of option strings and mode lists, and compares the result and the
 * chosen mode. A fresh selector and fresh options for each case keep one case from affecting the
 * next.
 */
#include "standins/KVRRendererOriginal/KVRDisplaySelector.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxOptions.h"

namespace {

TEST(DisplaySelector, PicksTheAskedSizeElseTheLargestRichestMode) {
    const std::vector<Pyx::VideoMode> modes = {
        {800, 600, 32, 60}, {1280, 1024, 16, 85}, {1280, 1024, 32, 60}, {1280, 1024, 32, 75}, {1920, 1080, 32, 60},
    };
    struct Case {
        const char16_t* options;
        std::vector<Pyx::VideoMode> modes;
        bool found;
        Pyx::VideoMode chosen;
    };
    // In the first case three modes share the asked size: 32 bits beats 16 despite its 85 Hz, then
    // 75 Hz beats 60.
    const Case cases[] = {
        {u"-width=1280 -height=1024", modes, true, {1280, 1024, 32, 75}},
        {u"-width=800 -height=600", modes, true, {800, 600, 32, 60}},
        {u"-width=1024 -height=768", modes, true, {1920, 1080, 32, 60}},  // not offered: the best mode
        {u"-width=1280", modes, true, {1920, 1080, 32, 60}},              // half a size is no size
        {u"", modes, true, {1920, 1080, 32, 60}},
        {u"", {}, false, {}},
    };
    for (const Case& c : cases) {
        Pyx::Options options;
        options.Init(u"Tarnwick", c.options);
        Pyx::VideoMode chosen;
        auto* selector = new KVRDisplaySelector;
        EXPECT_EQ(selector->SelectVideoMode(options, c.modes, chosen), c.found);
        if (c.found) {
            EXPECT_EQ(chosen, c.chosen);
        }
        // Zero shows that selecting kept no reference beyond the creator's.
        EXPECT_EQ(selector->ReleaseReference(), 0);
    }
}

}  // namespace
