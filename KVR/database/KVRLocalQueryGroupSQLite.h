// KVRLocalQueryGroupSQLite: the main program's query group over SQLite,
// implementing the home model's KVRLocalQueryGroup (its 54 virtual slots).
//
// The group owns a catalogue of 46 named, prepared statements, built on the
// first GetCommand (building touches no database; SQLite prepares each on its
// first execution). Reads go through the home model's record cache (one record
// per key) and list cache (one list per key) while the group's caching flag is
// set; writes go through the record writers, one per record kind, which
// announce a failure with DatabaseInsertFailed / DatabaseUpdateFailed.
// UpdateInsertInfos writes a batch in one transaction and leaves the database
// and both caches consistent whether it commits or rolls back.
//
// Every value from outside (ids, unique ids, file names, keywords) reaches
// SQLite as a bound parameter. No exception leaves a slot: failures are false
// (or 0), with the database system, the log or the core told as each slot says.
//
// Locks: record readers and writers hold KVRLocalQueryGroup::barrierLQG (the
// process-wide recursive lock) for their whole work; transactions and the
// slots that run their own statements take only the connection's lock.
#pragma once

#include "KVR/database/KVRDBCommandSQLite.h"
#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRKeywordTally.h"
#include "KVRLocalQueryGroup.h"

#include <string>
#include <vector>

namespace KVRDatabaseDetail {
class InfoKeyText;
}

class KVRLocalQueryGroupSQLite : public KVRLocalQueryGroup {
public:
    KVRLocalQueryGroupSQLite();
    ~KVRLocalQueryGroupSQLite() override;

    bool Init(KVRDBConnection* connection, bool caching) override;
    bool BeginTransaction() override;
    bool CommitTransaction() override;
    bool RollbackTransaction() override;
    KVRDBCommand* GetCommand(const Pyx::PString& queryName) override;
    bool CreateTempKeywords() override;
    bool InsertTempKeyword(int id, const Pyx::PString& keyword, int exactWeight, int likeWeight) override;
    bool ClearTempKeywords() override;
    bool GetComponentsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                 KVRInfoDynamicArray<KVRComponentInfo>& list) override;
    bool GetMaterialsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                KVRInfoDynamicArray<KVRMaterialInfo>& list) override;
    bool GetComponentInfo(int id, Pyx::AutoReference<KVRComponentInfo>& out) override;
    bool GetComponentsUserContent(KVRInfoDynamicArray<KVRComponentInfo>& list) override;
    bool GetComponentByUniqueID(const Pyx::PString& uniqueId, Pyx::AutoReference<KVRComponentInfo>& out) override;
    bool GetComponentsNonGeneric(KVRInfoDynamicArray<KVRComponentInfo>& list) override;
    bool GetComponentSlots(int componentId, KVRInfoDynamicArray<KVRComponentSlotInfo>& list) override;
    bool GetFilesNonGeneric(KVRInfoDynamicArray<KVRFileInfo>& list) override;
    bool GetMaterialInfo(int id, Pyx::AutoReference<KVRMaterialInfo>& out, int unused, bool useCache) override;
    bool GetMaterialByUniqueID(const Pyx::PString& uniqueId, Pyx::AutoReference<KVRMaterialInfo>& out) override;
    bool GetMaterialsNonGeneric(KVRInfoDynamicArray<KVRMaterialInfo>& list) override;
    bool GetMaterialSlots(int componentId, KVRInfoDynamicArray<KVRMaterialSlotInfo>& list) override;
    bool GetMaterialSlotAssetTypes(int materialSlotId,
                                   KVRInfoDynamicArray<KVRMaterialSlotAssetTypeInfo>& list) override;
    bool GetMaterialAssetTypes(int materialId, KVRInfoDynamicArray<KVRMaterialAssetTypeInfo>& list) override;
    bool GetComponentSlotAssetTypes(int componentSlotId,
                                    KVRInfoDynamicArray<KVRComponentSlotAssetTypeInfo>& list) override;
    bool GetComponentAssetTypes(int componentId, KVRInfoDynamicArray<KVRComponentAssetTypeInfo>& list) override;
    bool GetFileInfo(int id, Pyx::AutoReference<KVRFileInfo>& out) override;
    bool GetFileByName(const Pyx::PString& name, Pyx::AutoReference<KVRFileInfo>& out) override;
    bool GetComponentFiles(int componentId, KVRInfoDynamicArray<KVRFileInfo>& list) override;
    bool GetMaterialTextureFiles(int materialId, KVRInfoDynamicArray<KVRFileInfo>& list) override;
    int GetMaxBuildNumber() override;
    bool GetFileNameAndDatabase(int fileId, Pyx::PString& name, Pyx::PString& secondaryDatabase) override;
    bool InsertMaterialSlotAssetType(const KVRMaterialSlotAssetTypeInfo& record) override;
    bool InsertComponentSlotAssetType(const KVRComponentSlotAssetTypeInfo& record) override;
    bool InsertMaterialAssetType(const KVRMaterialAssetTypeInfo& record) override;
    bool InsertComponentAssetType(const KVRComponentAssetTypeInfo& record) override;
    bool InsertMaterialSlot(const KVRMaterialSlotInfo& record) override;
    bool InsertMaterial(const KVRMaterialInfo& record) override;
    bool InsertFile(const KVRFileInfo& record) override;
    bool InsertComponentSlot(const KVRComponentSlotInfo& record) override;
    bool InsertComponent(const KVRComponentInfo& record) override;
    bool InsertComponentFile(const KVRComponentFileInfo& record) override;
    bool InsertComponentDependency(const KVRComponentDependencyInfo& record) override;
    bool UpdateMaterialSlotAssetType(const KVRMaterialSlotAssetTypeInfo& record) override;
    bool UpdateComponentSlotAssetType(const KVRComponentSlotAssetTypeInfo& record) override;
    bool UpdateMaterialAssetType(const KVRMaterialAssetTypeInfo& record) override;
    bool UpdateComponentAssetType(const KVRComponentAssetTypeInfo& record) override;
    bool UpdateMaterialSlot(const KVRMaterialSlotInfo& record) override;
    bool UpdateMaterial(const KVRMaterialInfo& record) override;
    bool UpdateFile(const KVRFileInfo& record) override;
    bool UpdateComponentSlot(const KVRComponentSlotInfo& record) override;
    bool UpdateComponent(const KVRComponentInfo& record) override;
    bool UpdateInsertInfos(const KVRInfoDynamicArray<KVRInfo>& records) override;
    bool UpdateInsertInfos(const Pyx::DynamicArray<Pyx::AutoReference<KVRInfo>, 13>& records) override;
    double GetDBCurrentJulianDate() override;

    // The connection kept by Init (null before).
    KVRDBConnectionSQLite* GetSQLiteConnection() const { return connection_; }

    // Record keys (record class T): GetGetRecordSP, GetPrimaryID and the id or
    // ids in decimal, joined ("-" before a second id).
    template <class T>
    static Pyx::PString MakeInfoKey(int id);
    template <class T>
    static Pyx::PString MakeInfoKey(int id1, int id2);
    // The record key of the record the current row describes.
    template <class T>
    static Pyx::PString MakeRowInfoKey(KVRDBRecordset* recordset);
    // The same keys as text, for cache lookups that need no interned key.
    template <class T>
    static KVRDatabaseDetail::InfoKeyText MakeInfoKeyText(int id1, const int* id2);
    template <class T>
    static KVRDatabaseDetail::InfoKeyText MakeRowInfoKeyText(KVRDBRecordset* recordset);

    // The record readers (defined in KVRLocalQueryGroupReaders.h).
    template <class T>
    bool ReadInfoByID(int id, Pyx::AutoReference<T>& info, bool useCache);
    template <class T>
    bool ReadInfoArray(const Pyx::PString& key, KVRDBCommand* command, KVRInfoDynamicArray<T>& list);
    template <class T>
    bool ReadInfoArrayByQuery(const Pyx::PString& queryName, int id1, int id2, KVRInfoDynamicArray<T>& list);
    // An empty key: the list is not cached. Parameters are bound to the text's placeholders.
    template <class T>
    bool ReadInfoArrayBySQL(const Pyx::PString& key, const Pyx::AnsiString& sql, KVRInfoDynamicArray<T>& list,
                            const std::vector<SqliteParameter>& params = {});

    static constexpr int kCatalogueSize = 46;
    static constexpr int kRankingLimit = 50;

