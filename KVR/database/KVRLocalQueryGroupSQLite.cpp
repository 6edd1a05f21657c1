/*
 * Answers catalogue queries, lookups and batch writes over a SQLite connection that Init checks
 * and keeps. Until Init has succeeded, transactions and single-value reads fail without touching a
 * database. GetCommand builds the statement catalogue on first use and then finds commands by
 * name, while lookups with SQL of their own go through ReadInfoArrayBySQL with a cache key made
 * from the lookup's name. GetComponentFiles combines several reads into one list.
 * UpdateInsertBatch wraps the record writers in a transaction, holding the barrier lock and
 * keeping both shared caches switched off until the outcome is settled.
 */
#include "KVR/database/KVRLocalQueryGroupSQLite.h"

#include "KVR/database/KVRDatabaseLog.h"
#include "KVR/database/KVRLocalQueryGroupReaders.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "KVR/database/KVRStatementCatalogue.h"
#include "KVRAssetInfo.h"
#include "KVRLinkInfo.h"
#include "KVRSlotInfo.h"

#include <cstdint>

namespace {

const char16_t* const kChannel = u"KVRLocalQueryGroupSQLite";

using KVRDatabaseDetail::BarrierGuard;

}  // namespace

KVRLocalQueryGroupSQLite::KVRLocalQueryGroupSQLite() : buckets_(kBuckets) {}

// Frees the commands through commands_, which owns each one that Register made. The buckets hold
// bare pointers to the same objects, so deleting through them as well would free a command twice.
// The connection is not deleted here.
KVRLocalQueryGroupSQLite::~KVRLocalQueryGroupSQLite() {
    for (KVRDBCommandSQLite* command : commands_) delete command;
    commands_.clear();
    buckets_.clear();
}

// The cast gives null for a connection that is not a SQLite one; the group then stays without a
// connection and Init reports false.
bool KVRLocalQueryGroupSQLite::Init(KVRDBConnection* connection, bool caching) {
    if (!KVRLocalQueryGroup::Init(connection, caching)) return false;
    connection_ = dynamic_cast<KVRDBConnectionSQLite*>(GetConnection());
    return connection_ != nullptr;
}

// ---------------------------------------------------------------- transactions

bool KVRLocalQueryGroupSQLite::BeginTransaction() {
    // SQLite does not nest transactions, so a BEGIN while one is open is refused and gives false
    // here.
    return connection_ && connection_->ExecuteSQL("BEGIN TRANSACTION");
}

bool KVRLocalQueryGroupSQLite::CommitTransaction() {
    return connection_ && connection_->ExecuteSQL("COMMIT TRANSACTION");
}

bool KVRLocalQueryGroupSQLite::RollbackTransaction() {
    // The file and the copy each undo their own transaction, whatever the other does.
    return connection_ && connection_->Rollback();
}

// ---------------------------------------------------------------- catalogue

namespace {

// Hashes the address of the name's node, not its text, so equal names must share one node for a
// lookup to reach the bucket they were registered in. The shift drops the low four bits: nodes at
// 0x1230 and 0x1240 become 291 and 292 and land in buckets 0 and 1 of 97.
unsigned BucketOf(const Pyx::PString& name, unsigned buckets) {
    return static_cast<unsigned>((reinterpret_cast<std::uintptr_t>(name.GetNode()) >> 4) % buckets);
}

}  // namespace

// Null means the name is not registered; GetCommand hands that on, so its callers have to check
// for it.
KVRDBCommandSQLite* KVRLocalQueryGroupSQLite::Find(const Pyx::PString& name) const {
    for (const CatalogueEntry& entry : buckets_[BucketOf(name, kBuckets)])
        if (entry.name == name) return entry.command;
    return nullptr;
}

// The last command registered under a name wins. The one it displaces stays in commands_ until the
// destructor, so a pointer handed out earlier remains valid.
void KVRLocalQueryGroupSQLite::Register(const Pyx::PString& name, const std::string& sql, bool writeThrough) {
    auto* command = new KVRDBCommandSQLite(connection_, Pyx::AnsiString(sql.c_str()), writeThrough);
    commands_.push_back(command);
    for (CatalogueEntry& entry : buckets_[BucketOf(name, kBuckets)]) {
        if (entry.name == name) {
            entry.command = command;
            return;
        }
    }
    buckets_[BucketOf(name, kBuckets)].push_back({name, command});
}

