// The launcher's user-interface texts and its language.
//
// The string tables hold English (Australia, 0x0C09) and Russian (0x0419)
// texts by id, plus the framework's own standard ids (57344 and up) in the
// neutral table. The language is the current user's DWORD "KVRLanguage" under
// HKEY_CURRENT_USER "Software\Velmora\Velmora": only its low 16 bits count, and
// a missing or unreadable value (65535) means 9, English.
//
// LoadLangString(id) looks in exactly one table first: 0x0C09 for language 9,
// otherwise language | 0x0400 (the default sub-language); when that table has
// no such string, any table that holds it (English first, then neutral) gives
// it; otherwise the text is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Registry.h"
#include "platform/StringTable.h"

namespace velmora::launcher {

// String ids used across the launcher.
namespace str {
constexpr uint32_t CheckingForUpdates = 1;
constexpr uint32_t Options = 2;
constexpr uint32_t Start = 3;
constexpr uint32_t InternetError = 5;
constexpr uint32_t Cancel = 15;
constexpr uint32_t WindowTitle = 16;
constexpr uint32_t CannotStartMainProgram = 23;
constexpr uint32_t AnotherInstance = 24;
constexpr uint32_t NoConfigFile = 30;
constexpr uint32_t DefaultChannel = 106;
constexpr uint32_t ConnectingTitle = 126;
constexpr uint32_t ConnectingText = 127;
constexpr uint32_t DisplayTooSmall = 137;
// The launcher's own page where the start page cannot be reached.
constexpr uint32_t StartPageUnreachable = 150;
constexpr uint32_t StartPageUnreachableText = 151;
constexpr uint32_t AppTitle = 57344;
constexpr uint32_t ConfirmDeleteAssets = 124;
// The update run's status texts and questions.
constexpr uint32_t CriticalUpdates = 17;
constexpr uint32_t CannotUpdate = 18;
constexpr uint32_t CheckingLauncherUpdates = 19;
constexpr uint32_t CheckingUpdates = 20;
constexpr uint32_t AllUpdatesApplied = 21;
constexpr uint32_t UpToDate = 25;
// The server has no update manifest for the installed version: the check could not be made.
constexpr uint32_t UpdateInfoMissing = 152;
constexpr uint32_t CheckConnection = 31;
constexpr uint32_t ManifestError = 32;
constexpr uint32_t CheckingRunOnce = 93;
constexpr uint32_t DownloadingRunOnce = 94;
constexpr uint32_t RunningRunOnce = 95;
constexpr uint32_t AdminNeeded = 101;
constexpr uint32_t AdminNeededMore = 102;
constexpr uint32_t NoConnection = 125;
constexpr uint32_t PatchDownloadError = 132;
constexpr uint32_t UploaderWorking = 134;
constexpr uint32_t DownloadingUpdate = 57346;
constexpr uint32_t ApplyingUpdate = 57347;
}  // namespace str

constexpr uint16_t kLangEnglishAustralia = 0x0C09;
constexpr uint16_t kLangRussian = 0x0419;
constexpr uint16_t kSubLangDefault = 0x0400;

const platform::StringTables& LauncherStringTables();

// The user-interface language from the registry (9 when unset or unreadable).
uint16_t ReadLanguage(const platform::RegistryStore& registry);

// The thread locale the language stands for: language | 0x0400.
inline uint16_t LanguageLocale(uint16_t language) { return static_cast<uint16_t>(language | kSubLangDefault); }

std::u16string LoadLangString(uint16_t language, uint32_t id);

struct LanguageCountry {
    std::u16string language;
    std::u16string country;
    bool operator==(const LanguageCountry&) const = default;
};
// The start page's language and country codes; only a bare primary language id matches.
LanguageCountry GetLanguageCountryCodes(uint16_t language);

}  // namespace velmora::launcher
