/*
 * Decides what is stored when a component or material is chosen for a slot, depending on whether
 * the asset is complete on the disk. A complete asset is stored as given; a missing component is
 * usually represented by a crate object that waits for the download, and a missing material by a
 * temporary text while its download is queued. The writes go through Store, and a successful one
 * is followed by CheckpointService, which adds an undo step unless the program is loading,
 * copying, restoring or already checkpointing. PlainChange also announces the change to listeners,
 * which the other paths leave out.
 */
#include "KVR/services/KVRAppServiceProviderManager.h"

#include <string>

#include "KVR/services/KVROptionsProvider.h"
#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxUId.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCheckPointService.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

constexpr int32_t kComponentClass = 1;
constexpr int32_t kMaterialClass = 0;
constexpr int32_t kTempMaterialBase = 11050;
constexpr float kNotificationSeconds = 10.0f;

// Looked up on the first call and kept in a static, so later calls reuse the same client.
Pyx::LogClient* Log() {
    static Pyx::LogClient* log = Pyx::Log::GetClient(u"KVRAppServiceProviderManager");
    return log;
}

bool Contains(const Pyx::PString& text, std::u16string_view part) {
    return !text.IsNull() && text.View().find(part) != std::u16string_view::npos;
}

// Uses the deferred schedule, so listeners are not run from inside the change that is still being
// made. The send info is static because its address is handed over.
void Send(Pyx::EventMsgBase& payload) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
}

// Whether the asset is complete on the disk (its record and every file it names).
bool IsOnDisk(KVRCore* core, int32_t id, int32_t assetClass) {
    // Without a core nothing can be checked and the asset counts as absent. A component then ends
    // in PlaceCrate, which refuses without a core as well. The two arrays below are needed for the
    // call, but their contents are not used.
    if (!core)
        return false;
    KVRInfoDynamicArray<KVRFileInfo> absentFiles;
    Pyx::Array<AssetInfo> missing;
    return KVRCore::CheckAsset(id, assetClass, -1, absentFiles, missing, core->GetLocalQueryGroup(), true, true);
}

// A new object of a complete component (a crate for a crate component), or null.
KVRObject* Create(KVRCore* core, int32_t componentId) {
    KVRObject* created = nullptr;
    // A result of 0 means success; with another result the pointer is ignored, so callers need to
    // test for null only.
    return core->CreateComponentObject(componentId, false, false, created) == 0 ? created : nullptr;
}

// The crate component for a horizontal-surface rule.
int32_t CrateFor(int32_t rule) { return rule == 0 ? 15531 : rule == 4 ? 15530 : 3328; }

// The defaults apply when no property set comes with the change. A componentId of 0 means that
// none was named, and the crate then waits for the number in the value.
struct CrateProperties {
    int componentId = 0;
    bool canSitOnHorizontal = true;
    bool canSitOnVertical = true;
    int rule = 0;
    Pyx::PString pluginUid;
    float boxX = 1.0f, boxY = 1.0f, boxZ = 1.0f;
    bool alignToSurfaceNormal = false;
    float defaultWallHeight = 0.0f;
};

CrateProperties ReadCrateProperties(const Pyx::ConfigData* data) {
    CrateProperties p;
    if (!data)
        return p;
    const Pyx::ConfigData& d = *data;
    d(Pyx::PString(u"ComponentID")) >> p.componentId;
    d(Pyx::PString(u"CanSitOnHorizontalSurface")) >> p.canSitOnHorizontal;
    d(Pyx::PString(u"CanSitOnVerticalSurface")) >> p.canSitOnVertical;
    d(Pyx::PString(u"HorizontalSurfaceRuleID")) >> p.rule;
    d(Pyx::PString(u"ObjectPluginUID")) >> p.pluginUid;
    d(Pyx::PString(u"BoxExtentsX")) >> p.boxX;
    d(Pyx::PString(u"BoxExtentsY")) >> p.boxY;
    d(Pyx::PString(u"BoxExtentsZ")) >> p.boxZ;
    d(Pyx::PString(u"AlignToSurfaceNormal")) >> p.alignToSurfaceNormal;
    d(Pyx::PString(u"DefaultWallHeight")) >> p.defaultWallHeight;
    return p;
}

}  // namespace

