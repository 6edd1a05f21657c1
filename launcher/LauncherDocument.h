// The launcher's one document: its settings, the start-page and update
// addresses, the internet session, the connection wait and the start of the
// main program. Its construction removes a leftover "Berkelium.exe" folder
// from the launcher's folder (logged and left when that fails).
//
// Start (the document's opening) takes the credentials and pass-through
// switches, lists the display modes, loads the settings, builds the start-page
// address (base, channel, language, country), opens the internet session,
// switches crash dumps on when the application-data volume has less than
// 0x5A000000 bytes free, notes where the hardware record lies and keeps the
// newest crash dump of the log folder for upload (LauncherMaintenance.h). It fails
// only when the display modes or the settings cannot be had; a session that
// cannot be opened shows string 5 with the reason and leaves START off.
//
// The settings (among them the start-page base and the patch base, which the
// update worker changes), the current start-page address and the
// patcher-finished flag are read and written under one lock (the state lock)
// on every thread: settings() gives a copy, UpdateSettings changes them in
// place. Nothing is loaded, saved or shown while it is held. The connection
// flags have a lock of their own.
//
// WaitForConnection (when credentials were given) shows the connecting
// dialog while a thread tries to open the patch base about once a second for
// up to 600 s, reporting the share of the time waited to the dialog (0x50D),
// and closes the dialog when it ends. StartMainProgram starts "velmora.exe"
// from the launcher's folder with its command line (credentials in the
// child's environment) once the document is ready, and closes the frame; a
// failure shows string 23 and logs the error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "launcher/LauncherCommandLine.h"
#include "launcher/LauncherLog.h"
#include "launcher/LauncherMaintenance.h"
#include "launcher/LauncherSettings.h"
#include "launcher/UpdateManifest.h"
#include "platform/Internet.h"
#include "platform/Process.h"
#include "platform/WindowBus.h"

namespace velmora::launcher {

struct DisplayMode {
    int width = 0;
    int height = 0;
};

// "%dx%d" of every mode wider than 1023 and higher than 767, each text once, in order.
std::vector<std::u16string> UsableDisplayModes(const std::vector<DisplayMode>& modes);

// The display's modes as the launcher offers them: those it lists, and the programs' window
// sizes (platform/WindowSizes.h) that fit on its largest, smallest first. An X display may
// list its own size alone (a virtual or single-mode one) while a window of any of these
// sizes shows on it; without them the saved default 1024x768 would match no mode and OK
// in the options would be refused until the user picked one.
std::vector<DisplayMode> WithWindowSizes(std::vector<DisplayMode> listed);

// What the manifest says about addresses (read by the update worker).
struct ManifestAddresses {
    std::u16string rootName;   // must be "KVRLauncher"
    std::u16string pageUrl;    // "Page" "url"
    std::u16string configUrl;  // "Config" "url"
    bool crashUploadChanged = false;
};

class LauncherDocument {
public:
    struct Services {
        SettingsContext settings;
        platform::WindowBus* bus = nullptr;
        LauncherLog* log = nullptr;
        // Every display mode of the default adapter; false when they cannot be listed.
        std::function<bool(std::vector<DisplayMode>&)> displayModes;
        // Bytes free to the user on the application-data volume.
        std::function<uint64_t()> freeDiskSpace;
        // The pause between two attempts of the connection wait.
        std::function<void(std::chrono::milliseconds)> sleep;
        // Shows `text` with the exclamation icon.
        std::function<void(const std::u16string& text)> showMessage;
        // Shows the connecting dialog until it is closed; it registers itself
        // with SetConnectDialog when it opens.
        std::function<void(LauncherDocument&)> runConnectingDialog;
        // Starts the update run; null: the run ends at once.
        std::function<void(LauncherDocument&)> updateWorker;
        // True while a run started by updateWorker is still going; null: never.
        std::function<bool()> updateRunning;
    };

    struct AppInfo {
        uint16_t language = 9;
        bool credentials = false;
        std::u16string user, password, passThrough;
    };

    explicit LauncherDocument(Services services);
    ~LauncherDocument();
    LauncherDocument(const LauncherDocument&) = delete;
    LauncherDocument& operator=(const LauncherDocument&) = delete;

