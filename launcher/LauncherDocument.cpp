/*
 * Holds the launcher's working state and drives it from opening to the start of the main program.
 * Start loads the settings and opens the internet session; StartUpdateWorker then waits for a
 * connection if credentials were given and runs the update worker, or makes the launcher ready
 * itself when there is none. StartMainProgram does nothing until the document is ready. Settings,
 * connection flags and crash dump each have their own lock, held briefly and released before a
 * message is posted or a file is touched. Windows are told of changes by messages on the bus.
 */
#include "launcher/LauncherDocument.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>

#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxUniqueFile.h"
#include "launcher/LauncherAddress.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "platform/KnownFolders.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/WindowSizes.h"

namespace velmora::launcher {
namespace {

// In bytes: 0x5A000000 is 1,509,949,440, or 1440 MiB.
constexpr uint64_t kLowDiskSpace = 0x5A000000ull;

}  // namespace

std::vector<std::u16string> UsableDisplayModes(const std::vector<DisplayMode>& modes) {
    std::vector<std::u16string> out;
    for (const DisplayMode& m : modes) {
        // 1024x768 is the smallest mode that passes; both sides must be large enough, so 1920x720
        // is dropped.
        if (m.width <= 1023 || m.height <= 767) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%dx%d", m.width, m.height);
        std::u16string mode = Pyx::W(text);
        // Modes that give the same text collapse into one entry, and the first one fixes its place
        // in the list.
        if (std::find(out.begin(), out.end(), mode) == out.end()) out.push_back(mode);
    }
    return out;
}

std::vector<DisplayMode> WithWindowSizes(std::vector<DisplayMode> listed) {
    // The two limits are taken separately and may come from different modes: 1920x1080 and
    // 1600x1200 together allow sizes up to 1920x1200. An empty list leaves both at 0, so no window
    // size of positive width and height is added.
    int widest = 0, highest = 0;
    for (const DisplayMode& m : listed) {
        widest = std::max(widest, m.width);
        highest = std::max(highest, m.height);
    }
    for (const platform::WindowSize& size : platform::kWindowSizes) {
        const bool fits = size.width <= widest && size.height <= highest;
        const bool listedAlready = std::any_of(listed.begin(), listed.end(), [&](const DisplayMode& m) {
            return m.width == size.width && m.height == size.height;
        });
        if (fits && !listedAlready) listed.push_back({size.width, size.height});
    }
    // Orders by width, then by height, so 1280x720 comes before 1280x1024 and both before
    // 1600x900.
    std::stable_sort(listed.begin(), listed.end(), [](const DisplayMode& a, const DisplayMode& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    return listed;
}

LauncherDocument::LauncherDocument(Services services) : services_(std::move(services)) {
    if (!services_.settings.appFolder.empty()) RemoveLeftoverBrowserFolder(services_.settings.appFolder, services_.log);
}

LauncherDocument::~LauncherDocument() {
    // The cancel must come before the join, or the join could last until the wait's time limit.
    // The join is needed because the thread uses this object's members, and destroying a joinable
    // std::thread ends the process.
    CancelConnectionWait();
    if (waitThread_.joinable()) waitThread_.join();
}

void LauncherDocument::SetWindows(platform::WindowHandle frame, platform::WindowHandle form,
                                  platform::WindowHandle view) {
    frame_ = frame;
    form_ = form;
    view_ = view;
}

void LauncherDocument::SetFile(std::u16string file) {
    hasFile_ = !file.empty();
    file_ = std::move(file);
}

void LauncherDocument::SetFileAndCredentials(std::u16string file, bool withCredentials, std::u16string user,
                                             std::u16string password) {
    SetFile(std::move(file));
    // Without new credentials the ones already held stay in place; they are not cleared.
    if (withCredentials) {
        hasCredentials_ = true;
        user_ = std::move(user);
        password_ = std::move(password);
    }
}

void LauncherDocument::SetPassThrough(std::u16string text) { passThrough_ = std::move(text); }

void LauncherDocument::Post(platform::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    // Drops the message when there is no bus or the window is 0, so callers need not check whether
    // a window exists yet.
    if (services_.bus && window) services_.bus->PostMessage(window, message, wParam, lParam);
}

bool LauncherDocument::Start(const AppInfo& app) {
    language_ = app.language;
    hasCredentials_ = app.credentials;
    user_ = app.credentials ? app.user : std::u16string();
    password_ = app.credentials ? app.password : std::u16string();
    passThrough_ = app.passThrough;

    std::vector<DisplayMode> modes;
    // Nothing has been loaded at this point, but the credentials and switches above are already
    // taken over even when Start fails.
    if (!services_.displayModes || !services_.displayModes(modes)) return false;
    displayModes_ = UsableDisplayModes(modes);
    // Loading works on a copy, so the state lock is not held during file access; the result is
    // taken over whole below.
    LauncherSettings loaded = settings();
    if (!::velmora::launcher::LoadSettings(loaded, services_.settings)) return false;

    {
        Pyx::MutexLock lock(state_);
        settings_ = loaded;
        // An empty channel falls back to the default text for the current language.
        std::u16string channel = settings_.channel.empty() ? LoadLangString(language_, str::DefaultChannel) : settings_.channel;
        LanguageCountry codes = GetLanguageCountryCodes(language_);
        startPageUrl_ = BuildStartPageUrl(settings_.startPageBase, channel, codes.language, codes.country);
    }
    // A failed session still counts as a successful Start, but the disk-space check, the hardware
    // record and the crash-dump scan below are then skipped.
    if (!OpenInternetSession()) return true;

    // Without a freeDiskSpace callback the space counts as 0, which switches crash dumps on.
    uint64_t free = services_.freeDiskSpace ? services_.freeDiskSpace() : 0;
    if (free < kLowDiskSpace) {
        UpdateSettings([](LauncherSettings& s) { s.coreDumps = true; });
        SaveSettings();
    }
    if (auto common = platform::GetKnownFolder(platform::KnownFolder::CommonAppData))
        hardwareRecord_ = Pyx::W((*common / "Velmora" / "Data" / "KVRHardwareDiag.txt").string());
    // Scanned after the disk-space check, because the scan is given the coreDumps value that check
    // may have changed.
    if (auto user = platform::GetKnownFolder(platform::KnownFolder::UserAppData))
        SetCrashDump(ScanCrashDumps(*user / "Velmora" / "Log", settings().coreDumps));
    return true;
}

LauncherSettings LauncherDocument::settings() const {
    Pyx::MutexLock lock(state_);
    return settings_;
}

void LauncherDocument::UpdateSettings(const std::function<void(LauncherSettings&)>& change) {
    Pyx::MutexLock lock(state_);
    change(settings_);
}

CrashDump LauncherDocument::crashDump() const {
    Pyx::MutexLock lock(crashDumpLock_);
    return crashDump_;
}

void LauncherDocument::SetCrashDump(CrashDump dump) {
    Pyx::MutexLock lock(crashDumpLock_);
    crashDump_ = std::move(dump);
}

std::u16string LauncherDocument::GetStartPageUrl() const {
    Pyx::MutexLock lock(state_);
    return startPageUrl_;
}

void LauncherDocument::SetStartPageUrl(const std::u16string& address) {
    {
        Pyx::MutexLock lock(state_);
        // An empty address means the plain base from the settings, without the channel and
        // language that Start builds in.
        startPageUrl_ = address.empty() ? settings_.startPageBase : address;
    }
    // The message carries no address, so the new one must be stored before it is posted. It is
    // sent after the state lock is released.
    Post(view_, msg::Navigate, 0, 0);
}

std::u16string LauncherDocument::ResolveUrl(std::u16string_view address) const {
    return ::velmora::launcher::ResolveUrl(address, settings().patchBase);
}

bool LauncherDocument::ApplyManifestUrls(const ManifestAddresses& manifest) {
    if (manifest.rootName != u"KVRLauncher") return false;
    bool changed = false;
    if (!manifest.pageUrl.empty()) {
        // Resolved before the lock is taken, since ResolveUrl locks state_ itself through
        // settings(). The page is resolved against the old patch base; a new one from configUrl
        // takes effect only afterwards.
        std::u16string page = ResolveUrl(manifest.pageUrl);
        Pyx::MutexLock lock(state_);
        if (page != settings_.startPageBase) {
            settings_.startPageBase = page;
            changed = true;
        }
    }
    if (!manifest.configUrl.empty()) {
        std::u16string config = ResolveUrl(manifest.configUrl);
        Pyx::MutexLock lock(state_);
        if (config != settings_.patchBase) {
            settings_.patchBase = config;
            changed = true;
        }
    }
    // Saved after the state lock is released, so the file's lock and the
    // registry are never waited for while holding it.
    if (changed || manifest.crashUploadChanged) SaveSettings();
    // Runs even when nothing changed, so each accepted manifest sends the view back to the
    // start-page base.
    SetStartPageUrl(u"");
    return true;
}

void LauncherDocument::SetPatcherFinished() {
    Pyx::MutexLock lock(state_);
    patcherFinished_ = true;
}

void LauncherDocument::ClearPatcherFinished() {
    Pyx::MutexLock lock(state_);
    patcherFinished_ = false;
}

void LauncherDocument::PostStatus(uint32_t text, uint32_t prefix) { Post(form_, msg::Status, text, prefix); }

void LauncherDocument::PostToForm(uint32_t message, uint64_t wParam, int64_t lParam) { Post(form_, message, wParam, lParam); }

void LauncherDocument::EnableStart() {
    Post(form_, msg::EnableStart, 1, 0);
    ready_ = true;
}

std::u16string LauncherDocument::MainVersionOnDisk() const {
    return services_.settings.mainVersion ? services_.settings.mainVersion() : std::u16string();
}

void LauncherDocument::SetManifestFor(const std::u16string& prefix, const std::u16string& version) {
    Pyx::MutexLock lock(state_);
    // Version and address change under one lock, so a settings() copy holds a matching pair.
    // Prefix "velmoraLauncher_" and version "1.2" give the patch base followed by
    // "velmoraLauncher_1.2.xml". The patch base is joined as it stands, so it must already end in
    // its separator.
    settings_.mainVersion = version;
    settings_.manifestUrl = settings_.patchBase + prefix + version + u".xml";
}

std::u16string LauncherDocument::manifestUrl() const {
    Pyx::MutexLock lock(state_);
    return settings_.manifestUrl;
}

std::u16string LauncherDocument::manifestVersion() const {
    Pyx::MutexLock lock(state_);
    return settings_.mainVersion;
}

bool LauncherDocument::PatcherFinished() const {
    Pyx::MutexLock lock(state_);
    return patcherFinished_;
}

bool LauncherDocument::OpenInternetSession() {
    // The old session goes first, so a failed attempt leaves session_ null, which
    // WaitForConnection takes as no connection.
    session_.reset();
    const LauncherSettings now = settings();
    platform::InternetSession::Options options;
    options.agent = "velmoraLauncher";
    options.accessType = now.connectionType;
    if (now.connectionType == platform::kInternetAccessProxy) {
        options.proxyList = Pyx::N(now.proxyName);
        options.bypassList = options.proxyList;
    }
    // 30 seconds, which also bears on how long an attempt of the connection wait can hold up a
    // cancel.
    options.receiveTimeout = std::chrono::milliseconds(30000);
    auto session = platform::InternetSession::Create(std::move(options));
    if (!session) {
        std::u16string reason = Pyx::W(session.status().message);
        if (reason.size() > 1024) reason.resize(1024);
        if (services_.showMessage) services_.showMessage(LoadLangString(language_, str::InternetError) + u": " + reason);
        // With ready_ off, StartMainProgram returns at once.
        ready_ = false;
        return false;
    }
    session_ = std::move(*session);
    return true;
}

bool LauncherDocument::MakeTempFileName() {
    auto temp = platform::GetKnownFolder(platform::KnownFolder::Temp);
    // Logs the folder lookup's own error code, or ENAMETOOLONG when the folder was found but its
    // path is longer than 260.
    if (!temp || temp->native().size() > 260) {
        if (services_.log) services_.log->WriteF("GetTempPath failed, error code: %d\n", temp ? ENAMETOOLONG : temp.status().code);
        return false;
    }
    std::string name;
    // Creating the file reserves the name, with access for the owner only (0600). The descriptor
    // is closed right away, but the empty file stays on disk for whoever uses tempFile().
    const int fd = Pyx::CreateUniqueFile((*temp / "KVR").string(), ".tmp", 0600, name);
    if (fd < 0) {
        if (services_.log) services_.log->WriteF("GetTempFileName failed, error code: %d\n", errno);
        return false;
    }
    ::close(fd);
    tempFile_ = Pyx::W(name);
    return true;
}

void LauncherDocument::LoadSettings() {
    // Read without the lock (the file, the registry, maybe a message box), then taken over whole.
    LauncherSettings loaded = settings();
    ::velmora::launcher::LoadSettings(loaded, services_.settings);
    Pyx::MutexLock lock(state_);
    settings_ = std::move(loaded);
}

void LauncherDocument::SaveSettings() {
    LauncherSettings copy = settings();
    ::velmora::launcher::SaveSettings(copy, services_.settings);
    Pyx::MutexLock lock(state_);
    // Only configPath is taken back from the saved copy. Assigning the whole copy would undo
    // changes other threads made to the settings during the save.
    settings_.configPath = copy.configPath;
}

void LauncherDocument::StartUpdateWorker() {
    // A run still going is left alone; without the callback each call starts a new one.
    if (services_.updateRunning && services_.updateRunning()) return;
    // Blocks in the connecting dialog until it closes. Without credentials the wait is skipped
    // altogether.
    if (hasCredentials_ && !WaitForConnection()) {
        // Without the server the given login cannot go on: the launcher closes.
        platform::MessageBox(LoadLangString(language_, str::NoConnection), LoadLangString(language_, str::AppTitle),
                             platform::MB_ICONERROR);
        Post(frame_, platform::WM_CLOSE, 0, 0);
        return;
    }
    if (services_.updateWorker) {
        // With a worker the readiness steps below are not reached, so enabling START is left to
        // the worker's run.
        services_.updateWorker(*this);
        return;
    }
    // No update run: the launcher is ready at once.
    ready_ = true;
    Post(form_, msg::EnableStart, 1, 0);
    // ready_ has to be set before this call, or StartMainProgram would return without starting
    // anything.
    if (hasCredentials_) StartMainProgram();
}

void LauncherDocument::SetConnectDialog(platform::WindowHandle dialog) {
    bool close = false;
    {
        // Storing the handle and reading connected_ under one lock leaves no gap once a connection
        // is found: either the wait thread reads this handle when it ends, or connected_ is
        // already true here and this call closes the dialog.
        Pyx::MutexLock lock(connect_);
        connectDialog_ = dialog;
        close = connected_;
    }
    // A connection found before the dialog opened closes it at once.
    if (close) Post(dialog, platform::WM_CLOSE, 0, 0);
}

void LauncherDocument::CancelConnectionWait() {
    Pyx::MutexLock lock(connect_);
    // Only sets a flag, which the thread reads at the top of each round; a pause or an OpenUrl
    // under way is finished first.
    cancelConnect_ = true;
}

bool LauncherDocument::WaitForConnection() {
    // A thread from an earlier wait must be joined before the flags are reset, or it could miss
    // its cancel and run on. Assigning to a joinable std::thread would also end the process.
    if (waitThread_.joinable()) waitThread_.join();
    {
        Pyx::MutexLock lock(connect_);
        connectTimeout_ = std::chrono::seconds(600);
        connected_ = false;
        cancelConnect_ = false;
        connectDialog_ = 0;
    }
    // Without a session neither the thread nor the dialog starts, and the result is false.
    if (session_) {
        waitThread_ = std::thread([this] { ConnectionWaitThread(); });
        if (services_.runConnectingDialog) services_.runConnectingDialog(*this);
    }
    {
        Pyx::MutexLock lock(connect_);
        // However the dialog was closed, the thread is told to stop. It is not joined here, but at
        // the next wait or in the destructor, so it may still finish its last attempt. The cleared
        // handle keeps it from posting to the closed dialog.
        cancelConnect_ = true;
        connectDialog_ = 0;
    }
    Pyx::MutexLock lock(connect_);
    return connected_;
}

void LauncherDocument::ConnectionWaitThread() {
    auto start = std::chrono::steady_clock::now();
    // Read once, so a patch base changed during the wait does not affect it.
    const std::string address = Pyx::N(settings().patchBase);
    for (int attempt = 0;; ++attempt) {
        platform::WindowHandle dialog;
        std::chrono::seconds timeout;
        {
            Pyx::MutexLock lock(connect_);
            // Also the way out after success: connected_ is set at the end of a round and ends the
            // loop here.
            if (connected_ || cancelConnect_) break;
            dialog = connectDialog_;
            timeout = connectTimeout_;
        }
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (waited >= timeout) break;
        // The first attempt is made without a pause; without a sleep callback the attempts follow
        // one another directly.
        if (attempt > 0 && services_.sleep) services_.sleep(std::chrono::milliseconds(1000));
        // Milliseconds / 10 / seconds gives percent: 150,000 ms of 600 s is 15,000 / 600 = 25. The
        // time was taken before the pause, so the figure lags by about a second.
        int64_t percent = waited.count() / 10 / std::max<int64_t>(1, timeout.count());
        // Sent with connect_ released, so a dialog that reacts by calling SetConnectDialog or
        // CancelConnectionWait can take the lock.
        if (services_.bus && dialog) services_.bus->SendMessage(dialog, msg::ConnectProgress, static_cast<uint64_t>(percent), 0);
        auto file = session_->OpenUrl(address);
        // Opening the address is enough; nothing is read from it.
        if (file) {
            Pyx::MutexLock lock(connect_);
            connected_ = true;
        }
    }
    platform::WindowHandle dialog;
    {
        Pyx::MutexLock lock(connect_);
        dialog = connectDialog_;
    }
    // Reached after success, timeout and cancel alike. Post ignores a handle of 0, as when the
    // dialog never registered or the wait has already ended.
    Post(dialog, platform::WM_CLOSE, 0, 0);
}

void LauncherDocument::StartMainProgram() {
    if (!ready_) return;
    MainProgramRequest request;
    request.credentials = hasCredentials_;
    request.user = user_;
    request.password = password_;
    request.passThrough = passThrough_;
    // Read at the moment of starting, so a change made in the meantime counts.
    request.coreDumps = settings().coreDumps;
    request.file = file_;
    MainProgramStart start = BuildMainProgramStart(request);
    platform::Process::Options options;
    // This is how the credentials reach the child, since the command line does not contain them.
    options.environment = start.environment;
    auto process = platform::Process::StartCommandLine(start.commandLine, services_.settings.appFolder, options);
    if (process) {
        // The frame is closed only once the process has started. After a failure it stays open and
        // ready_ stays set, so a later call can try again.
        Post(frame_, platform::WM_CLOSE, 0, 0);
        return;
    }
    if (services_.showMessage) services_.showMessage(LoadLangString(language_, str::CannotStartMainProgram));
    if (services_.log) services_.log->WriteF("Cannot start KVR, CreateProcess failed, error code: %d\n", process.status().code);
}

}  // namespace velmora::launcher
