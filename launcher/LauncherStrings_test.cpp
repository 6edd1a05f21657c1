/*
 * The tests follow one stored registry value along the whole language path: ReadLanguage turns it
 * into a language, and that language then picks the locale, the text and the start page's codes.
 * One table of rows covers this path, and a second test covers single lookups by id. The results
 * are checked separately because they can disagree for the same language.
 */
#include "launcher/LauncherStrings.h"

#include <gtest/gtest.h>

#include "testing/ScopedFolders.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;

// KVRLanguage in the registry -> language, locale, string 1, start-page codes.
TEST(LauncherLanguage, FromRegistryToStringsAndCodes) {
    // A language can have codes without having texts: 12 gives the locale 12 | 0x0400 = 0x040C and
    // the French codes, while its text falls back to English. The full id 0x0419 is the reverse,
    // with Russian text but the codes en and AU.
    struct Case {
        const char* name;
        int value;  // -1: missing, -2: stored as text
        uint16_t language;
        uint16_t locale;
        std::u16string checking;
        LanguageCountry codes;
    } cases[] = {
        {"missing", -1, 9, 0x0409, u"Checking for updates...", {u"en", u"AU"}},
        {"text value", -2, 9, 0x0409, u"Checking for updates...", {u"en", u"AU"}},
        {"english", 9, 9, 0x0409, u"Checking for updates...", {u"en", u"AU"}},
        {"russian primary", 25, 25, 0x0419, u"Проверка обновлений...", {u"ru", u"RU"}},
        {"russian full id", 0x0419, 0x0419, 0x0419, u"Проверка обновлений...", {u"en", u"AU"}},
        {"no table: english fallback", 0x0409, 0x0409, 0x0409, u"Checking for updates...", {u"en", u"AU"}},
        {"french", 12, 12, 0x040C, u"Checking for updates...", {u"fr", u"FR"}},
        {"only low 16 bits", 0x10019, 25, 0x0419, u"Проверка обновлений...", {u"ru", u"RU"}},
        {"65535 is unset", 0xFFFF, 9, 0x0409, u"Checking for updates...", {u"en", u"AU"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::ScopedFolders folders;
        auto registry = *platform::RegistryStore::Default();
        if (c.value >= 0)
            registry.SetDword(RegistryRoot::CurrentUser, u"Software\\Velmora\\Velmora", u"KVRLanguage", c.value);
        // The text spells 25, the number for Russian, so the expected 9 shows that text is not
        // parsed as a number.
        if (c.value == -2)
            registry.SetString(RegistryRoot::CurrentUser, u"Software\\Velmora\\Velmora", u"KVRLanguage", u"25");
        uint16_t language = ReadLanguage(registry);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(LanguageLocale(language), c.locale);
        EXPECT_EQ(LoadLangString(language, str::CheckingForUpdates), c.checking);
        EXPECT_EQ(GetLanguageCountryCodes(language), c.codes);
    }
}

TEST(LauncherLanguage, StringsMissingEverywhereAreEmpty) {
    EXPECT_EQ(LoadLangString(9, 99999), u"");
    EXPECT_EQ(LoadLangString(25, str::AppTitle), u"velmoraLauncher");  // the framework's own strings
    EXPECT_EQ(LoadLangString(9, str::WindowTitle), u"Velmora Launcher");
}

}  // namespace
}  // namespace velmora::launcher
