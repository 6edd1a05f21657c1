// What the home model reads of a component's records beyond the asset checks, through
// the core's query group (the list slots of KVRLocalQueryGroup):
//
// BuildComponentObject builds the object of a complete component between the events
// BuildComponentStarted and BuildComponentCompleted (schedule 0): it gathers the files the
// component needs (GetComponentFiles: its own, its dependencies' and its slots' default
// materials' textures) and gives its slots their defaults (GetMaterialSlots: the default
// material's id; GetComponentSlots: an object of the default component, where there is
// one).
//
// MaterialFitsSlot and ComponentFitsSlot tell whether an asset may go into a slot of a
// component: yes unless the slot and the asset both have asset types and share none
// (GetMaterialSlots, GetMaterialSlotAssetTypes, GetMaterialAssetTypes; GetComponentSlots,
// GetComponentSlotAssetTypes, GetComponentAssetTypes). A slot or asset without records
// fits (nothing says otherwise). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/KVRCore/KVRAssetKey.h"
#include "standins/KVRCore/KVRInfo.h"

class KVRComponentInfo;
class KVRComponentObject;
class KVRLocalQueryGroup;

// One reference, the caller's. `fileCount` (may be null) receives how many files it needs;
// `localUniqueId`: the object's id (a fresh one when null).
KVRComponentObject* BuildComponentObject(KVRLocalQueryGroup* group, const Pyx::AutoReference<KVRComponentInfo>& info,
                                         uint32_t* fileCount = nullptr,
                                         const Pyx::PString& localUniqueId = Pyx::PString());
bool MaterialFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName, int32_t materialId);
bool ComponentFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                       int32_t slotComponentId);

// What a slot takes is known before an asset's files are here: the records of a component
// or a material the local database does not hold yet (its download has not stored them)
// come from the catalogue. The program sets where they come from (the web service's asset
// page); `records` receives all of the asset's records (its own, its slots', their asset
// types'); false when they cannot be had. Main thread only.
using KVRCatalogueRecordSource = std::function<bool(int32_t id, AssetClass assetClass, KVRInfoDynamicArray<KVRInfo>& records)>;
void SetCatalogueRecordSource(KVRCatalogueRecordSource source);

// What a slot of a component says of an asset offered to it, from the local database's
// records, or the catalogue's where the database has none yet:
enum class KVRSlotCheck {
    Takes,             // the slot takes the asset
    NoSuchSlot,        // the component has no slot of that name (and that kind)
    DoesNotTake,       // the slot and the asset have asset types, and share none
    ComponentUnknown,  // neither the database nor the catalogue has the component's records
    AssetUnknown,      // nor the asset's
};
KVRSlotCheck CheckMaterialSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                               int32_t materialId);
KVRSlotCheck CheckComponentSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                                int32_t slotComponentId);
// Whether the component's record lets it be flipped (nothing when no record is known).
std::optional<bool> ComponentCanFlip(KVRLocalQueryGroup* group, int32_t componentId);
