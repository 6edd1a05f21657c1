/*
 * Opens the local database for the program and holds one pending error and one pending warning.
 * KVRDatabaseSystem::Init drops any earlier manager and has a new KVRLocalQueryManager open a
 * connection and set up a query group on it. If that fails, the partly built manager stays until
 * Done or the next Init. The texts take a separate path: the Set methods store them under
 * textLock_, and the Display methods copy them out under the lock and notify the core after
 * releasing it.
 */
#include "KVR/database/KVRDatabaseSystem.h"

#include "KVR/core/KVRConfig.h"

#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseLog.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVRCore.h"

namespace {

// A stored "Success" counts as no message, so a real error may replace it.
bool IsSuccess(const Pyx::String& text) { return text.View() == u"Success"; }

}  // namespace

// ---------------------------------------------------------------- local query manager

KVRLocalQueryManager::KVRLocalQueryManager() = default;

KVRLocalQueryManager::~KVRLocalQueryManager() { Done(); }

// Needs Done before a second call, because the pointers are overwritten without a delete. After a
// false return, Done still frees what was made.
bool KVRLocalQueryManager::Init(const Pyx::PString& path, bool copyToMemory) {
    path_ = path;
    connection_ = new KVRDBConnectionSQLite;
    if (!connection_->Open(path, copyToMemory)) return false;
    group_ = new KVRLocalQueryGroupSQLite;
    if (!group_->Init(connection_, true)) {
        KVRDatabaseLog::Error(u"KVRLocalQueryManager", u"Init: Failed to initialize LocalQueryGroup");
        return false;
    }
    // Without its temporary table every keyword search fails; the program
    // goes on without them, but says so (the statement's own failure is logged
    // with SQLite's message by the connection).
    if (!group_->CreateTempKeywords())
        KVRDatabaseLog::Error(u"KVRLocalQueryManager",
                              u"Init: Failed to create the temporary keyword table; keyword searches will fail");
    return true;
}

void KVRLocalQueryManager::Done() {
    delete group_;
    // Clearing the pointers makes a repeated Done harmless, as happens when the destructor follows
    // an explicit call.
    group_ = nullptr;
    delete connection_;
    connection_ = nullptr;
}

KVRLocalQueryGroup* KVRLocalQueryManager::GetLocalQueryGroup() const { return group_; }

// ---------------------------------------------------------------- database system

KVRDatabaseSystem::KVRDatabaseSystem(KVRTask* task) : task_(task) {}

KVRDatabaseSystem::~KVRDatabaseSystem() { Done(); }

bool KVRDatabaseSystem::Init(KVRConfig* config, bool noCopyToMemory, bool unused1, bool unused2) {
    KVRDatabaseSettings settings;
    // A null config is not refused; Init goes on with the default settings.
    if (config) {
        settings.databaseConnection = config->GetDatabaseConnection();
        settings.copyToMemory = config->GetOptions().CopyToMemory;
    }
    return Init(settings, noCopyToMemory, unused1, unused2);
}

bool KVRDatabaseSystem::Init(const KVRDatabaseSettings& settings, bool noCopyToMemory, bool, bool) {
    Done();
    manager_ = new KVRLocalQueryManager;
    const bool copyToMemory = settings.copyToMemory && !noCopyToMemory;
    if (manager_->Init(settings.databaseConnection, copyToMemory)) return true;
    KVRDatabaseLog::Error(u"KVRDatabaseSystem", u"Failed to Initialize LocalQueryManager");
    return false;
}

void KVRDatabaseSystem::Done() {
    if (!manager_) return;
    manager_->Done();
    delete manager_;
    manager_ = nullptr;
}

bool KVRDatabaseSystem::SetError(const Pyx::String& text) {
    Pyx::MutexLock guard(textLock_);
    // With "A" pending, "B" is turned away and the caller gets false.
    if (error_.Length() != 0 && !IsSuccess(error_)) return false;
    error_ = text;
    return true;
}

bool KVRDatabaseSystem::SetWarning(const Pyx::String& text) {
    Pyx::MutexLock guard(textLock_);
    if (warning_.Length() == 0) warning_ = text;
    return true;
}

bool KVRDatabaseSystem::DisplayError() {
    Pyx::String shown;
    {
        Pyx::MutexLock guard(textLock_);
        if (error_.Length() != 0 && !IsSuccess(error_)) shown = error_;
        // Cleared under the same lock as the copy, so an error set by another thread in between
        // cannot be lost.
        error_ = Pyx::String();
    }
    // The lock is released by now, so reporting an error from within the notification would not
    // block on it.
    if (shown.Length() != 0) {
        if (KVRCore* core = GetCore()) core->SendErrorNotification(Pyx::PString(shown.Text()), 10.0f);
    }
    return false;
}

bool KVRDatabaseSystem::DisplayWarning() {
    Pyx::String shown;
    {
        Pyx::MutexLock guard(textLock_);
        if (warning_.Length() == 0 || IsSuccess(warning_)) {
            // Empties the slot, so that SetWarning can store the next text.
            warning_ = Pyx::String();
            return false;
        }
        shown = warning_;
    }
    if (KVRCore* core = GetCore()) core->SendWarningNotification(Pyx::PString(shown.Text()), 10.0f);
    return true;
}

std::u16string KVRDatabaseSystem::GetErrorText() const {
    Pyx::MutexLock guard(textLock_);
    // Returns a copy, since another thread may replace the text once the lock is gone.
    return std::u16string(error_.View());
}

std::u16string KVRDatabaseSystem::GetWarningText() const {
    Pyx::MutexLock guard(textLock_);
    return std::u16string(warning_.View());
}
