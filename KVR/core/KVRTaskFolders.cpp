// KVRTask's static services: program folders and run types, the string table and the
// registry values.
#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxFilePath.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/KnownFolders.h"
#include "platform/PathText.h"
#include "platform/StringTable.h"

namespace fs = std::filesystem;
using velmora::platform::GetKnownFolder;
using velmora::platform::KnownFolder;
using velmora::platform::OsPath;
using velmora::platform::RegistryRoot;
using velmora::platform::RegistryStore;
using velmora::platform::RegStatus;

// Holds the run type from the latest CheckAndCreateFolderStructure call, which stores it before
// any folder is looked up, so the value stays even when that call fails.
KVRRunType KVRTask::kvrRunType = RunDistribution;
// One path text for each KVRFolderType, used as the index. CheckAndCreateFolderStructure fills the
// table and Fail empties it again.
Pyx::PString KVRTask::kvrFolders[FolderCount];

namespace {

Pyx::LogClient* Log() {
    // The static inside the function puts off GetClient until the first message, so no log call
    // depends on the order in which globals are constructed.
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}

// Reason for the latest folder failure: Known writes it, Fail logs it and each
// CheckAndCreateFolderStructure run starts by clearing it.
std::string g_folderError;
// The language GetString settled on, where 0 means not read yet. Being atomic, it lets threads
// race on the first read: at worst each one reads the registry and stores its result.
std::atomic<uint32_t> g_language{0};

// The program's string table: English (Australia) only.
const velmora::platform::StringTables& Strings() {
    // The sublanguage 3 has to agree with the one GetString picks for English, because both ids
    // are built separately and then compared through Find.
    constexpr uint16_t en = velmora::platform::MakeLangId(velmora::platform::kLangEnglish, 3);
    static const velmora::platform::StringTables tables{
        {en, 155, u"Hardware"},
        {en, 156, u"Velm has detected a new video card"},
        {en, 157, u"Unable to save diagnostic file"},
        {en, 158, u"Velm First Run"},
        {en, 159, u"Some hardware diagnostics will be performed"},
        {en, 160, u"Unable to launch diagnostic program"},
        {en, 161, u"Unable to communicate with diagnostic program"},
        {en, 162, u"Unable to parse Velm configuration file"},
        {en, 163, u"Corrupted Velm configuration file"},
        {en, 164, u"Unable to save configuration file"},
        {en, 165, u"Hardware is not up to date"},
        {en, 166, u"Hardware warning"},
        {en, 167, u"Hardware settings can be changed"},
        {en, 168, u"Hardware request failed"},
        {en, 169, u"Hardware skiped update"},
        {en, 170, u"Configuration complete"},
        {en, 171, u"Render API failure"},
        {en, 172, u"Can't run two copies of Velm at the same time"},
        {en, 173, u"Velmora"},
        {en, 174, u"Can't redirect to DirectX information web page"},
        {en, 175, u"DirectX Error"},
        {en, 176, u"NewHome"},
        {en, 177, u"ScreenShot"},
        {en, 178, u"If you have problems running Velm it may be because your video drivers are more than twelve "
                  u"months old. Obtaining new drivers via Windows update or your video card manufacturer\u2019s web "
                  u"site may resolve problems in this case."},
        {en, 179, u"Merging from a pre-version 2.0 copy of the software is not supported"},
    };
    return tables;
}

// A known folder as a path text, or the reason it cannot be had.
bool Known(KnownFolder which, std::u16string& text) {
    auto folder = GetKnownFolder(which);
    // On failure `text` is left as it was and the message names the variable behind the folder, so
    // a caller can return Fail() at once.
    if (!folder) {
        g_folderError = "The folder " + std::string(velmora::platform::KnownFolderVariable(which)) +
                        " names cannot be had: " + folder.status().message;
        return false;
    }
    text = Pyx::Utf8ToUtf16(folder->string());
    return true;
}

// A folder below `base` (the names in `sub` one a level) as a path text that ends with the
// separator, joined by the engine's path helper: a folder of this machine's keeps its
// separator, '/'.
Pyx::PString Folder(std::u16string_view base, std::initializer_list<std::u16string_view> sub) {
    // With base "/x" and the names Data and Config the result is "/x/Data/Config/". Callers depend
    // on the ending separator: CheckCommandLineForKVRLink appends its file name straight to the
    // user folder's text.
    Pyx::File::Path path{std::u16string(base)};
    for (std::u16string_view name : sub) path.AddPath(name);
    path.AddPath(u"");
    return Pyx::PString(std::u16string_view(path.Get()));
}

bool Exists(const Pyx::PString& folder) {
    std::error_code ec;
    // The error_code overload does not throw. A folder whose state cannot be determined counts as
    // absent.
    return fs::exists(OsPath(folder.View()), ec);
}

void CreateFolder(const Pyx::PString& folder) {
    std::error_code ec;
    // Missing parents are created too, and a folder that is already there is no error. A failure
    // is only logged, so a caller that needs the folder has to test it with Exists afterwards.
    fs::create_directories(OsPath(folder.View()), ec);
    if (ec)
        Log()->OutputString(Pyx::LogClient::LevelError, u"Unable to create the folder %s: %hs", folder.Text(),
                            ec.message().c_str());
}

// Resets the whole table so that no path from an earlier or half-finished run stays in use. It
// returns false so that callers can end with `return Fail();`.
bool Fail() {
    for (Pyx::PString& f : KVRTask::kvrFolders) f = Pyx::PString();
    Log()->OutputString(Pyx::LogClient::LevelError, u"CheckAndCreateFolderStructure - %hs", g_folderError.c_str());
    return false;
}

// Opens the default store anew for each registry call and moves it out of the result. A store that
// cannot be opened becomes nullopt, which the callers turn into false.
std::optional<RegistryStore> Store() {
    auto store = RegistryStore::Default();
    if (!store) return std::nullopt;
    return std::move(*store);
}

}  // namespace

