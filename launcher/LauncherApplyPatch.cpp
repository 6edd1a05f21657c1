// The document's hand-over of patches to Fixwright and the run-once programs.
#include <sys/stat.h>

#include <string>

#include "platform/ProtectedText.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherDocument.h"
#include "launcher/LauncherStrings.h"
#include "platform/CommandLine.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"

namespace velmora::launcher {

namespace {

// Stored values stay below this many UTF-16 units, separators included.
constexpr size_t kRecordValueLimit = 260;
constexpr char16_t kRecordPrefix[] = u"RunnedArbitraryExe";

// The numbers start at 0: RunnedArbitraryExe0, RunnedArbitraryExe1 and so on.
std::u16string RecordName(int i) { return kRecordPrefix + Pyx::W(std::to_string(i)); }

// A downloaded program may run, as an ".exe" does where it came from.
void MakeRunnable(const std::string& path) {
    struct stat st {};
    // Adds only the owner's execute bit and keeps the rest, so 0644 becomes 0744. A missing path
    // or a folder is left alone, and a failed chmod is not reported here.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR);
}

}  // namespace

// The order matters: questions and waiting come first, then the registry values, and Fixwright
// last, so that the values are there when it starts. `true` means it was started, not that the
// patch is done. If the start fails, the values written stay in the registry.
bool LauncherDocument::ApplyLauncherPatch(const std::u16string& file, const std::function<bool()>& stop) {
    if (services_.log) services_.log->Write(u"Trying to apply patch to launcher\n");
    if (file.empty()) {
        if (services_.log) services_.log->Write(u"Launcher patch name is empty\n");
        return false;
    }
    const std::u16string caption = LoadLangString(language_, str::AppTitle);
    if (!hasCredentials_)
        platform::MessageBox(LoadLangString(language_, str::CriticalUpdates), caption, platform::MB_ICONINFORMATION);
    // Asked again after each message, since a stop may have come while the box was open.
    if (stop()) return false;
    // Never while the uploader works in the folder the patch changes.
    for (;;) {
        // Not getting the mutex means the uploader holds it. Every failed try shows the box again,
        // and stop() is the only way out without the mutex.
        auto uploader = platform::NamedMutex::TryCreateOwned(u"Global\\KVRSend");
        if (uploader) break;
        platform::MessageBox(LoadLangString(language_, str::UploaderWorking), caption, platform::MB_ICONEXCLAMATION);
        if (stop()) return false;
    }

    platform::RegistryStore registry = services_.settings.registry;
    std::u16string credentials;
    if (hasCredentials_) {
        // The password never lies in the registry in the clear.
        auto sealed = velmora::platform::protected_text::Protect(password_, u"OpenFile");
        // When sealing fails `credentials` stays empty, and the patch goes on without them.
        if (sealed)
            credentials = u"Username=" + user_ + u" Password=" + *sealed;
        else if (services_.log)
            services_.log->WriteA("The credentials are not handed over: " + sealed.status().message + "\n");
    }
    std::u16string openFile;
    // The value takes one of three forms: the file alone, the file followed by " Username=...
    // Password=...", or two blanks and the credentials when there is no file.
    if (hasFile_ && !file_.empty())
        openFile = credentials.empty() ? file_ : file_ + u" " + credentials;
    else if (!credentials.empty())
        openFile = u"  " + credentials;
    // With neither file nor credentials the value is not touched, so whatever it held before
    // remains.
    if (!openFile.empty()) registry.SetString(platform::RegistryRoot::CurrentUser, kLauncherKey, u"OpenFile", openFile);
    if (!passThrough_.empty())
        registry.SetString(platform::RegistryRoot::CurrentUser, kLauncherKey, u"CommandLine", passThrough_);

    // "-lp" marks the launcher's own patch, where ApplyMainPatch passes "-p". Quoting keeps a path
    // with blanks a single argument.
    std::u16string parameters = u"-lp " + platform::QuoteArgumentAlways(file) + u" " + Pyx::W(std::to_string(static_cast<int32_t>(form_)));
    if (services_.log) services_.log->Write(u"Fixwright command line: Fixwright.exe " + parameters + u"\n");
    platform::Process::Options options;
    options.workingFolder = services_.settings.appFolder;
    auto fixwright = platform::Process::StartCommandLine(u"Fixwright.exe " + parameters, services_.settings.appFolder, options);
    if (fixwright) return true;
    if (services_.log) services_.log->WriteF("ShellExecute failed, error code: %d\n", fixwright.status().code);
    return false;
}

// Unlike ApplyLauncherPatch this hands the process back, so the caller can wait for it and read
// its exit code. An unsuitable ending and a failed start both give nullopt.
std::optional<platform::Process> LauncherDocument::ApplyMainPatch(const std::u16string& file) {
    // The length check keeps size() - 3 from wrapping round on names shorter than three
    // characters. Lower case lets "EXE" match.
    const std::u16string ext = Pyx::AsciiLower(file.size() >= 3 ? file.substr(file.size() - 3) : file);
    if (ext != u"exe" && ext != u"rtp") return std::nullopt;
    std::u16string commandLine = u"Fixwright.exe -p " + platform::QuoteArgumentAlways(file) + u" " +
                                 Pyx::W(std::to_string(static_cast<int32_t>(form_)));
    platform::Process::Options options;
    options.workingFolder = services_.settings.appFolder;
    auto fixwright = platform::Process::StartCommandLine(commandLine, services_.settings.appFolder, options);
    if (!fixwright) {
        if (services_.log) services_.log->WriteF("ShellExecute failed, error code: %d\n", fixwright.status().code);
        return std::nullopt;
    }
    return std::move(*fixwright);
}

// Two jobs behind one flag: with `check` the result tells whether the name is recorded, without it
// whether it could be written. Recording does not look for the name first, so doing it twice
// stores it twice.
bool LauncherDocument::RunOnceRecord(const PatchInfo& entry, bool check) {
    platform::RegistryStore registry = services_.settings.registry;
    const std::u16string& name = entry.name;
    // A missing value reads as empty, and both loops take an empty value as the end of the list.
    // The numbered values must therefore have no gaps.
    auto read = [&](int i) {
        std::u16string value;
        if (registry.GetString(platform::RegistryRoot::CurrentUser, kLauncherKey, RecordName(i), value) != platform::RegStatus::Ok)
            value.clear();
        return value;
    };
    if (check) {
        for (int i = 0; i < 100000; ++i) {
            std::u16string value = read(i);
            if (value.empty()) return false;
            size_t start = 0;
            for (;;) {
                size_t end = value.find(u';', start);
                // Compares the whole piece between separators, so "setup.exe" is not found in
                // "mysetup.exe;b.exe".
                if (value.compare(start, end == std::u16string::npos ? std::u16string::npos : end - start, name) == 0) return true;
                if (end == std::u16string::npos) break;
                start = end + 1;
            }
        }
        return false;
    }
    // A name holding the separator would read back as two names.
    if (name.empty() || name.size() >= kRecordValueLimit || name.find(u';') != std::u16string::npos) return false;
    for (int i = 0; i < 100000; ++i) {
        std::u16string value = read(i);
        // The first value with room takes the name. After 250 characters "setup.exe" would make
        // 250 + 1 + 9 = 260 and goes on to the next value, while "two.exe" makes 258 and still
        // fits.
        if (value.size() + 1 + name.size() < kRecordValueLimit) {
            std::u16string updated = value.empty() ? name : value + u";" + name;
            return registry.SetString(platform::RegistryRoot::CurrentUser, kLauncherKey, RecordName(i), updated) ==
                   platform::RegStatus::Ok;
        }
        // An empty value without room means the name is too long for any value, as with 259
        // characters, since the separator is counted even here.
        if (value.empty()) return false;
    }
    return false;
}

// Blocks until the program has ended. `true` means it was started and has finished; its exit code
// is not looked at.
bool LauncherDocument::RunAndWait(const std::u16string& file) {
    std::string path = Pyx::N(file);
    // Has to come before the start, which fails for a file without the execute bit.
    MakeRunnable(path);
    // The path is the program and nothing else: blanks in it never start another one.
    auto process = platform::Process::Start(path, {});
    if (!process) {
        if (services_.log) services_.log->WriteF("Cannot start process, CreateProcess failed, error code: %d\n", process.status().code);
        return false;
    }
    process->Wait();
    return true;
}

}  // namespace velmora::launcher