private:
    struct CatalogueEntry {
        Pyx::PString name;
        KVRDBCommandSQLite* command;
    };
    static constexpr unsigned kBuckets = 97;

    void BuildCatalogue() VELMORA_REQUIRES(barrierLQG);
    void Register(const Pyx::PString& name, const std::string& sql, bool writeThrough) VELMORA_REQUIRES(barrierLQG);
    KVRDBCommandSQLite* Find(const Pyx::PString& name) const VELMORA_REQUIRES(barrierLQG);
    template <class T>
    bool WholeTableList(const char16_t* listName, const std::string& sql, KVRInfoDynamicArray<T>& list);
    template <class T>
    bool ByUniqueId(const char16_t* name, const std::string& sql, const Pyx::PString& uniqueId,
                    Pyx::AutoReference<T>& out);
    template <class T>
    bool Ranking(const Pyx::DynamicArray<Pyx::PString, 13>& keywords, KVRInfoDynamicArray<T>& list);
    template <class R, class Bind>
    bool Write(const char16_t* queryName, const char16_t* recordKind, bool insert, const R& record, Bind bind);
    template <class Walk>
    bool UpdateInsertBatch(Walk walk);

    KVRDBConnectionSQLite* connection_ = nullptr;
    std::vector<std::vector<CatalogueEntry>> buckets_ VELMORA_GUARDED_BY(barrierLQG);
    std::vector<KVRDBCommandSQLite*> commands_ VELMORA_GUARDED_BY(barrierLQG);
    bool catalogueBuilt_ VELMORA_GUARDED_BY(barrierLQG) = false;
    // The keyword ranking's, kept for its memory.
    KVRKeywordTally keywordTally_ VELMORA_GUARDED_BY(barrierLQG);
};