    void SetWindows(platform::WindowHandle frame, platform::WindowHandle form, platform::WindowHandle view);
    // The file to open from the launcher's own command line.
    void SetFile(std::u16string file);
    void SetFileAndCredentials(std::u16string file, bool withCredentials, std::u16string user, std::u16string password);
    void SetPassThrough(std::u16string text);

    bool Start(const AppInfo& app);

    std::u16string GetStartPageUrl() const;
    void SetStartPageUrl(const std::u16string& address);
    std::u16string ResolveUrl(std::u16string_view address) const;
    bool ApplyManifestUrls(const ManifestAddresses& manifest);
    // The update manifest (m_strManifestUrl through the session, copied in
    // 10,240-byte blocks through a temporary file that is deleted afterwards).
    // None: the server has none (404 or an empty body). Failed: no session or
    // address, no answer, another status, a file that cannot be written, a
    // document that does not parse or an HTML page. With an update key set, the
    // detached signature at the manifest's address + ".sig" must verify, else
    // Failed and the previous manifest is dropped.
    enum class ManifestLoad { Loaded, None, Failed };
    ManifestLoad LoadManifest();
    const UpdateManifest& manifest() const { return manifest_; }
    // Signed with the configured key, or fetched over https.
    bool manifestTrusted() const { return manifestTrusted_; }
    // The manifest's addresses for ApplyManifestUrls; "Page" and "Config" only
    // from a trusted manifest.
    ManifestAddresses ManifestAddressesToApply();
    // Copies the manifest's non-empty crash-upload server, user and password and
    // the upload switch; true when any was given (the settings keep the password
    // protected when saved).
    bool ReadFtpParameters();
    bool uploadDisabled() const { return uploadDisabled_; }
    // True when the manifest's reset token differs from the one recorded under
    // "KVRClearDBTimestamp" (which it then replaces).
    bool CheckClearDB();
    // Fetches the patch base + `entry.name` (status 200 required) into a new
    // file "KVRT<unique>.tmp.<ext>" of the temporary folder (ext: the name's
    // last three characters in lower case, letters and digits only), its path
    // in `path` once known. Posts the progress range 0-1000 and a per-mille
    // position per 10,240-byte block to the status form (64-bit lengths; none
    // without a Content-Length). Accepted when the body is not an HTML page and,
    // when `expectedCrc` is not 0, its CRC-32 matches; anything else deletes the
    // file. With an update key set, the entry must give the file's SHA-256
    // (the signed manifest binds it to its name and release) and the file must
    // match it and carry a detached Ed25519 signature by that key for its name
    // and hash at its address + ".sig" (UpdateSigning.h), checked before it is
    // kept (a CRC-32 can be matched by appending four bytes). An announced
    // length over the setting `updateFileLimit` is refused before a byte is
    // written, and so is a file that would not fit in the temporary folder's
    // free space (the user is told); a body longer than its announced length,
    // or than the ceiling when none is announced, is cut off there and refused.
    // Every transfer error (also one before the first byte) shows string 5
    // with the reason; a missing file (another status) shows nothing.
    bool DownloadPatch(const PatchInfo& entry, std::u16string& path, uint32_t expectedCrc);
    void SetPatcherFinished();
    void ClearPatcherFinished();
    bool PatcherFinished() const;

    // Status text `text` (with the prefix text `prefix`, 0 for none) on the
    // status form (0x500); any message to the form.
    void PostStatus(uint32_t text, uint32_t prefix = 0);
    void PostToForm(uint32_t message, uint64_t wParam, int64_t lParam);
    // START enabled (0x503) and the document ready.
    void EnableStart();
    // The main program's file version text as it is now on disk.
    std::u16string MainVersionOnDisk() const;
    // The manifest of `version`: patch base + prefix + version + ".xml"
    // (prefix "velmoraLauncher_" after the first pass).
    void SetManifestFor(const std::u16string& prefix, const std::u16string& version);
    std::u16string manifestUrl() const;
    // The main program's version the manifest was chosen for.
    std::u16string manifestVersion() const;
    LauncherLog* log() const { return services_.log; }
    const Services& services() const { return services_; }

