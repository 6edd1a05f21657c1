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

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/KVRCore/KVRInfo.h"

class KVRComponentInfo;
class KVRComponentObject;
class KVRLocalQueryGroup;

// One reference, the caller's. `fileCount` (may be null) receives how many files it needs.
KVRComponentObject* BuildComponentObject(KVRLocalQueryGroup* group, const Pyx::AutoReference<KVRComponentInfo>& info,
                                         uint32_t* fileCount = nullptr);
bool MaterialFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName, int32_t materialId);
bool ComponentFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                       int32_t slotComponentId);
