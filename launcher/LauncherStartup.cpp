/*
 * Runs the checks and chores due before the launcher's window exists. The functions pass nothing
 * to each other directly; what outlives a call is in the registry, the files and the named
 * mutexes. A chore that fails, such as a file that cannot be deleted, is passed over and does not
 * stop the start. The instance check returns the owned mutex in its result, which the caller has
 * to keep for as long as this launcher is to count as running.
 */
#include "launcher/LauncherStartup.h"

#include "platform/ProtectedText.h"

#include <system_error>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherCommandLine.h"
#include "launcher/LauncherSettings.h"
#include "launcher/LauncherStrings.h"
#include "platform/KnownFolders.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"

namespace velmora::launcher {
namespace {

using platform::RegistryRoot;
using platform::RegStatus;

// `*` and `?` over ASCII-case-blind text.
bool Matches(std::string_view pattern, std::string_view name) {
    // The pattern is used up from the left by recursion. With "KVRT*.tmp.*" and "KVRT1.tmp.part"
    // the letters pair off, the first star takes "1", ".tmp." pairs off and the last star takes
    // "part".
    if (pattern.empty()) return name.empty();
    if (pattern[0] == '*') {
        // The bound is inclusive so that a star can take the whole rest of the name, or nothing
        // when the name is used up.
        for (size_t i = 0; i <= name.size(); ++i)
            if (Matches(pattern.substr(1), name.substr(i))) return true;
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != '?' && Pyx::AsciiLower(pattern[0]) != Pyx::AsciiLower(name[0])) return false;
    return Matches(pattern.substr(1), name.substr(1));
}

void ShowAnotherInstance(uint16_t language) {
    platform::MessageBox(LoadLangString(language, str::AnotherInstance), LoadLangString(language, str::AppTitle),
                         platform::MB_ICONEXCLAMATION);
}

}  // namespace

bool DisplayCheckPasses(const std::optional<DisplaySettings>& current) {
    if (!current) return true;
    return current->width >= 1024 && current->height >= 768 && current->bitsPerPixel >= 32;
}

int DeleteLeftoverTempFiles(const std::filesystem::path& tempFolder) {
    if (tempFolder.empty() || tempFolder.native().size() > 259) return 0;
    static const char* const kPatterns[] = {"Velmora*.tmp", "KVR*.tmp", "KVRT*.tmp.*"};
    int deleted = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tempFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so a link to a plain file has to be turned away by the
        // second test.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string name = it->path().filename().string();
        for (const char* pattern : kPatterns) {
            if (Matches(pattern, name)) {
                std::error_code removeError;
                if (std::filesystem::remove(it->path(), removeError)) ++deleted;
                // One match is enough: "KVRT1.tmp.tmp" fits both the second and the third pattern,
                // and going on would try to delete it twice.
                break;
            }
        }
    }
    return deleted;
}

void RunPendingDelete(platform::RegistryStore registry) {
    std::u16string file;
    if (registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"DeleteFile", file) != RegStatus::Ok || file.empty())
        return;
    std::error_code ec;
    std::filesystem::remove(platform::OsPath(file), ec);
    // Emptied even if the removal failed, so a file that cannot be deleted is not tried again at
    // each start.
    registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"DeleteFile", u"");
}

bool HandOverLinkFile(const std::u16string& file) {
    if (!IsLinkFile(file)) return false;
    auto appData = platform::GetKnownFolder(platform::KnownFolder::UserAppData);
    if (!appData) return false;
    std::error_code ec;
    // copy_file does not create folders, so "Velmora" must already exist under the application
    // data folder, or the result is false.
    return std::filesystem::copy_file(platform::OsPath(file), *appData / "Velmora" / "TempKVRLink.kvrlink",
                                      std::filesystem::copy_options::overwrite_existing, ec) &&
           !ec;
}

InstanceResult CheckSingleInstance(platform::WindowBus& bus, uint16_t language, const std::u16string& linkFile) {
    InstanceResult result;
    auto mine = platform::NamedMutex::TryCreateOwned(u"Global\\KVRLauncher");
    if (!mine) {
        // EACCES counts as taken, just like EEXIST; another error leaves the result at its
        // default, Failed.
        if (mine.status().code != EEXIST && mine.status().code != EACCES) return result;
        std::u16string title = LoadLangString(language, str::WindowTitle);
        if (platform::WindowHandle other = bus.FindWindow(nullptr, title.c_str())) bus.BringToFront(other);
        else ShowAnotherInstance(language);
        result.check = InstanceCheck::AnotherLauncher;
        return result;
    }
    // The launcher's own mutex stays held while the main program's is probed,
    // so a second launcher starting meanwhile still finds it.
    if (platform::NamedMutex::IsHeld(u"Global\\Velmora")) {
        if (platform::WindowHandle main = bus.FindWindow(u"PYX", nullptr)) {
            HandOverLinkFile(linkFile);
            bus.BringToFront(main);
        } else {
            ShowAnotherInstance(language);
        }
        result.check = InstanceCheck::MainProgramRunning;
        // `mine` was not moved into the result, so leaving here lets go of the launcher's own
        // mutex.
        return result;
    }
    result.check = InstanceCheck::Run;
    result.mutex.emplace(std::move(*mine));
    return result;
}

void ReplayRegistryHandOver(platform::RegistryStore registry, LauncherDocument* document) {
    std::u16string openFile, commandLine;
    if (registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"OpenFile", openFile) != RegStatus::Ok) openFile.clear();
    if (registry.GetString(RegistryRoot::CurrentUser, kLauncherKey, u"CommandLine", commandLine) != RegStatus::Ok)
        commandLine.clear();
    if (!openFile.empty()) {
        // Emptied before the value is used, and even without a document, so that a later start
        // does not replay it.
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"OpenFile", u"");
        if (document) {
            OpenFileHandOver handOver = ParseOpenFileHandOver(openFile);
            if (handOver.credentials && velmora::platform::protected_text::IsProtected(handOver.password)) {
                auto plain = velmora::platform::protected_text::Unprotect(handOver.password, u"OpenFile");
                // If the password cannot be unprotected, the file is still handed over, but with
                // credentials off and user and password empty.
                handOver.password = plain ? *plain : std::u16string();
                handOver.credentials = static_cast<bool>(plain);
                if (!plain) handOver.user.clear();
            }
            document->SetFileAndCredentials(handOver.file, handOver.credentials, handOver.user, handOver.password);
        }
    }
    if (!commandLine.empty()) {
        registry.SetString(RegistryRoot::CurrentUser, kLauncherKey, u"CommandLine", u"");
        if (document) document->SetPassThrough(commandLine);
    }
}

}  // namespace velmora::launcher