    // Hands the launcher patch `file` to Fixwright ("-lp") after writing what the
    // next start needs ("OpenFile", its password protected, and "CommandLine");
    // asks first (string 17) unless credentials were given, and waits while the
    // uploader's mutex "Global\KVRSend" exists (string 134 after each look),
    // until `stop` says so. True when Fixwright started.
    bool ApplyLauncherPatch(const std::u16string& file, const std::function<bool()>& stop);
    // Starts Fixwright "-p" on an "exe" or "rtp" file (the last three
    // characters, any case); the process to watch, or nothing.
    std::optional<platform::Process> ApplyMainPatch(const std::u16string& file);
    // The record of run-once programs ("RunnedArbitraryExe<n>", names joined by
    // ";", each value under 260 characters). Check: the name is one of the
    // recorded names (whole names only). Record: adds it; false when it cannot.
    bool RunOnceRecord(const PatchInfo& entry, bool check);
    // Runs the program `file` (its path the only argument) to its end; false
    // when it could not start.
    bool RunAndWait(const std::u16string& file);

    bool OpenInternetSession();
    // A new empty file "KVR<unique>.tmp" in the temporary folder, its path in tempFile(); failures logged.
    bool MakeTempFileName();
    const std::u16string& tempFile() const { return tempFile_; }
    void LoadSettings();
    void SaveSettings();

    // The status form's 0x50E, and OK in OPTIONS while not ready: the update
    // run, unless one is still going (a finished run starts again); with
    // credentials, first the connection wait (no connection: string 125 and the
    // frame is closed), and afterwards the main program's start.
    void StartUpdateWorker();
    bool WaitForConnection();
    void SetConnectDialog(platform::WindowHandle dialog);
    void CancelConnectionWait();
    void StartMainProgram();

    bool ready() const { return ready_; }
    void SetReady(bool ready) { ready_ = ready; }
    // A copy of the settings as they are now (any thread).
    LauncherSettings settings() const;
    // Runs `change` on the settings under the state lock (any thread); `change`
    // must not call back into the document.
    void UpdateSettings(const std::function<void(LauncherSettings&)>& change);
    const std::vector<std::u16string>& displayModes() const { return displayModes_; }
    const std::u16string& hardwareRecord() const { return hardwareRecord_; }
    // The newest crash dump held for upload (any thread).
    CrashDump crashDump() const;
    void SetCrashDump(CrashDump dump);
    const std::u16string& file() const { return file_; }
    bool hasCredentials() const { return hasCredentials_; }
    const std::u16string& passThrough() const { return passThrough_; }
    const platform::InternetSession* session() const { return session_.get(); }
    platform::WindowHandle formWindow() const { return form_; }
    platform::WindowHandle frameWindow() const { return frame_; }
    uint16_t language() const { return language_; }

private:
    void ConnectionWaitThread();
    // The detached signature at `url` + ".sig" is `key`'s for the file `name` with the SHA-256 `sha256`.
    bool SignedWithKey(const std::u16string& url, const std::u16string& name, const std::string& sha256,
                       const std::string& key);
    void Post(platform::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

    Services services_;
    std::atomic<bool> ready_{false};
    mutable Pyx::CheckedMutex state_;
    mutable Pyx::CheckedMutex connect_;
    platform::WindowHandle frame_ = 0, form_ = 0, view_ = 0;
    uint16_t language_ = 9;
    LauncherSettings settings_ VELMORA_GUARDED_BY(state_);
    std::u16string startPageUrl_ VELMORA_GUARDED_BY(state_);
    std::vector<std::u16string> displayModes_;
    bool hasFile_ = false;
    std::u16string file_;
    bool patcherFinished_ VELMORA_GUARDED_BY(state_) = false;
    bool hasCredentials_ = false;
    std::u16string user_, password_;
    bool connected_ VELMORA_GUARDED_BY(connect_) = false;
    bool cancelConnect_ VELMORA_GUARDED_BY(connect_) = false;
    platform::WindowHandle connectDialog_ VELMORA_GUARDED_BY(connect_) = 0;
    std::chrono::seconds connectTimeout_ VELMORA_GUARDED_BY(connect_){600};
    std::u16string passThrough_;
    std::u16string hardwareRecord_;
    mutable Pyx::CheckedMutex crashDumpLock_;
    CrashDump crashDump_ VELMORA_GUARDED_BY(crashDumpLock_);
    std::u16string tempFile_;
    std::unique_ptr<platform::InternetSession> session_;
    UpdateManifest manifest_;
    bool manifestTrusted_ = false;
    std::atomic<bool> uploadDisabled_{false};
    std::thread waitThread_;
};

}  // namespace velmora::launcher