// Fills kvrFolders for the run type and returns false only when a known folder cannot be had. A
// folder that cannot be created does not fail the call.
bool KVRTask::CheckAndCreateFolderStructure(KVRRunType runType) {
    kvrRunType = runType;
    g_folderError.clear();
    Pyx::PString* f = kvrFolders;
    if (runType == RunInternal) {
        std::u16string app;
        if (!Known(KnownFolder::Application, app)) return Fail();
        // In an internal run the user and common entries name the same places below the
        // application folder, so there are no shared settings to copy to the user.
        f[FolderUser] = Folder(app, {});
        f[FolderLog] = Folder(app, {});
        f[FolderUserConfig] = Folder(app, {u"Data", u"Config"});
        f[FolderUserData] = Folder(app, {u"Data"});
        f[FolderDocuments] = Folder(app, {u"Data"});
        f[FolderHomes] = Folder(app, {u"Homes"});
        f[FolderCommon] = Folder(app, {});
        f[FolderCommonConfig] = Folder(app, {u"Data", u"Config"});
        f[FolderCommonData] = Folder(app, {u"Data"});
        f[FolderDatabase] = Folder(app, {u"Data", u"Database"});
        f[FolderHomeShares] = Folder(app, {u"Data", u"Homeshares"});
    } else {
        std::u16string common, user, documents;
        if (!Known(KnownFolder::CommonAppData, common) || !Known(KnownFolder::UserAppData, user) ||
            !Known(KnownFolder::Documents, documents))
            return Fail();
        // The common and user roots come first because the entries below are built from their
        // finished texts.
        f[FolderCommon] = Folder(common, {u"Velmora"});
        f[FolderUser] = Folder(user, {u"Velmora"});
        f[FolderUserConfig] = Folder(f[FolderUser].View(), {u"Config"});
        f[FolderLog] = Folder(f[FolderUser].View(), {u"Log"});
        f[FolderUserData] = Folder(f[FolderUser].View(), {u"Data"});
        f[FolderDocuments] = Folder(documents, {u"Velmora"});
        // Homes and documents share one folder here, so creating FolderHomes in the loop below
        // also creates FolderDocuments.
        f[FolderHomes] = f[FolderDocuments];
        f[FolderCommonConfig] = Folder(f[FolderCommon].View(), {u"Config"});
        f[FolderDatabase] = Folder(f[FolderCommon].View(), {u"Database"});
        f[FolderHomeShares] = Folder(f[FolderCommon].View(), {u"Homeshares"});
        f[FolderCommonData] = Folder(f[FolderCommon].View(), {u"Data"});

        // Creating the Config folder also creates its parent, FolderUser. This has to come before
        // the settings copy, since copy_file does not create the target's folder.
        for (KVRFolderType t : {FolderUserConfig, FolderLog, FolderUserData, FolderHomes}) CreateFolder(f[t]);
        // The user's settings start as a copy of the shared ones; an existing file is kept.
        fs::path userConfig = OsPath(f[FolderUserConfig].View()) / "config.txt";
        fs::path commonConfig = OsPath(f[FolderCommonConfig].View()) / "config.txt";
        std::error_code ec;
        if (!fs::exists(userConfig, ec) && fs::exists(commonConfig, ec))
            fs::copy_file(commonConfig, userConfig, fs::copy_options::none, ec);
    }
    // Runs for both run types. The second Exists looks at the outcome on disk, and if the folder
    // is still absent home shares use the common data folder instead.
    if (!Exists(f[FolderHomeShares])) {
        CreateFolder(f[FolderHomeShares]);
        if (!Exists(f[FolderHomeShares])) f[FolderHomeShares] = f[FolderCommonData];
    }
    return true;
}

