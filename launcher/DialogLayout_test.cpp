/*
 * Checks the layout by exact rectangles: each case runs through FitLayout with one fixed set of
 * metrics, and every result is compared with the expected one at the same index. A second test
 * covers the extent computed from finished rectangles. Since the expected numbers depend on the
 * metrics, changing those means working the cases out again.
 */
#include "launcher/DialogLayout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velmora::launcher {

// Lets gtest show a mismatch as "15,103 119x17".
std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace {

using K = LayoutKind;
// Roughly what this toolkit's frames measure: a caption band of 19 pixels, 6 below the last child.
constexpr LayoutMetrics kMetrics{19, 6, 4};

// Each item reads kind, {x, y, width, height}, natural width, natural height; groups leave the
// natural size at 0.
struct Case {
    const char* what;
    std::vector<LayoutItem> items;
    std::vector<PixelRect> fitted;
};

// In the nested case the inner frame drops from 10 to 0 + 19 = 19 and its first text to 19 + 19 =
// 38. The second text lands at 38 + 22 + 4 = 64, so the inner frame ends at 64 + 22 + 6 = 92. The
// control below it then starts at 92 + 4 = 96, and the outer frame ends at 96 + 34 + 6 = 136.
TEST(DialogLayout, EveryTextFitsAndNothingOverlaps) {
    const Case cases[] = {
        {"a label keeps its descenders: it takes its natural size, centred on its row",
         {{K::Text, {15, 105, 118, 13}, 119, 17}},
         {{15, 103, 119, 17}}},
        {"a control that fits stays as drawn",
         {{K::Text, {25, 28, 127, 16}, 84, 16}},
         {{25, 28, 127, 16}}},
        {"a label grown into the field on its right: the field gives up width and keeps its right edge",
         {{K::Text, {18, 99, 144, 13}, 160, 17}, {K::Field, {168, 94, 160, 22}, 97, 27}},
         {{18, 97, 160, 17}, {182, 92, 146, 27}}},
        {"a field that cannot give up enough width moves right",
         {{K::Text, {0, 0, 100, 20}, 150, 20}, {K::Field, {104, 0, 60, 20}, 50, 20}},
         {{0, 0, 150, 20}, {154, 0, 60, 20}}},
        {"a button pushed by the button on its left moves right, and so does the next",
         {{K::Text, {0, 0, 50, 20}, 90, 20}, {K::Text, {60, 0, 50, 20}, 40, 20}, {K::Text, {120, 0, 50, 20}, 40, 20}},
         {{0, 0, 90, 20}, {94, 0, 50, 20}, {148, 0, 50, 20}}},
        {"a check box on its frame's caption goes below it; the frame grows round it and what lies below moves down",
         {{K::Group, {10, 173, 366, 35}}, {K::Text, {27, 188, 339, 16}, 324, 22}, {K::Text, {10, 214, 85, 22}, 132, 34}},
         {{10, 173, 366, 47}, {27, 192, 339, 22}, {10, 224, 132, 34}}},
        {"rows that grew keep the template's smaller gap between them",
         {{K::Text, {0, 0, 100, 16}, 100, 22}, {K::Text, {0, 18, 100, 16}, 100, 22}},
         {{0, -3, 100, 22}, {0, 21, 100, 22}}},
        {"controls side by side do not push each other down",
         {{K::Text, {0, 10, 50, 13}, 50, 17}, {K::Field, {60, 5, 80, 22}, 80, 34}},
         {{0, 8, 50, 17}, {60, -1, 80, 34}}},
        {"a frame inside a frame: the inner one grows, the outer one round it, and the control below the inner one moves",
         {{K::Group, {0, 0, 200, 120}},
          {K::Group, {10, 10, 150, 60}},
          {K::Text, {20, 30, 100, 16}, 100, 22},
          {K::Text, {20, 50, 100, 16}, 100, 22},
          {K::Text, {20, 80, 100, 20}, 100, 34}},
         {{0, 0, 200, 136}, {10, 19, 150, 73}, {20, 38, 100, 22}, {20, 64, 100, 22}, {20, 96, 100, 34}}},
        {"a control grown past its frame's right side widens the frame",
         {{K::Group, {0, 0, 100, 50}}, {K::Text, {10, 25, 80, 16}, 120, 16}},
         {{0, 0, 136, 50}, {10, 25, 120, 16}}},
    };
    for (const Case& c : cases) {
        std::vector<PixelRect> fitted = FitLayout(c.items, kMetrics);
        // ASSERT rather than EXPECT, because the loop below indexes c.fitted by the size of the
        // result.
        ASSERT_EQ(fitted.size(), c.fitted.size()) << c.what;
        for (size_t i = 0; i < fitted.size(); ++i) EXPECT_EQ(fitted[i], c.fitted[i]) << c.what << ", control " << i;
    }
}

TEST(DialogLayout, ExtentHoldsEveryControlWithItsMargin) {
    // The lowest edge gives 200 + 34 + 10 = 244; the widest gives only 110 + 10 = 120, so the
    // least width of 300 stands.
    EXPECT_EQ(LayoutExtent({{10, 10, 100, 20}, {5, 200, 50, 34}}, 10, {300, 100}), (PixelSize{300, 244}));
    // Here the width decides, with 10 + 395 + 10 = 415, while the height falls back to the least.
    EXPECT_EQ(LayoutExtent({{10, 10, 395, 20}}, 10, {300, 100}), (PixelSize{415, 100}));
    EXPECT_EQ(LayoutExtent({}, 10, {300, 100}), (PixelSize{300, 100}));
}

}  // namespace
}  // namespace velmora::launcher
