/*
 * Holds the launcher's texts in one table keyed by language and number, and turns the user's
 * language setting into a text or into a language and country pair. ReadLanguage gives a language
 * number of the kind the other two functions take; neither of those reads the registry itself.
 * LoadLangString tries the wanted language first and English second, so a translation may be
 * partial. The pair comes from a switch of its own and does not depend on which texts exist.
 */
#include "launcher/LauncherStrings.h"

namespace velmora::launcher {

// Rows are grouped by use and not by number: string 4 stands with the options dialog, far below
// string 3, so search the whole list before taking a number for a new text. Two numbers may carry
// the same text, as 84 and 87 do, and each can then be reworded without touching the other.
// Callers get a const reference to the one shared table and must not expect a copy of their own.
const platform::StringTables& LauncherStringTables() {
    // Built once, on the first call; C++ makes other threads wait until it is ready. Some rows are
    // formats: 43 and 71 hold %d, 72 holds %ld and 151 holds %s. The argument passed must suit the
    // placeholder, and a translation must keep it, as the Russian 151 does. 101 and 102 are two
    // halves of one sentence, so the blank at the end of 101 has to stay. The same goes for a
    // blank at the end of a literal that continues on the next line.
    static const platform::StringTables tables = {
        {kLangEnglishAustralia, 1, u"Checking for updates..."},
        {kLangEnglishAustralia, 2, u"OPTIONS"},
        {kLangEnglishAustralia, 3, u"START"},
        {kLangEnglishAustralia, 5, u"Error contacting to the internet. Please check your internet connection options."},
        {kLangEnglishAustralia, 16, u"Velmora Launcher"},
        {kLangEnglishAustralia, 23,
         u"Unable to start Velmora.  If the problem persist, please contact technical support."},
        {kLangEnglishAustralia, 24,
         u"Another instance of Velmora is currently running on this computer. Only a single instance of Velmora can "
         u"operate at a time."},
        {kLangEnglishAustralia, 30,
         u"Cannot find a valid Velmora config file. Either reinstall Velmora or contact technical support."},
        {kLangEnglishAustralia, 106, u"Velmora Australia"},
        {kLangEnglishAustralia, 17, u"Critical updates found.\nPress OK to apply the updates and restart KVR."},
        {kLangEnglishAustralia, 18, u"Cannot update the program. Try to check permissions and restart."},
        {kLangEnglishAustralia, 19, u"Checking for launcher updates..."},
        {kLangEnglishAustralia, 20, u"Checking for Velmora updates..."},
        {kLangEnglishAustralia, 21, u"All updates applied, click START to launch Velmora."},
        {kLangEnglishAustralia, 25, u"Your version of Velmora is up to date. Click START to launch Velmora."},
        {kLangEnglishAustralia, 152,
         u"Velmora could not check for updates: the Velmora server has no update information for this version. "
         u"Click START to launch Velmora."},
        {kLangEnglishAustralia, 31,
         u"Please check your internet connection and try again. If the problem persists contact technical support."},
        {kLangEnglishAustralia, 32, u"Error retrieving information about patch availability from the Velmora Server."},
        {kLangEnglishAustralia, 93, u"Checking for arbitrary updates..."},
        {kLangEnglishAustralia, 94, u"Downloading arbitrary update..."},
        {kLangEnglishAustralia, 95, u"Running arbitrary update..."},
        {kLangEnglishAustralia, 101, u"Since Velmora was installed by an administrator, it needs an administrator to install "},
        {kLangEnglishAustralia, 102,
         u"this important update. Please either log in as or contact an administrator and try again."},
        {kLangEnglishAustralia, 132,
         u"Error downloading patch from Velmora server. Check your internet connection and try again."},
        {kLangEnglishAustralia, 134,
         u"The crash dump uploader is currently working. In order to apply patch you need to cancel it or wait until it "
         u"finishes operation. Please press 'OK' when ready."},
        {kLangEnglishAustralia, 57346, u"Downloading update..."},
        {kLangEnglishAustralia, 57347, u"Applying update..."},
        {kLangEnglishAustralia, 125,
         u"Connection to Velmora server cannot be established. Please check your internet connection and try again."},
        {kLangEnglishAustralia, 126, u"Connecting to internet"},
        {kLangEnglishAustralia, 127, u"Trying to establish internet connection, please wait..."},
        {kLangEnglishAustralia, 137,
         u"Velmora requires a minimum desktop resolution of 1024x768 pixels and True color(32 bit). Your computer does "
         u"not currently meet these requirements and so cannot run Velmora. You may be able to run Velmora by "
         u"adjusting your Display Settings in Windows Control panel."},

        // The internet connection test and browser proxy discovery.
        {kLangEnglishAustralia, 33, u"Testing internet connection..."},
        {kLangEnglishAustralia, 34, u"Testing network adapter..."},
        {kLangEnglishAustralia, 35, u"Testing IP protocol..."},
        {kLangEnglishAustralia, 36, u"Testing default gateway..."},
        {kLangEnglishAustralia, 37, u"DNS checking..."},
        {kLangEnglishAustralia, 38, u"Testing access to public servers..."},
        {kLangEnglishAustralia, 39, u"Testing route to Velmora server..."},
        {kLangEnglishAustralia, 40, u"Testing connection to Velmora server..."},
        {kLangEnglishAustralia, 41, u"Testing proxy settings..."},
        {kLangEnglishAustralia, 42, u"Testing windows dial-up settings..."},
        {kLangEnglishAustralia, 43, u"Winsock failed to initialize: %d"},
        {kLangEnglishAustralia, 44, u"Tests results"},
        {kLangEnglishAustralia, 45, u"Testing logs:"},
        {kLangEnglishAustralia, 46, u"Winsock library initialized"},
        {kLangEnglishAustralia, 47, u"Network adapter identified: %s"},
        {kLangEnglishAustralia, 48, u"Network adapter not found"},
        {kLangEnglishAustralia, 49, u"IP protocol initialized"},
        {kLangEnglishAustralia, 50, u"Cannot initialize IP protocol"},
        {kLangEnglishAustralia, 51, u"Default gateway found: %s"},
        {kLangEnglishAustralia, 52, u"Cannot determine your default gateway"},
        {kLangEnglishAustralia, 53, u"DNS request succesfull"},
        {kLangEnglishAustralia, 54, u"DNS request failed"},
        {kLangEnglishAustralia, 55, u"Contacted public servers"},
        {kLangEnglishAustralia, 56, u"Cannot connect to public servers"},
        {kLangEnglishAustralia, 57, u"Route to Velmora server calculated succesfully"},
        {kLangEnglishAustralia, 58, u"Cannot find a route to Velmora server"},
        {kLangEnglishAustralia, 59, u"Velmora server contacted"},
        {kLangEnglishAustralia, 60, u"Cannot contact Velmora server"},
        {kLangEnglishAustralia, 61, u"Proxy settings identified"},
        {kLangEnglishAustralia, 62, u"Cannot connect Velmora server using the specified proxy settings"},
        {kLangEnglishAustralia, 63, u"Windows dial-up settings identified"},
        {kLangEnglishAustralia, 64, u"Cannot identify Windows dial-up settings"},
        {kLangEnglishAustralia, 65, u"Physical address: %s"},
        {kLangEnglishAustralia, 66, u"Cannot determine your hostname"},
        {kLangEnglishAustralia, 67, u"Cannot determine your IP"},
        {kLangEnglishAustralia, 68, u"Hostname: %s"},
        {kLangEnglishAustralia, 69, u"IP address: %s"},
        {kLangEnglishAustralia, 70, u"Cannot get default gateway"},
        {kLangEnglishAustralia, 71, u"Cannot get adapters info, error code: %d"},
        {kLangEnglishAustralia, 72, u"Cannot create socket, error code: %ld"},
        {kLangEnglishAustralia, 73, u"Cannot determine Velmora server IP. Either reinstall Velmora or contact Technical Support."},
        {kLangEnglishAustralia, 75, u"Can neither connect to internet nor identify proxy settings. Please contact your system administrator or ISP."},
        {kLangEnglishAustralia, 78, u"Proxy server name: %s"},
        {kLangEnglishAustralia, 79, u"Velmora server name: %s"},
        {kLangEnglishAustralia, 82, u"Proxy server %s contacted succesfully, but ongoing connects failed"},
        {kLangEnglishAustralia, 83, u"Direct connection to Velmora server succesfull. Select \"Direct Connection\" from the \"Options\" dialog."},
        {kLangEnglishAustralia, 84, u"Velmora server is not responding."},
        {kLangEnglishAustralia, 85, u"Connection to Velmora server via a proxy succesfull. Select \"Use proxy\" from the \"Options\" dialog and type in proxy name: %s"},
        {kLangEnglishAustralia, 86, u"Dial-up connection established. Please restart Tarnwock."},
        {kLangEnglishAustralia, 87, u"Velmora server is not responding."},
        {kLangEnglishAustralia, 88, u"There is a serious problem with your internet connection. Please check the test results below for details."},
        {kLangEnglishAustralia, 89, u"If the test results detail problems with any of IP Protocol, Default Gateway, DNS or an inability to contact Public Servers, then contact your ISP for assistance. For any other issues contact Technical Support."},
        {kLangEnglishAustralia, 90, u"Default browser: %s"},
        {kLangEnglishAustralia, 91, u"Cannot find proxy settings for your browser"},
        {kLangEnglishAustralia, 92, u"Your browser proxy settings: %s"},
        {kLangEnglishAustralia, 96, u"Velmora proxy settings: %s"},
        {kLangEnglishAustralia, 97, u"Cannot connect to internet using Velmora proxy settings."},
        {kLangEnglishAustralia, 98, u"Testing Velmora proxy settings..."},
        {kLangEnglishAustralia, 99, u"Connection to Velmora server via a proxy succesfull. Select \"Proxy connection\" from the \"Options\" dialog."},
        {kLangEnglishAustralia, 103, u"velmoraLauncherInternetSettingsTab"},
        {kLangEnglishAustralia, 104, u"velmoraLauncherOptionsTabsControl"},
        {kLangEnglishAustralia, 129, u"More..."},
        {kLangEnglishAustralia, 130, u"Still having problems?"},
        {kLangEnglishAustralia, 131, u"If all of the tests on this page have passed and you are still having problems, it may be due to a firewall or 'Internet security' product interfering with the operation of Velmora. \r\nSome security suites block pop-up windows in a way that keeps Velmora from talking to its server; adding an exception for 'pop up / pop under blocking' for www.velmora.com cures it.\r\nOther products may block 'Ajax' or 'XMLHTTP' requests.\r\nMost products let you add an exception for a single web site without changing how they treat the internet as a whole."},
        {kLangEnglishAustralia, 61191, u"Close"},
        {kLangEnglishAustralia, 61192, u"Invalid server address: %s"},
        {kLangEnglishAustralia, 61193, u"Cannot find Velmora server name"},
        {kLangEnglishAustralia, 61194, u"Try to reconnect at a later time or contact technical support."},
        // The options dialog.
        {kLangEnglishAustralia, 4, u"Test internet connection"},
        {kLangEnglishAustralia, 6, u"Display settings"},
        {kLangEnglishAustralia, 7, u"Internet settings"},
        {kLangEnglishAustralia, 9, u"Default"},
        {kLangEnglishAustralia, 10, u"Direct connection"},
        {kLangEnglishAustralia, 11, u"Use proxy"},
        {kLangEnglishAustralia, 12, u"Proxy name (name:port)"},
        {kLangEnglishAustralia, 13, u"Display resolution"},
        {kLangEnglishAustralia, 15, u"Cancel"},
        {kLangEnglishAustralia, 26, u"Enable sound"},
        {kLangEnglishAustralia, 27, u"Render type"},
        {kLangEnglishAustralia, 28, u"Audio settings"},
        {kLangEnglishAustralia, 29, u"Display setting"},
        {kLangEnglishAustralia, 107, u"Apply"},
        {kLangEnglishAustralia, 108, u"Reset database"},
        {kLangEnglishAustralia, 109, u"Delete assets"},
        {kLangEnglishAustralia, 110, u"Delete temporary files"},
        {kLangEnglishAustralia, 111, u"Delete HTML user interface cache"},
        {kLangEnglishAustralia, 112, u"Maintenance options"},
        {kLangEnglishAustralia, 113,
         u"Resets your products database to an empty one, product entries will be downloaded again when you load homes "
         u"or place products."},
        {kLangEnglishAustralia, 114,
         u"Delete existing 3d objects and textures from your computer. These will be downloaded again when you load "
         u"homes or place products."},
        {kLangEnglishAustralia, 115, u"Delete temporary files used to build homes."},
        {kLangEnglishAustralia, 116,
         u"Delete user interface cache. Selecting this can help if you have problems with the Velmora user interface."},
        {kLangEnglishAustralia, 117, u"Maintenance"},
        {kLangEnglishAustralia, 118, u"Press Apply to perform selected actions."},
        {kLangEnglishAustralia, 119, u"Success"},
        {kLangEnglishAustralia, 120, u"Failure"},
        {kLangEnglishAustralia, 121, u"Not selected"},
        {kLangEnglishAustralia, 122, u"Minor changes"},
        {kLangEnglishAustralia, 123, u"Major changes"},
        {kLangEnglishAustralia, 124, u"Are you sure you want to delete all 3d objects and textures from your computer?"},
        {kLangEnglishAustralia, 135, u"Other"},
        {kLangEnglishAustralia, 136, u"Send system information if Velmora crashes?"},
        {kLangEnglishAustralia, 138, u"Send error logs"},
        {kLangEnglishAustralia, 139, u"Send Velmora error logs to technical support."},
        {kLangEnglishAustralia, 150, u"The Velmora start page cannot be reached."},
        {kLangEnglishAustralia, 151, u"The page at %s could not be loaded. Please check your internet connection."},

        {kLangRussian, 1, u"Проверка обновлений..."},
        {kLangRussian, 2, u"НАСТРОЙКИ"},
        {kLangRussian, 3, u"СТАРТ"},
        {kLangRussian, 5, u"Ошибка подключения к интернету. Проверьте параметры подключения."},
        {kLangRussian, 16, u"Velmora Launcher"},
        {kLangRussian, 23,
         u"Не удаётся запустить Velmora. Если ошибка повторится, обратитесь в службу технической поддержки."},
        {kLangRussian, 24,
         u"На этом компьютере уже работает другой экземпляр Velmora. Одновременно может работать только один."},
        {kLangRussian, 30,
         u"Не найден файл настроек Velmora. Переустановите Velmora или обратитесь в службу технической поддержки."},
        {kLangRussian, 106, u"Velmora Australia"},
        {kLangRussian, 125,
         u"Не удаётся связаться с сервером Velmora. Проверьте подключение к интернету и повторите попытку."},
        {kLangRussian, 126, u"Подключение к интернету"},
        {kLangRussian, 127, u"Устанавливается подключение к интернету, подождите..."},
        {kLangRussian, 150, u"Стартовая страница Velmora недоступна."},
        {kLangRussian, 151, u"Не удалось загрузить страницу %s. Проверьте подключение к интернету."},
        {kLangRussian, 137,
         u"Для работы Velmora нужно разрешение экрана не меньше 1024x768 и цвет 32 бита. Измените параметры экрана."},

        {platform::kLangNeutral, 57344, u"velmoraLauncher"},
        // The framework's refusal of an improper argument (the options dialog's OK without a resolution).
        {platform::kLangNeutral, 61704, u"Encountered an improper argument."},
    };
    // The Russian rows cover only part of the numbers: 24 is translated, 4 is not. That is
    // allowed, because LoadLangString asks for English when the wanted language has no row. Rows
    // 57344 and 61704 are filed under the neutral language alone, so they have no translation to
    // keep in step.
    return tables;
}

// The low half of the stored 32-bit value is the language, and 0xFFFF there means none is set. A
// failed read and a stored 0xFFFF both come out as English. For example 0x00000019 gives 25,
// 0x00010019 gives 25 as well, and 0x0001FFFF gives English. Whether the number is a known
// language is not checked here; LoadLangString and GetLanguageCountryCodes each have a fallback
// for one they do not know.
uint16_t ReadLanguage(const platform::RegistryStore& registry) {
    uint32_t value = 0xFFFFFFFFu;  // a failed read
    // The status decides, not the variable: whatever a failed call may have left in `value` is
    // overwritten with the failure mark, so it cannot pass for a language.
    if (registry.GetDword(platform::RegistryRoot::CurrentUser, u"Software\\Velmora\\Velmora", u"KVRLanguage", value) !=
        platform::RegStatus::Ok)
        value = 0xFFFFFFFFu;
    // The mask turns the failure mark 0xFFFFFFFF into 0xFFFF, so the single test on the next line
    // covers a failed read too.
    uint16_t language = static_cast<uint16_t>(value & 0xFFFF);
    return language == 0xFFFF ? platform::kLangEnglish : language;
}

// Makes two lookups in a fixed order, the wanted language and then English. When the language's
// rows are the Russian ones, number 24 is answered by the first lookup, while number 4 has no
// Russian row and goes on to the second. The text is copied into the returned string, so the
// caller may change it without touching the table. Formats come back unfilled: 151 still holds its
// %s.
std::u16string LoadLangString(uint16_t language, uint32_t id) {
    const auto& tables = LauncherStringTables();
    // English goes straight to the Australian rows, where the English texts are filed; other
    // languages go through LanguageLocale to get the key of their rows. A new translation
    // therefore needs both its rows and a language number that LanguageLocale turns into that same
    // key.
    uint16_t table = language == platform::kLangEnglish ? kLangEnglishAustralia : LanguageLocale(language);
    if (auto text = tables.Find(table, id)) return std::u16string(*text);
    // Also meant for English itself when the number has no Australian row, as with 57344 and
    // 61704, which are filed under the neutral language.
    if (auto text = tables.FindWithFallback(platform::kLangEnglish, id)) return std::u16string(*text);
    // A number found by neither lookup gives an empty string and no error, so a wrong number may
    // show only as a blank text.
    return {};
}

// Gives a pair for every input, a lower-case language and an upper-case country. The string table
// plays no part in the choice: 7 gives de and DE although there are no German texts, so the
// launcher's own wording can be English while the pair says German. Adding a language here and
// adding its texts are separate changes.
LanguageCountry GetLanguageCountryCodes(uint16_t language) {
    // The cases are Windows primary language numbers in decimal: 25 is 0x19, Russian. The whole
    // value is compared, so a full locale number such as 1049, 0x0419, matches no case and gets
    // the default pair. ReadLanguage keeps all 16 low bits and does not shorten such a number.
    switch (language) {
        // Each language has one fixed country, whatever region the user is in: 22 gives Portugal
        // and 10 gives Spain.
        case 7: return {u"de", u"DE"};
        case 10: return {u"es", u"ES"};
        case 12: return {u"fr", u"FR"};
        case 16: return {u"it", u"IT"};
        case 22: return {u"pt", u"PT"};
        case 25: return {u"ru", u"RU"};
        // Takes English as well as numbers not listed, 0 included. The pair agrees with
        // LoadLangString, which serves English from the Australian rows, so a change to one calls
        // for a look at the other.
        default: return {u"en", u"AU"};
    }
}

}  // namespace velmora::launcher
