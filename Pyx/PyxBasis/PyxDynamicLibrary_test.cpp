/*
 * Loads the library named by PYX_TEST_LIBRARY, calls a function and reads a value through the
 * imported addresses, then checks that a failed Open leaves the object closed with an error text.
 */
#include "Pyx/PyxBasis/PyxDynamicLibrary.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace {

TEST(DynamicLibrary, OpenImportClose) {
    for (bool bindNow : {true, false}) {
        Pyx::DynamicLibrary lib;
        ASSERT_TRUE(lib.Open(Pyx::W(PYX_TEST_LIBRARY), bindNow, nullptr)) << lib.GetError();
        auto add = reinterpret_cast<int (*)(int, int)>(lib.Import("PyxTestAdd"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(2, 40), 42);
        EXPECT_EQ(*static_cast<int*>(lib.Import("PyxTestValue")), 42);
        EXPECT_EQ(lib.Import("NoSuchExport"), nullptr);
        lib.Close();
        EXPECT_FALSE(lib.IsOpen());
        // Close reset the handle, so Import returns null without asking the loader.
        EXPECT_EQ(lib.Import("PyxTestAdd"), nullptr);
    }
}

TEST(DynamicLibrary, BackslashPathsAndFailures) {
    std::string path = PYX_TEST_LIBRARY;
    std::u16string windowsForm = Pyx::W(path);
    for (auto& c : windowsForm)
        if (c == u'/')
            c = u'\\';
    Pyx::DynamicLibrary lib;
    // Succeeds only if Open turns the backslashes into slashes before dlopen sees the path.
    EXPECT_TRUE(lib.Open(windowsForm)) << lib.GetError();

    // The last case names a library that does load, so only its non-null search context can make
    // Open fail.
    struct {
        const char* label;
        std::u16string path;
        const void* reserved;
    } bad[] = {{"missing", u"/nonexistent/libnothing.so", nullptr},
               {"empty", u"", nullptr},
               {"not_a_library", u"/etc/hostname", nullptr},
               {"search_context", Pyx::W(path), &path}};
    for (const auto& c : bad) {
        Pyx::DynamicLibrary l;
        EXPECT_FALSE(l.Open(c.path, true, c.reserved)) << c.label;
        EXPECT_FALSE(l.IsOpen()) << c.label;
        EXPECT_FALSE(l.GetError().empty()) << c.label;
    }
}

}  // namespace