void KVRLocalQueryGroupSQLite::BuildCatalogue() {
    const KVRStatementCatalogue::Entry* entries = KVRStatementCatalogue::Entries();
    for (std::size_t i = 0; i < KVRStatementCatalogue::EntryCount(); ++i)
        Register(Pyx::PString(entries[i].name), entries[i].sql, entries[i].writeThrough);
    // Set after the loop, so a build cut short by an exception starts again on the next
    // GetCommand, with Register replacing the entries it finds.
    catalogueBuilt_ = true;
}

KVRDBCommand* KVRLocalQueryGroupSQLite::GetCommand(const Pyx::PString& queryName) {
    // The lock covers the check of the flag as well as the build, so two threads cannot both fill
    // the buckets. It is released on return; a caller that binds and runs the shared command must
    // hold the same lock around that work, as GetFileByName does.
    BarrierGuard guard;
    if (!catalogueBuilt_) {
        // Leaves catalogueBuilt_ false, so a call made too early does not prevent the catalogue
        // from being built after Init.
        if (!connection_) return nullptr;
        BuildCatalogue();
    }
    return Find(queryName);
}

// ---------------------------------------------------------------- whole tables and lookups

template <class T>
bool KVRLocalQueryGroupSQLite::WholeTableList(const char16_t* listName, const std::string& sql,
                                              KVRInfoDynamicArray<T>& list) {
    // The key is the list name followed by -1, for instance GetComponentsNonGeneric-1. Two
    // different statements must not share a list name, or one would be answered with the other's
    // cached list.
    std::u16string keyText(listName);
    keyText += u"-1";
    const Pyx::PString key(keyText.data(), static_cast<uint32_t>(keyText.size()));
    if (IsCaching() && KVRInfoCacheArray::Get()->FindTypedInfoArray(list, key)) return true;
    return ReadInfoArrayBySQL(key, Pyx::AnsiString(sql.c_str()), list);
}

bool KVRLocalQueryGroupSQLite::GetComponentsUserContent(KVRInfoDynamicArray<KVRComponentInfo>& list) {
    // The comparison is strict, so 2000000001 is the first id that qualifies. The text is put
    // together on the first call and reused afterwards.
    static const std::string sql =
        "SELECT DISTINCT " + KVRStatementCatalogue::ComponentsList() + " WHERE c.ComponentID > 2000000000";
    return WholeTableList(u"GetComponentsUserContent", sql, list);
}

bool KVRLocalQueryGroupSQLite::GetComponentsNonGeneric(KVRInfoDynamicArray<KVRComponentInfo>& list) {
    // A row whose ManufacturerID is NULL is left out as well as one with 0, because NULL <> 0 is
    // not true in SQL. The same holds for the file and material lists below.
    static const std::string sql =
        "SELECT DISTINCT " + KVRStatementCatalogue::ComponentsList() + " WHERE c.ManufacturerID <> 0";
    return WholeTableList(u"GetComponentsNonGeneric", sql, list);
}

bool KVRLocalQueryGroupSQLite::GetFilesNonGeneric(KVRInfoDynamicArray<KVRFileInfo>& list) {
    static const std::string sql =
        "SELECT DISTINCT " + KVRStatementCatalogue::FilesList() + " WHERE f.ManufacturerID <> 0";
    return WholeTableList(u"GetFilesNonGeneric", sql, list);
}

bool KVRLocalQueryGroupSQLite::GetMaterialsNonGeneric(KVRInfoDynamicArray<KVRMaterialInfo>& list) {
    static const std::string sql =
        "SELECT DISTINCT " + KVRStatementCatalogue::MaterialsList() + " WHERE m.ManufacturerID <> 0";
    return WholeTableList(u"GetMaterialsNonGeneric", sql, list);
}

