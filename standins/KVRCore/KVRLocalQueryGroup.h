// KVRLocalQueryGroup: the home model's abstract query group. The home model
// reads and writes asset records only through these virtual operations; their
// order is the order it relies on. The main program implements them over
// SQLite.
//
// The base keeps the connection given to Init and the caching flag (set from
// Init's bool): when it is clear, record readers neither consult nor fill the
// record and list caches.
//
// barrierLQG is the one process-wide lock of every query group. It is
// recursive: a batch write holds it while each record's writer takes it again.
// BarrierGuard holds it for a scope; ReadRows runs one of the group's prepared
// queries under it.
#pragma once

#include <functional>

#include "KVRDBInterfaces.h"
#include "KVRInfo.h"
#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

class KVRComponentInfo;
class KVRMaterialInfo;
class KVRFileInfo;
class KVRComponentSlotInfo;
class KVRMaterialSlotInfo;
class KVRComponentDependencyInfo;
class KVRComponentFileInfo;
class KVRComponentAssetTypeInfo;
class KVRMaterialAssetTypeInfo;
class KVRComponentSlotAssetTypeInfo;
class KVRMaterialSlotAssetTypeInfo;

class KVRLocalQueryGroup {
public:
    KVRLocalQueryGroup() = default;
    KVRLocalQueryGroup(const KVRLocalQueryGroup&) = delete;
    KVRLocalQueryGroup& operator=(const KVRLocalQueryGroup&) = delete;

