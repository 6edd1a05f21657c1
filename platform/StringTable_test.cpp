/*
 * Checks the identifier arithmetic and then one set of tables, built so that each stage of the
 * lookup decides at least one case. Every case asks for the same text with Find and with
 * FindWithFallback, which shows where the two differ.
 */
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::platform {
namespace {

// Sub-language 3 above the low 10 bits gives 0x0C00, and primary language 9 makes it 0x0C09.
constexpr uint16_t kEnglishAustralia = MakeLangId(kLangEnglish, 3);
constexpr uint16_t kEnglishUS = MakeLangId(kLangEnglish, 1);
constexpr uint16_t kRussian = MakeLangId(25, 1);
constexpr uint16_t kItalian = MakeLangId(16, 1);

TEST(StringTable, LanguageIdentifiers) {
    EXPECT_EQ(kEnglishAustralia, 0x0C09);
    EXPECT_EQ(kRussian, 0x0419);
    EXPECT_EQ(PrimaryLangId(0x0C09), 9);
    EXPECT_EQ(SubLangId(0x0C09), 3);
}

TEST(StringTable, ExactLookupAndFallbackToEnglishThenNeutral) {
    StringTables tables{
        {kEnglishAustralia, 16, u"Velmora Launcher"},
        {kEnglishAustralia, 24, u"Another instance"},
        {kEnglishUS, 24, u"US text"},
        {kEnglishUS, 30, u"only US"},
        {kRussian, 16, u"\u0417\u0430\u043f\u0443\u0441\u043a"},
        {kLangNeutral, 160, u"neutral only"},
        {kItalian, 161, u"italiano"},
        {kLangNeutral, 161, u"neutral"},
        {kEnglishAustralia, 50, u""},  // present but empty
    };
    // Null pointers stand for a missing text, so that a text present but empty (id 50) can be told
    // from one that is not there.
    struct Case {
        uint16_t language;
        uint32_t id;
        const char16_t* exact;     // nullptr: missing
        const char16_t* fallback;  // nullptr: missing
    } cases[] = {
        {kRussian, 16, u"\u0417\u0430\u043f\u0443\u0441\u043a", u"\u0417\u0430\u043f\u0443\u0441\u043a"},
        {kRussian, 24, nullptr, u"US text"},                // English tables, lowest identifier (0x0409) first
        {kEnglishAustralia, 24, u"Another instance", u"Another instance"},
        {kEnglishAustralia, 30, nullptr, u"only US"},
        {kItalian, 160, nullptr, u"neutral only"},
        {kItalian, 161, u"italiano", u"italiano"},
        {MakeLangId(7, 1), 161, nullptr, u"neutral"},
        {kEnglishAustralia, 50, u"", u""},
        {kEnglishAustralia, 999, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto exact = tables.Find(c.language, c.id);
        auto fallback = tables.FindWithFallback(c.language, c.id);
        SCOPED_TRACE(::testing::Message() << "language " << c.language << " id " << c.id);
        // An ASSERT, since the comparison below dereferences the optional and must not be reached
        // when it is empty.
        ASSERT_EQ(exact.has_value(), c.exact != nullptr);
        if (c.exact) {
            EXPECT_EQ(*exact, c.exact);
        }
        ASSERT_EQ(fallback.has_value(), c.fallback != nullptr);
        if (c.fallback) {
            EXPECT_EQ(*fallback, c.fallback);
        }
    }
    EXPECT_TRUE(tables.HasLanguage(kRussian));
    // This is 0x0819: it shares the primary language of 0x0419 but has no table, so HasLanguage
    // must compare the whole identifier.
    EXPECT_FALSE(tables.HasLanguage(MakeLangId(25, 2)));
}

}  // namespace
}  // namespace velmora::platform
