/*
 * Checks the wrapper against a real temporary folder, with paths in both slash directions, a
 * folder, and targets missing with and without their parent.
 */
#include "KVR/core/KVRFileExists.h"

#include <gtest/gtest.h>

#include <string>

#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

namespace {

// The engine call answers 0 for "exists"; the wrapper must say true exactly then.
TEST(KVRFileExists, TrueExactlyWhenSomethingIsThere) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "version.txt", "5.0.5038");
    auto windows = [](std::string path) {
        for (char& c : path)
            if (c == '/') c = '\\';
        return Pyx::W(path);
    };
    const struct {
        const char* label;
        std::u16string path;
        bool exists;
    } cases[] = {
        {"file", Pyx::W((dir / "version.txt").string()), true},
        {"file, backslashes", windows((dir / "version.txt").string()), true},
        {"folder", Pyx::W(dir.path().string()), true},
        {"missing", Pyx::W((dir / "KVRPatch.txt").string()), false},
        {"missing folder", windows((dir / "Plugins" / "PluginsConfig.txt").string()), false},
    };
    // EXPECT_EQ carries on after a failure, so one run reports each wrong row by its label.
    for (const auto& c : cases) EXPECT_EQ(KVRFileExists(c.path.c_str()), c.exists) << c.label;
    // Null needs its own check: the rows hold std::u16string, whose c_str() is never null.
    EXPECT_FALSE(KVRFileExists(nullptr));
}

}  // namespace
