// The database system of the main program, and its local query manager.
//
// KVRDatabaseSystem owns the local query manager and keeps the first database
// error text and the first warning text that any part of the program reports
// (from any thread: both texts are guarded by a lock), and shows them to the
// user as the core's notifications (10 s) when asked. "Success" is never shown
// as an error or a warning.
//
// KVRLocalQueryManager owns the main thread's connection and query group; its
// Init opens the database (optionally copied into memory), makes the group and
// the TEMP keyword table. Done deletes the group, then the connection.
//
// Neither can be copied: each owns what it deletes.
//
// Init takes from the settings only the database path and the "CopyToMemory"
// switch of DatabaseConfig (off by default).
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <memory>
#include <mutex>

class KVRDBConnectionSQLite;
class KVRLocalQueryGroup;
class KVRLocalQueryGroupSQLite;
class KVRConfig;
class KVRTask;

// What the database system needs of the program's settings.
struct KVRDatabaseSettings {
    Pyx::PString databaseConnection;  // the database file's path
    bool copyToMemory = false;        // DatabaseConfig "CopyToMemory"
};

class KVRLocalQueryManager {
public:
    KVRLocalQueryManager();
    ~KVRLocalQueryManager();  // releases the path only; Done deletes the rest
    KVRLocalQueryManager(const KVRLocalQueryManager&) = delete;
    KVRLocalQueryManager& operator=(const KVRLocalQueryManager&) = delete;

    bool Init(const Pyx::PString& path, bool copyToMemory);
    void Done();
    KVRLocalQueryGroup* GetLocalQueryGroup() const;
    KVRDBConnectionSQLite* GetDBConnection() const { return connection_; }
    Pyx::PString GetDBConnectionString() const { return path_; }

private:
    Pyx::PString path_;
    KVRDBConnectionSQLite* connection_ = nullptr;
    KVRLocalQueryGroupSQLite* group_ = nullptr;
};

class KVRDatabaseSystem {
public:
    explicit KVRDatabaseSystem(KVRTask* task = nullptr);
    ~KVRDatabaseSystem();
    KVRDatabaseSystem(const KVRDatabaseSystem&) = delete;
    KVRDatabaseSystem& operator=(const KVRDatabaseSystem&) = delete;

    // noCopyToMemory forces the copy off whatever the settings say; the last
    // two arguments are not used.
    bool Init(KVRConfig* config, bool noCopyToMemory, bool = false, bool = false);
    bool Init(const KVRDatabaseSettings& settings, bool noCopyToMemory, bool = false, bool = false);
    void Done();
    void Update(float) {}
    KVRLocalQueryManager* GetLocalQueryManager() const { return manager_; }

    // Keeps the text unless a real error is pending; true when it was kept.
    bool SetError(const Pyx::String& text);
    // Keeps the first warning; always true.
    bool SetWarning(const Pyx::String& text);
    // Shows the pending error once (then forgets it); always false.
    bool DisplayError();
    // Shows the pending warning (it stays for the next call); true when shown.
    bool DisplayWarning();

    // Test interface: the texts as they stand.
    std::u16string GetErrorText() const;
    std::u16string GetWarningText() const;

private:
    KVRLocalQueryManager* manager_ = nullptr;
    mutable Pyx::CheckedMutex textLock_;
    Pyx::String error_ VELMORA_GUARDED_BY(textLock_);
    Pyx::String warning_ VELMORA_GUARDED_BY(textLock_);
    KVRTask* task_;
};