template <class T>
bool KVRLocalQueryGroupSQLite::ByUniqueId(const char16_t* name, const std::string& sql, const Pyx::PString& uniqueId,
                                          Pyx::AutoReference<T>& out) {
    // The id enters the cache key as plain text, such as GetComponentByUniqueID_it's, but enters
    // the statement as a bound UTF-8 parameter, so quotes in it stay data.
    std::u16string keyText(name);
    keyText += u'_';
    keyText += uniqueId.View();
    const Pyx::PString key(keyText.data(), static_cast<uint32_t>(keyText.size()));
    KVRInfoDynamicArray<T> found;
    const bool result = ReadInfoArrayBySQL(key, Pyx::AnsiString(sql.c_str()), found,
                                           {SqliteParameter::MakeText(1, Pyx::Utf16ToUtf8(uniqueId.View()))});
    // No match and several matches are both failures, and out keeps what it held.
    if (found.GetCount() != 1) return false;
    // Set even if the read reported a failure after delivering one record, so callers must go by
    // the result and not by out.
    out = found[0];
    return result;
}

bool KVRLocalQueryGroupSQLite::GetComponentByUniqueID(const Pyx::PString& uniqueId,
                                                      Pyx::AutoReference<KVRComponentInfo>& out) {
    static const std::string sql =
        "SELECT DISTINCT " + KVRStatementCatalogue::ComponentsList() + " WHERE c.UniqueID == ?";
    return ByUniqueId(u"GetComponentByUniqueID", sql, uniqueId, out);
}

bool KVRLocalQueryGroupSQLite::GetMaterialByUniqueID(const Pyx::PString& uniqueId,
                                                     Pyx::AutoReference<KVRMaterialInfo>& out) {
    static const std::string sql =
        "SELECT DISTINCT " + KVRStatementCatalogue::MaterialsList() + " WHERE m.UniqueID == ?";
    return ByUniqueId(u"GetMaterialByUniqueID", sql, uniqueId, out);
}

bool KVRLocalQueryGroupSQLite::GetFileByName(const Pyx::PString& name, Pyx::AutoReference<KVRFileInfo>& out) {
    // Held from binding the name to the end of the read: the command is shared, and another thread
    // binding its own name in between would change which row comes back.
    BarrierGuard guard;
    // Emptied before the first return, so a failed lookup cannot leave the caller with the record
    // of an earlier one.
    out.Release();
    std::u16string keyText(u"GetFileByName_");
    keyText += name.View();
    static const Pyx::PString query(u"GetFileByName");
    KVRDBCommand* command = GetCommand(query);
    if (!command) return false;
    command->SetString(1, name);
    KVRInfoDynamicArray<KVRFileInfo> found;
    const bool result =
        ReadInfoArray(Pyx::PString(keyText.data(), static_cast<uint32_t>(keyText.size())), command, found);
    // Unlike ByUniqueId, this accepts several matches and takes the first.
    if (found.IsEmpty()) return false;
    out = found[0];
    return result;
}

// ---------------------------------------------------------------- lists by query

#define KVR_LIST_BY_QUERY(Slot, Class, Query)                                    \
    bool KVRLocalQueryGroupSQLite::Slot(int id, KVRInfoDynamicArray<Class>& list) { \
        static const Pyx::PString query(Query);                                  \
        return ReadInfoArrayByQuery(query, id, -1, list);                        \
    }

// Each line defines a slot that runs one catalogue statement for a single id, with -1 in the place
// of a second id. Slot and statement may differ in name: GetMaterialSlots runs
// GetMaterialSlotsByComponent.
KVR_LIST_BY_QUERY(GetComponentSlots, KVRComponentSlotInfo, u"GetComponentSlotsByComponent")
KVR_LIST_BY_QUERY(GetMaterialSlots, KVRMaterialSlotInfo, u"GetMaterialSlotsByComponent")
KVR_LIST_BY_QUERY(GetMaterialSlotAssetTypes, KVRMaterialSlotAssetTypeInfo, u"GetMaterialSlotAssetTypes")
KVR_LIST_BY_QUERY(GetMaterialAssetTypes, KVRMaterialAssetTypeInfo, u"GetMaterialAssetTypes")
KVR_LIST_BY_QUERY(GetComponentSlotAssetTypes, KVRComponentSlotAssetTypeInfo, u"GetComponentSlotAssetTypes")
KVR_LIST_BY_QUERY(GetComponentAssetTypes, KVRComponentAssetTypeInfo, u"GetComponentAssetTypes")

#undef KVR_LIST_BY_QUERY

// ---------------------------------------------------------------- files of a component