// Returns a reference to the live text, so a caller that wants to keep it past the next
// CheckAndCreateFolderStructure call must copy it. It is empty after a successful run.
const std::string& KVRTask::GetFolderStructureError() { return g_folderError; }

// Asks for the folder directly and works without kvrFolders being filled. Unlike the table's
// entries, no ending separator is added, and a failure gives an empty text without touching the
// stored folder error.
Pyx::PString KVRTask::GetApplicationFolderPath() {
    auto folder = GetKnownFolder(KnownFolder::Application);
    if (!folder) return Pyx::PString(u"");
    return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(folder->string())));
}

Pyx::PString KVRTask::GetString(uint32_t id) {
    uint32_t language = g_language.load();
    if (language == 0) {
        if (!GetRegistryKeyValue(RegistryRoot::CurrentUser, u"Software\\Tarnwick\\Tarnwick", u"KVRLanguage", language))
            language = velmora::platform::kLangEnglish;
        g_language.store(language);  // a stored 0 is read again next time
    }
    // A primary language id has ten bits, so 0x3FF is the largest. A full id such as 0x409 in the
    // registry would spill into the sublanguage bits and gets an empty text instead.
    if (language > 0x3FF) return Pyx::PString(u"");
    uint16_t sub = language == velmora::platform::kLangEnglish ? 3 : 1;
    auto text = Strings().Find(velmora::platform::MakeLangId(static_cast<uint16_t>(language), sub), id);
    if (!text || text->empty()) return Pyx::PString(u"");
    // At most 255 UTF-16 units are returned; a longer text is cut there.
    return Pyx::PString(text->substr(0, 255));
}

// Makes the next GetString read KVRLanguage again, which is needed for a changed registry value to
// take effect.
void KVRTask::ForgetStringLanguage() { g_language.store(0); }

// Leaves `out` unchanged on failure. A text of 127 units passes, since 128 units with the zero
// make 256 bytes; one of 128 units is refused.
bool KVRTask::GetRegistryKeyValue(RegistryRoot root, const char16_t* keyPath, const char16_t* valueName,
                                  Pyx::String& out) {
    auto store = Store();
    std::u16string text;
    if (!store || store->GetString(root, keyPath, valueName, text) != RegStatus::Ok) return false;
    // The value and its ending zero must fit 256 bytes.
    if ((text.size() + 1) * sizeof(char16_t) > 256) return false;
    out.Assign(text.data(), static_cast<int>(text.size()));
    return true;
}

bool KVRTask::GetRegistryKeyValue(RegistryRoot root, const char16_t* keyPath, const char16_t* valueName,
                                  uint32_t& out) {
    auto store = Store();
    // Reading into a local keeps the caller's `out` untouched when the value cannot be read.
    uint32_t value = 0;
    if (!store || store->GetDword(root, keyPath, valueName, value) != RegStatus::Ok) return false;
    out = value;
    return true;
}

// Accepts RegistryDword and RegistryText and returns false for other types. `data` may be null
// only when dataSize is 0.
bool KVRTask::SetRegistryKeyValue(RegistryRoot root, const char16_t* keyPath, const char16_t* valueName,
                                  uint32_t valueType, const void* data, uint32_t dataSize) {
    auto store = Store();
    if (!store || (dataSize > 0 && !data)) return false;
    if (valueType == RegistryDword) {
        if (dataSize != sizeof(uint32_t)) return false;
        uint32_t value;
        // Copied bytewise because `data` need not be aligned for a uint32_t.
        std::memcpy(&value, data, sizeof value);
        return store->SetDword(root, keyPath, valueName, value) == RegStatus::Ok;
    }
    if (valueType == RegistryText) {
        if (dataSize % sizeof(char16_t) != 0) return false;
        // The size counts bytes and may include ending zeros: six bytes holding A, b and a zero
        // are stored as "Ab". A size of 0 stores an empty text.
        std::u16string text(dataSize / sizeof(char16_t), u'\0');
        if (dataSize) std::memcpy(text.data(), data, dataSize);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        return store->SetString(root, keyPath, valueName, text) == RegStatus::Ok;
    }
    return false;
}