    virtual ~KVRLocalQueryGroup();                                            // 0
    // Keeps the connection and sets the caching flag; false without a connection.
    virtual bool Init(KVRDBConnection* connection, bool caching);           // 1
    virtual bool BeginTransaction() = 0;                                      // 2
    virtual bool CommitTransaction() = 0;                                     // 3
    virtual bool RollbackTransaction() = 0;                                   // 4
    virtual KVRDBCommand* GetCommand(const Pyx::PString& queryName) = 0;      // 5
    virtual bool CreateTempKeywords() = 0;                                    // 6
    virtual bool InsertTempKeyword(int id, const Pyx::PString& keyword, int exactWeight, int likeWeight) = 0;  // 7
    virtual bool ClearTempKeywords() = 0;                                     // 8
    virtual bool GetComponentsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                         KVRInfoDynamicArray<KVRComponentInfo>& list) = 0;  // 9
    virtual bool GetMaterialsByKeywords(const Pyx::DynamicArray<Pyx::PString, 13>& keywords,
                                        KVRInfoDynamicArray<KVRMaterialInfo>& list) = 0;    // 10
    virtual bool GetComponentInfo(int id, Pyx::AutoReference<KVRComponentInfo>& out) = 0;   // 11
    virtual bool GetComponentsUserContent(KVRInfoDynamicArray<KVRComponentInfo>& list) = 0;  // 12
    virtual bool GetComponentByUniqueID(const Pyx::PString& uniqueId,
                                        Pyx::AutoReference<KVRComponentInfo>& out) = 0;     // 13
    virtual bool GetComponentsNonGeneric(KVRInfoDynamicArray<KVRComponentInfo>& list) = 0;   // 14
    virtual bool GetComponentSlots(int componentId, KVRInfoDynamicArray<KVRComponentSlotInfo>& list) = 0;  // 15
    virtual bool GetFilesNonGeneric(KVRInfoDynamicArray<KVRFileInfo>& list) = 0;             // 16
    virtual bool GetMaterialInfo(int id, Pyx::AutoReference<KVRMaterialInfo>& out, int unused,
                                 bool useCache) = 0;                                         // 17
    virtual bool GetMaterialByUniqueID(const Pyx::PString& uniqueId,
                                       Pyx::AutoReference<KVRMaterialInfo>& out) = 0;       // 18
    virtual bool GetMaterialsNonGeneric(KVRInfoDynamicArray<KVRMaterialInfo>& list) = 0;     // 19
    virtual bool GetMaterialSlots(int componentId, KVRInfoDynamicArray<KVRMaterialSlotInfo>& list) = 0;     // 20
    virtual bool GetMaterialSlotAssetTypes(int materialSlotId,
                                           KVRInfoDynamicArray<KVRMaterialSlotAssetTypeInfo>& list) = 0;   // 21
    virtual bool GetMaterialAssetTypes(int materialId, KVRInfoDynamicArray<KVRMaterialAssetTypeInfo>& list) = 0;  // 22
    virtual bool GetComponentSlotAssetTypes(int componentSlotId,
                                            KVRInfoDynamicArray<KVRComponentSlotAssetTypeInfo>& list) = 0;  // 23
    virtual bool GetComponentAssetTypes(int componentId,
                                        KVRInfoDynamicArray<KVRComponentAssetTypeInfo>& list) = 0;  // 24
    virtual bool GetFileInfo(int id, Pyx::AutoReference<KVRFileInfo>& out) = 0;                   // 25
    virtual bool GetFileByName(const Pyx::PString& name, Pyx::AutoReference<KVRFileInfo>& out) = 0;  // 26
    virtual bool GetComponentFiles(int componentId, KVRInfoDynamicArray<KVRFileInfo>& list) = 0;    // 27
    virtual bool GetMaterialTextureFiles(int materialId, KVRInfoDynamicArray<KVRFileInfo>& list) = 0;  // 28
    virtual int GetMaxBuildNumber() = 0;                                                           // 29
    virtual bool GetFileNameAndDatabase(int fileId, Pyx::PString& name, Pyx::PString& secondaryDatabase) = 0;  // 30
    virtual bool InsertMaterialSlotAssetType(const KVRMaterialSlotAssetTypeInfo& record) = 0;      // 31
    virtual bool InsertComponentSlotAssetType(const KVRComponentSlotAssetTypeInfo& record) = 0;    // 32
    virtual bool InsertMaterialAssetType(const KVRMaterialAssetTypeInfo& record) = 0;              // 33
    virtual bool InsertComponentAssetType(const KVRComponentAssetTypeInfo& record) = 0;            // 34
    virtual bool InsertMaterialSlot(const KVRMaterialSlotInfo& record) = 0;                        // 35
    virtual bool InsertMaterial(const KVRMaterialInfo& record) = 0;                                // 36
    virtual bool InsertFile(const KVRFileInfo& record) = 0;                                        // 37
    virtual bool InsertComponentSlot(const KVRComponentSlotInfo& record) = 0;                      // 38
    virtual bool InsertComponent(const KVRComponentInfo& record) = 0;                              // 39
    virtual bool InsertComponentFile(const KVRComponentFileInfo& record) = 0;                      // 40
    virtual bool InsertComponentDependency(const KVRComponentDependencyInfo& record) = 0;          // 41
    virtual bool UpdateMaterialSlotAssetType(const KVRMaterialSlotAssetTypeInfo& record) = 0;      // 42
    virtual bool UpdateComponentSlotAssetType(const KVRComponentSlotAssetTypeInfo& record) = 0;    // 43
    virtual bool UpdateMaterialAssetType(const KVRMaterialAssetTypeInfo& record) = 0;              // 44
    virtual bool UpdateComponentAssetType(const KVRComponentAssetTypeInfo& record) = 0;            // 45
    virtual bool UpdateMaterialSlot(const KVRMaterialSlotInfo& record) = 0;                        // 46
    virtual bool UpdateMaterial(const KVRMaterialInfo& record) = 0;                                // 47
    virtual bool UpdateFile(const KVRFileInfo& record) = 0;                                        // 48
    virtual bool UpdateComponentSlot(const KVRComponentSlotInfo& record) = 0;                      // 49
    virtual bool UpdateComponent(const KVRComponentInfo& record) = 0;                              // 50
    virtual bool UpdateInsertInfos(const KVRInfoDynamicArray<KVRInfo>& records) = 0;              // 51
    virtual bool UpdateInsertInfos(const Pyx::DynamicArray<Pyx::AutoReference<KVRInfo>, 13>& records) = 0;  // 52
    virtual double GetDBCurrentJulianDate() = 0;                                                   // 53

    KVRDBConnection* GetConnection() const { return connection_; }
    bool IsCaching() const { return caching_; }

    static Pyx::CheckedRecursiveMutex barrierLQG;

    // Holds barrierLQG for a scope; Unlock releases it early.
    struct VELMORA_SCOPED_CAPABILITY BarrierGuard : Pyx::RecursiveMutexLock {
        BarrierGuard() VELMORA_ACQUIRE(barrierLQG) : Pyx::RecursiveMutexLock(barrierLQG) {}
        ~BarrierGuard() VELMORA_RELEASE() = default;
    };

    // Runs the prepared query `query` under the barrier: `bind` sets its parameters
    // (may be empty), `row` reads each result row in turn. A query the group does not
    // have reads nothing; a failure while executing or reading ends the reading, and
    // the rows read before it stay read. The command is reset afterwards either way.
    void ReadRows(const Pyx::PString& query, const std::function<void(KVRDBCommand&)>& bind,
                  const std::function<void(KVRDBRecordset&)>& row);

private:
    KVRDBConnection* connection_ = nullptr;
    bool caching_ = false;
};
