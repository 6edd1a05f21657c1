// KVRConfig: the main program's settings object.
//
// Init reads "config.txt" of the user configuration folder (KVRTask::GetFolder) into the
// options record: root section ApplicationConfig with UserConfig, DatabaseConfig,
// OnlineConfig, GeneralConfig, RenderConfig, VisibilityAndEditingConfig, TerrainConfig and
// UIConfig. A missing section or key keeps the field's value; a value of another kind is
// converted by the configuration tree's rules (bool: a non-zero number, "1" or "true" in
// any case). Init sets the database path (the database folder + "velmora.db") every time,
// whatever the file holds. With a main task it also needs the core's "Config" resource
// database and consults the display; without one (start-up checks, script mode) it skips
// both.
//
// SaveOptions re-reads the same file, replaces only the keys this object owns (other
// programs' keys, such as the launcher's, keep their values and places) and writes it
// back atomically: a failure leaves the file as it was. Maximized and WindowPosition
// come from the main window's placement (KVRMainWindow::PlacementOf): whether it is
// maximised, and its normal (restored) left and top with WindowSize; with the engine
// option CoverScreen they are "False" and 0, 0, 0, 0. It writes nothing unless the last
// Init with a task succeeded, so a failed start never overwrites the user's settings.
//
// LoginPassword is kept protected in the file (platform/ProtectedText.h, purpose "LoginPassword");
// a clear value written by an older version is read as it is and protected at the next
// save. The password never appears in a log line.
//
// Proxy: the first proxy question reads the proxy once for the object from the system's
// Internet settings in the registry (HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings": ProxyEnable, ProxyServer
// as "host:port" for every protocol or a ";"-separated list of "protocol=host:port"
// where the http entry wins over socks). The launcher's proxy keys in OnlineConfig belong
// to the launcher's own connection: they are kept in the file and not used here. The proxy
// getters and GetDatabaseConnection, GetSOAPService, GetDownloadServer and GetDownloadDir
// may be called from any thread: they answer copies taken under the object's lock, as
// CopyOptions does for the whole record. Everything else belongs to the main thread.
#pragma once

#include <atomic>
#include <mutex>

#include "KVR/core/KVROptions.h"
#include "Pyx/PyxBasis/PyxPString.h"

#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

class KVRTask;
namespace Pyx {
class ConfigData;
}

class KVRConfig {
public:
    KVRConfig();
    KVRConfig(const KVRConfig& other);
    // Takes both locks at once (std::scoped_lock, which the lock analysis cannot follow).
    KVRConfig& operator=(const KVRConfig& other) VELMORA_NO_THREAD_SAFETY_ANALYSIS;
    virtual ~KVRConfig();

    virtual bool Init(KVRTask* task);
    bool SaveOptions() const;
    // Whether the last SaveOptions left the file as it was (the log says why): what was set
    // since holds for this run only. False before any save and after one that wrote the file.
    bool LastSaveFailed() const { return lastSaveFailed.load(); }

    const KVROptions& GetOptions() const { return options; }
    // The record of the task's one object, which the preferences change in place.
    KVROptions& GetOptions() { return options; }
    // The whole record, copied under the lock (another thread may be filling the proxy fields).
    KVROptions CopyOptions() const;

    Pyx::PString GetDatabaseConnection() const;
    Pyx::AnsiString GetSOAPService() const;
    Pyx::AnsiString GetSOAPSetupService() const;
    Pyx::PString GetDownloadServer() const;
    Pyx::PString GetDownloadDir() const;
    bool GetEnableOnline() const {
        Pyx::RecursiveMutexLock guard(lock_);
        return options.EnableOnline;
    }
    bool GetCheckUpdateAtStartUp() const {
        Pyx::RecursiveMutexLock guard(lock_);
        return options.CheckUpdateAtStartUp;
    }
    bool GetRestartOnUpdate() const {
        Pyx::RecursiveMutexLock guard(lock_);
        return options.RestartOnUpdate;
    }
    int32_t GetUserID() const {
        Pyx::RecursiveMutexLock guard(lock_);
        return options.UserID;
    }
    void SetUserID(int32_t id) {
        Pyx::RecursiveMutexLock guard(lock_);
        options.UserID = id;
    }
    // The user interface's answers; kept in the record until the next SaveOptions.
    void SetAskUserToOpenWebSite(bool ask) {
        Pyx::RecursiveMutexLock guard(lock_);
        options.AskUserToOpenWebSite = ask;
    }
    void SetAskUserToSendEmail(bool ask) {
        Pyx::RecursiveMutexLock guard(lock_);
        options.AskUserToSendEmail = ask;
    }
    void SetAskUserToAgreeOnEULA(bool ask) {
        Pyx::RecursiveMutexLock guard(lock_);
        options.AskUserToAgreeOnEULA = ask;
    }
    bool GetOrthographicOverhead() const { return orthographicOverhead; }

    bool GetEnableProxy() const;
    bool GetSocksProxy() const;
    Pyx::AnsiString GetProxyServer() const;
    int32_t GetProxyPort() const;

protected:
    // Old server addresses in a URL become the live server's host name.
    static Pyx::PString ReplaceLiveIpWithLiveHostname(const Pyx::PString& url);

private:
    void RetrieveProxySettings() const VELMORA_REQUIRES(lock_);
    bool ReadFile(const Pyx::PString& path);
    void ReadMember(int member, const Pyx::ConfigData& value);
    void WriteMember(int member, Pyx::ConfigData& value) const;
    void ReadSecret(const Pyx::ConfigData& value, const char16_t* name, Pyx::PString& target);

    mutable Pyx::CheckedRecursiveMutex lock_;
    mutable KVROptions options VELMORA_GUARDED_BY(lock_);  // the proxy fields are filled on first use
    KVRTask* task = nullptr;
    Pyx::PString databasePath VELMORA_GUARDED_BY(lock_);
    Pyx::AnsiString soapService VELMORA_GUARDED_BY(lock_);
    Pyx::PString downloadServer VELMORA_GUARDED_BY(lock_);
    Pyx::PString downloadDir VELMORA_GUARDED_BY(lock_);
    bool orthographicOverhead = false;
    mutable bool proxyRetrieved VELMORA_GUARDED_BY(lock_) = false;
    bool readOk = false;  // the last Init with a task read the file
    mutable std::atomic<bool> lastSaveFailed{false};
    bool WriteOptions() const;
    // A stored protected password that this user's key could not open: saved back unchanged
    // while no other password is set, so an unusable key file never costs the password.
    Pyx::PString unopenedSecret;
    bool unopenedTold = false;  // the user has been told about it
};