namespace {

// Keeps the order of first appearance: adding 5 to {5, 7} changes nothing, adding 9 gives {5, 7,
// 9}.
void AddUnique(std::vector<int>& ids, int id) {
    for (int known : ids)
        if (known == id) return;
    ids.push_back(id);
}

}  // namespace

// Gathers the files of a component and of its direct dependencies; the dependencies of those are
// not followed. Texture files join the list while the components are walked, whereas mesh, config
// and linked files are collected as ids and added at the end. Reads that fail are skipped and the
// result is still true, so true does not promise a complete list.
bool KVRLocalQueryGroupSQLite::GetComponentFiles(int componentId, KVRInfoDynamicArray<KVRFileInfo>& list) {
    static const Pyx::PString dependenciesQuery(u"GetComponentDependenciesByComponent");
    static const Pyx::PString filesQuery(u"GetComponentFilesByComponent");

    KVRInfoDynamicArray<KVRComponentDependencyInfo> dependencies;
    ReadInfoArrayByQuery(dependenciesQuery, componentId, -1, dependencies);
    // The component itself comes first, and AddUnique keeps a dependency that points back to it
    // from being visited twice.
    std::vector<int> componentIds{componentId};
    for (uint32_t i = 0; i < dependencies.GetCount(); ++i)
        if (dependencies[i]) AddUnique(componentIds, dependencies[i]->GetDependentComponentID());

    std::vector<int> fileIds;
    for (int id : componentIds) {
        Pyx::AutoReference<KVRComponentInfo> component;
        if (!GetComponentInfo(id, component) || !component) continue;
        if (!component->GetMeshFileID().IsNull()) AddUnique(fileIds, component->GetMeshFileID().GetValue());
        if (!component->GetConfigFileID().IsNull()) AddUnique(fileIds, component->GetConfigFileID().GetValue());
        KVRInfoDynamicArray<KVRComponentFileInfo> links;
        ReadInfoArrayByQuery(filesQuery, id, -1, links);
        for (uint32_t i = 0; i < links.GetCount(); ++i)
            if (links[i]) AddUnique(fileIds, links[i]->GetFileID());
        KVRInfoDynamicArray<KVRMaterialSlotInfo> slots;
        GetMaterialSlots(id, slots);
        for (uint32_t i = 0; i < slots.GetCount(); ++i) {
            if (!slots[i]) continue;
            GetMaterialTextureFiles(slots[i]->GetDefaultMaterialID(), list);
            if (!slots[i]->GetDefaultUniqueMaterialID().IsNull())
                GetMaterialTextureFiles(slots[i]->GetDefaultUniqueMaterialID().GetValue(), list);
        }
    }
    for (int fileId : fileIds) {
        Pyx::AutoReference<KVRFileInfo> file;
        if (!GetFileInfo(fileId, file) || !file) continue;
        // The list may already hold this file, either from before the call or as a texture added
        // above.
        if (list.Find(file).IsNull()) list.Add(file);
    }
    return true;
}

// ---------------------------------------------------------------- single values

int KVRLocalQueryGroupSQLite::GetMaxBuildNumber() {
    if (!connection_) return 0;
    // MAX yields one row even for an empty table, holding NULL. The answer is then 0, as on
    // failure, so callers cannot tell the two apart.
    std::unique_ptr<KVRDBRecordsetSQLite> rs(connection_->ExecuteReader("SELECT MAX(BuildNumber) FROM Versions"));
    if (!rs) return 0;
    try {
        if (!rs->Read()) {
            KVRDatabaseLog::Error(kChannel, u"GetMaxBuildNumber - recordset Read() failed");
            return 0;
        }
        Pyx::AutoReference<KVRValueInfo> value;
        value.Attach(new KVRValueInfo);
        if (!value->Init(rs.get())) return 0;
        return value->GetValue();
    } catch (const std::exception&) {
        KVRDatabaseLog::Error(kChannel, u"GetMaxBuildNumber - recordset Read() failed");
        return 0;
    }
}

