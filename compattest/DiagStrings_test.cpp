/*
 * Checks how the stored language and the block rule pick a text, using a registry store in a
 * temporary folder so that the user's own settings stay out of it.
 */
#include "compattest/DiagStrings.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace velmora::compat {
namespace {

using platform::RegistryRoot;
using platform::RegistryStore;

TEST(DiagStrings, LanguageFromTheRegistry) {
    velmora::testing::TempDir dir;
    RegistryStore store(dir.path());
    const std::u16string key = u"Software\\Velmora\\Velmora";
    struct {
        const char* name;
        std::optional<uint32_t> language;  // nullopt: no value
        bool asString;
        const char* finish;
        const char* title;
    } cases[] = {
        {"missing", std::nullopt, false, "Finish", "Velmora Compatibility Test"},
        {"English", 9, false, "Finish", "Velmora Compatibility Test"},
        {"Italian", 16, false, "Fine", "Velmora Test di Compatibilit\xC3\xA0"},
        {"German has no table", 7, false, "Finish", "Velmora Compatibility Test"},
        {"wrong type", 16, true, "Finish", "Velmora Compatibility Test"},
    };
    for (const auto& c : cases) {
        // All cases share one store, so each starts by removing the value the one before it left.
        store.DeleteValue(RegistryRoot::CurrentUser, key, u"KVRLanguage");
        // A string "16" must not be taken for the number: the read fails and English is used,
        // which the expected "Finish" shows.
        if (c.language && c.asString) store.SetString(RegistryRoot::CurrentUser, key, u"KVRLanguage", u"16");
        else if (c.language) store.SetDword(RegistryRoot::CurrentUser, key, u"KVRLanguage", *c.language);
        // A new object per case is needed, because the language is cached after the first Load.
        DiagStrings strings(store);
        EXPECT_EQ(strings.Load(139), c.finish) << c.name;
        EXPECT_EQ(strings.Load(136), c.title) << c.name;
    }
}

TEST(DiagStrings, MissingStringsAndNeutralBlocks) {
    velmora::testing::TempDir dir;
    RegistryStore store(dir.path());
    store.SetDword(RegistryRoot::CurrentUser, u"Software\\Velmora\\Velmora", u"KVRLanguage", 16);
    DiagStrings italian(store);
    DiagStrings english(std::nullopt);
    // 131 is in neither table.
    EXPECT_EQ(italian.Load(131), "???");
    EXPECT_EQ(english.Load(131), "???");
    // Id 9999 lies in the block 9984 to 9999, where neither language has a row.
    EXPECT_EQ(english.Load(9999), "???");
    // Italian has no block for 160..175: the neutral text.
    EXPECT_EQ(italian.Load(160), english.Load(160));
    EXPECT_TRUE(english.Load(160).starts_with("Velmora is configuring the software"));
    // Italian has the block of 128..143 but not 130: no fallback inside a block.
    EXPECT_EQ(english.Load(130), "TRUE");
    EXPECT_EQ(italian.Load(130), "???");
    EXPECT_EQ(english.Load(132), "http://www.velmora.example/tech-support/");
    EXPECT_EQ(italian.Load(132), english.Load(132));
}

}  // namespace
}  // namespace velmora::compat