bool KVRAppServiceProviderManager::Store(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                         const Pyx::PString& serviceId, const Pyx::PString& value) {
    // The qualified call goes to the base class; an unqualified one would re-enter the override
    // below and recurse.
    return KVRServiceProviderManager::SetServiceValue(provider, serviceType, serviceId, value, nullptr);
}

// Returns false for a null value or a failed store, and true when the change was taken, which
// includes pointing a waiting crate at a new component without storing anything.
bool KVRAppServiceProviderManager::SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                                   const Pyx::PString& serviceId, const Pyx::PString& value,
                                                   const Pyx::ConfigData* properties) {
    if (value.IsNull())
        return false;
    KVRCore* core = GetCore();
    // An empty value counts as 0. The number is worked out before the kind of value is known, so
    // the branches for text values have to come before the first use of id.
    const int32_t id = value.Length() == 0 ? 0 : Pyx::WcsToL(value.Text(), nullptr, 10);

    if (serviceType == KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE) {
        if (Contains(value, u"_"))
            return PlainChange(provider, serviceType, serviceId, value);
        // -1 empties the slot: an empty string is stored in place of the number. Store is called
        // directly, so no KVRServicesChanged goes out, but the step can still be undone.
        if (id == -1) {
            if (!Store(provider, serviceType, serviceId, Pyx::PString(u"")))
                return false;
            CheckpointService(provider, serviceType, serviceId);
            return true;
        }
        if (IsOnDisk(core, id, kComponentClass))
            return PlainChange(provider, serviceType, serviceId, value);
        KVRObject* object = KVRObject::GetObjectByLocalUniqueID(provider);
        if (object) {
            // The slot already holds the crate, so its stored value stays valid. It is neither
            // written nor checkpointed again, and no second crate is made.
            if (KVRObject* current = object->GetComponent(serviceId); current && current->IsType(KVRObject::CrateType)) {
                // The crate still waits for its download: it now waits for this choice.
                static_cast<KVRCrate*>(current)->PointAtComponent(id);
                return true;
            }
            // A logical wall gets no crate: the component number is stored although the asset is
            // not complete on the disk.
            if (object->IsType(KVRObject::LogicalWallType)) {
                bool stored = Store(provider, serviceType, serviceId, value);
                if (stored)
                    CheckpointService(provider, serviceType, serviceId);
                return stored;
            }
        }
        return PlaceCrate(provider, serviceType, serviceId, value, id, properties);
    }

    if (serviceType == KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE) {
        if (Contains(value, u"USERIMAGE:")) {
            bool stored = Store(provider, serviceType, serviceId, value);
            if (stored)
                CheckpointService(provider, serviceType, serviceId);
            return stored;
        }
        if (IsOnDisk(core, id, kMaterialClass))
            return PlainChange(provider, serviceType, serviceId, value);
        KVRMsgAddAssetToDownloadQueue queue(provider, id, AssetClassMaterial, serviceId, Pyx::PString(u""));
        Send(queue);
        // The text carries both numbers, the temporary material and the one being fetched: for id
        // 812 it is "TEMP:11050:812".
        Pyx::PString temporary(std::u16string_view(Pyx::StrFormatW(u"TEMP:%i:%i", kTempMaterialBase, id)));
        bool stored = Store(provider, serviceType, serviceId, temporary);
        if (stored)
            CheckpointService(provider, serviceType, serviceId);
        return stored;
    }

    return PlainChange(provider, serviceType, serviceId, value);
}