double KVRLocalQueryGroupSQLite::GetDBCurrentJulianDate() {
    if (!connection_) return 0.0;
    // The date is in local time, not UTC, and in whole seconds, because datetime() drops the
    // fraction. Julian days begin at noon, so midnight falls on a half: 2000-01-01 00:00 is
    // 2451544.5.
    std::unique_ptr<KVRDBRecordsetSQLite> rs(
        connection_->ExecuteReader("SELECT julianday(datetime('now','localtime')) AS JulianDate"));
    if (!rs) {
        KVRDatabaseLog::Error(kChannel, u"GetDBCurrentJulianDate - Database error - no recordset");
        return 0.0;
    }
    try {
        if (!rs->Read()) {
            KVRDatabaseLog::Error(kChannel, u"GetDBCurrentJulianDate - Database error - recordset Read() failed");
            return 0.0;
        }
    } catch (const std::exception&) {
        KVRDatabaseLog::Error(kChannel, u"GetDBCurrentJulianDate - Database error - recordset Read() failed");
        return 0.0;
    }
    // Kept apart from the Read() above so that the log tells a failed step from a value that could
    // not be fetched.
    try {
        double date = 0.0;
        rs->GetValueDouble(0, date);
        return date;
    } catch (const std::exception&) {
        KVRDatabaseLog::Error(kChannel, u"GetDBCurrentJulianDate - Database error - GetValueDouble() failed");
        return 0.0;
    }
}

bool KVRLocalQueryGroupSQLite::GetFileNameAndDatabase(int fileId, Pyx::PString& name,
                                                      Pyx::PString& secondaryDatabase) {
    // Id 0 is turned down before a read is attempted. On each failure both names keep what they
    // held.
    if (fileId == 0) return false;
    Pyx::AutoReference<KVRFileInfo> file;
    if (!GetFileInfo(fileId, file) || !file) return false;
    name = file->GetName();
    secondaryDatabase = file->GetSecondaryResourceDatabaseName();
    return true;
}

// ---------------------------------------------------------------- batches

template <class Walk>
bool KVRLocalQueryGroupSQLite::UpdateInsertBatch(Walk walk) {
    // Held for the whole batch, so readers that take this lock on other threads do not run while
    // the caches are off and the rows may still be undone. It is recursive, which lets the record
    // writers called below take it again.
    BarrierGuard guard;
    KVRInfoCache* records = KVRInfoCache::Get();
    KVRInfoCacheArray* lists = KVRInfoCacheArray::Get();
    // Switched off before BEGIN, since a record cached during the batch could carry values that a
    // rollback takes back.
    records->SetLookInCache(false);
    records->SetStoreInCache(false);
    lists->SetLookInCache(false);
    lists->SetStoreInCache(false);

    // A BEGIN that the file took and the copy refused is undone by the
    // connection itself; one the file refused began nothing.
    bool result = BeginTransaction();
    if (result) {
        // A null record counts as written, so a gap in the array does not stop the batch. The
        // first record that fails ends the walk, and those written before it are rolled back with
        // it.
        result = walk([this](KVRInfo* record) { return !record || record->UpdateInsert(this); });
        if (!result) {
            RollbackTransaction();
        } else if (!CommitTransaction()) {
            // A refused COMMIT leaves the transaction open: undo it as a whole.
            RollbackTransaction();
            result = false;
        }
    }
    // Whatever happened, no cached record or list may stand for rows the batch
    // wrote or undid.
    records->Flush();
    lists->Flush();

    // The switches end up on, whatever they were before the batch; a caller that wants them off
    // must set them again.
    records->SetLookInCache(true);
    records->SetStoreInCache(true);
    lists->SetLookInCache(true);
    lists->SetStoreInCache(true);
    return result;
}

bool KVRLocalQueryGroupSQLite::UpdateInsertInfos(const KVRInfoDynamicArray<KVRInfo>& records) {
    return UpdateInsertBatch([&records](auto&& write) {
        for (uint32_t i = 0; i < records.GetCount(); ++i)
            if (!write(records[i].Get())) return false;
        return true;
    });
}

// This array stores its elements in blocks, so it is walked with its own iterator instead of by
// index.
bool KVRLocalQueryGroupSQLite::UpdateInsertInfos(const Pyx::DynamicArray<Pyx::AutoReference<KVRInfo>, 13>& records) {
    return UpdateInsertBatch([&records](auto&& write) {
        for (auto it = records.First(); !it.IsEnd(); ++it)
            if (!write(it->Get())) return false;
        return true;
    });
}
