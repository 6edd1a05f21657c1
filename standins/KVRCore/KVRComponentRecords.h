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
#include <optional>
#include <string>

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
// come from the core's catalogue (KVRCatalogue.h), whose look-up never makes the caller
// wait: a check whose records are being read answers Pending, and the caller asks again on
// a later frame. Main thread only.
//
// What a slot of a component says of an asset offered to it, from the local database's
// records, or the catalogue's where the database has none yet:
enum class KVRSlotCheck {
    Takes,             // the slot takes the asset
    NoSuchSlot,        // the component has no slot of that name (and that kind)
    DoesNotTake,       // the slot and the asset have asset types, and share none
    ComponentUnknown,  // neither the database nor the catalogue has the component's records
    AssetUnknown,      // nor the asset's
    Pending,           // the catalogue is being asked: check again later
};
// Why a check answered ComponentUnknown or AssetUnknown, in words: why the catalogue could
// not give the component's records, else the asset's (a material's when `material`); "the
// program reads no catalogue" without one.
std::string KVRSlotCheckCause(int32_t componentId, int32_t assetId, bool material);
KVRSlotCheck CheckMaterialSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                               int32_t materialId);
KVRSlotCheck CheckComponentSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                                int32_t slotComponentId);
// Whether the component's record lets it be flipped (nothing when no record is known, or
// while the catalogue is being asked).
std::optional<bool> ComponentCanFlip(KVRLocalQueryGroup* group, int32_t componentId);