// Creates a crate, tells it what to wait for, hands it the component now in the slot and stores
// the crate's own unique ID as the value. A failure before the store leaves the slot unchanged
// and, unless the core is missing, is logged and shown to the user.
bool KVRAppServiceProviderManager::PlaceCrate(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                              const Pyx::PString& serviceId, const Pyx::PString&, int32_t componentId,
                                              const Pyx::ConfigData* properties) {
    KVRCore* core = GetCore();
    if (!core)
        return false;
    CrateProperties p = ReadCrateProperties(properties);
    bool plugin = false;
    if (!p.pluginUid.IsNull()) {
        Pyx::UId uid;
        // True only if the text parses and equals KVRObject::uid. Text that does not parse ends
        // the test early, so uid is not compared without having been read.
        plugin = Pyx::UId::Parse(p.pluginUid.View(), uid) && uid == KVRObject::uid;
    }
    Pyx::AutoReference<KVRObject> created;
    created.Attach(Create(core, CrateFor(p.rule)));
    // A second try with the general crate, for the two rules that have a crate of their own. For
    // the other rules 3328 was the component that just failed.
    if (!created.Get() && (p.rule == 0 || p.rule == 4))
        created.Attach(Create(core, 3328));
    if (!created.Get()) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"InsertComponent - failed to create Crate");
        core->SendErrorNotification(Pyx::PString(u"APP_ERROR_ERROR101"), kNotificationSeconds);
        return false;
    }
    // The object was made from a component number, so its type is confirmed before the unchecked
    // static_cast below.
    if (!created->IsType(KVRObject::CrateType)) {
        Log()->OutputString(Pyx::LogClient::LevelError, u"SetServiceValue - failed to cast to Crate");
        core->SendErrorNotification(Pyx::PString(u"APP_ERROR_ERROR102"), kNotificationSeconds);
        return false;
    }
    auto* crate = static_cast<KVRCrate*>(created.Get());
    // The crate waits for the property set's component; without one, for the value's.
    crate->InitCrate(p.componentId != 0 ? p.componentId : componentId, p.canSitOnHorizontal, p.canSitOnVertical, p.rule, plugin,
                     Pyx::Vector3{p.boxX, p.boxY, p.boxZ}, p.alignToSurfaceNormal, p.defaultWallHeight);
    // Done before Store puts the crate into the slot, while GetComponent can still find the
    // component that was there. An unknown provider or an empty slot leaves the crate without one.
    if (KVRObject* object = KVRObject::GetObjectByLocalUniqueID(provider))
        if (KVRObject* current = object->GetComponent(serviceId))
            crate->SetSubComponentObject(current);
    bool stored = Store(provider, serviceType, serviceId, crate->GetLocalUniqueID());
    if (stored)
        CheckpointService(provider, serviceType, serviceId);
    else
        crate->CancelDownload();  // the crate goes with its last reference: nothing may wait for it
    return stored;
}

bool KVRAppServiceProviderManager::PlainChange(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                               const Pyx::PString& serviceId, const Pyx::PString& value) {
    if (!Store(provider, serviceType, serviceId, value))
        return false;
    KVRCore* core = GetCore();
    KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    const bool loading = core && core->IsHomeLoadingFromFile();
    // While a home is loading or a checkpoint is running, the value is stored without the
    // announcement. With no core, neither condition holds and the message is sent.
    if (!loading && !(undo && undo->IsCheckPointing())) {
        KVRServicesChanged changed(provider, serviceType);
        Send(changed);
    }
    CheckpointService(provider, serviceType, serviceId);
    return true;
}

// Adds an undo step for a change that has already been stored; callers come here only after Store
// succeeded. It returns quietly in each situation where a step would be wrong, so callers need not
// check first.
void KVRAppServiceProviderManager::CheckpointService(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                                     const Pyx::PString& serviceId) {
    KVRCore* core = GetCore();
    KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    // A non-null undo manager implies a non-null core, which the later core call relies on.
    // Changes to the options provider are kept out of the undo history.
    if (!undo || provider == KVROptionsProvider::ProviderClass() || !undoEnabled)
        return;
    KVRObject* object = KVRObject::GetObjectByLocalUniqueID(provider);
    // The provider need not be a known object. If it is one, a copy being created must not leave
    // steps of its own, and neither must changes made by an undo or by loading.
    if ((object && object->IsCreatingCopy()) || undo->IsCheckPointing() || undo->IsRestoring() ||
        core->IsHomeLoadingFromFile())
        return;
    if (KVRWorldManager* world = CurrentWorld();
        world && world->GetSite()->GetTerrain() && world->GetSite()->GetCurrentHome()->IsLoading())
        return;
    auto* step = new KVRCheckPointService(provider, serviceType, serviceId);
    // A repeat of the latest step replaces it, so that one undo covers the run of changes. The old
    // step must go before the new one is added, or RemoveLastCheckPoint would take the new one.
    if (KVRCheckPointOperation* latest = undo->GetLatestUndoLevel(); latest && step->IsSameStep(*latest))
        undo->RemoveLastCheckPoint();
    step->CheckPoint();
    undo->CheckPoint(step);
}
