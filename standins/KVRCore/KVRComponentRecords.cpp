#include "standins/KVRCore/KVRComponentRecords.h"

#include <string>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRLinkInfo.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSlotInfo.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

void Announce(const Pyx::PString& name) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        events->SendEvent(name, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

Pyx::PString Number(int32_t value) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(value)))); }

// Whether two lists of asset-type records share a type; true when either is empty.
template <class A, class B>
bool ShareType(const KVRInfoDynamicArray<A>& slotTypes, const KVRInfoDynamicArray<B>& assetTypes) {
    if (slotTypes.GetCount() == 0 || assetTypes.GetCount() == 0) return true;
    for (uint32_t i = 0; i < slotTypes.GetCount(); ++i)
        for (uint32_t k = 0; k < assetTypes.GetCount(); ++k)
            if (slotTypes[i] && assetTypes[k] && slotTypes[i]->GetAssetTypeID() == assetTypes[k]->GetAssetTypeID())
                return true;
    return false;
}

// The slot record of `componentId` whose system name is `slotName`, or null.
template <class Slot>
Pyx::AutoReference<Slot> FindSlot(const KVRInfoDynamicArray<Slot>& slots, const Pyx::PString& slotName) {
    for (uint32_t i = 0; i < slots.GetCount(); ++i)
        if (slots[i] && slots[i]->GetSystemName() == slotName) return slots[i];
    return Pyx::AutoReference<Slot>();
}

}  // namespace

KVRComponentObject* BuildComponentObject(KVRLocalQueryGroup* group, const Pyx::AutoReference<KVRComponentInfo>& info,
                                         uint32_t* fileCount) {
    Announce(KVRMsg::BuildComponentStarted);
    const int32_t id = info ? info->GetComponentID() : 0;
    KVRInfoDynamicArray<KVRFileInfo> files;
    if (group && info) group->GetComponentFiles(id, files);
    if (fileCount) *fileCount = files.GetCount();
    auto* object = new KVRComponentObject(info);
    if (group && info) {
        const Pyx::PString& self = object->GetLocalUniqueID();
        KVRInfoDynamicArray<KVRMaterialSlotInfo> materialSlots;
        group->GetMaterialSlots(id, materialSlots);
        for (uint32_t i = 0; i < materialSlots.GetCount(); ++i)
            if (const auto& slot = materialSlots[i])
                object->SetMaterialSlotDefault(slot->GetSystemName(), Number(slot->GetDefaultMaterialID()));
        KVRInfoDynamicArray<KVRComponentSlotInfo> componentSlots;
        group->GetComponentSlots(id, componentSlots);
        for (uint32_t i = 0; i < componentSlots.GetCount(); ++i)
            if (const auto& slot = componentSlots[i]; slot && !slot->GetDefaultComponentID().IsNull())
                object->SetServiceValue(self, KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, slot->GetSystemName(),
                                        Number(slot->GetDefaultComponentID().GetValue()));
    }
    Announce(KVRMsg::BuildComponentCompleted);
    return object;
}

namespace {

// Whether asset `assetId` may go into the slot `slotName` of component `componentId`: the
// slot's records (`slots`), the slot's asset types (`slotTypes`) and the asset's
// (`assetTypes`), read by the query group's list slots.
template <class Slot, class SlotType, class AssetType>
bool FitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName, int32_t assetId,
              bool (KVRLocalQueryGroup::*slots)(int, KVRInfoDynamicArray<Slot>&),
              const int& (Slot::*slotId)() const,
              bool (KVRLocalQueryGroup::*slotTypes)(int, KVRInfoDynamicArray<SlotType>&),
              bool (KVRLocalQueryGroup::*assetTypes)(int, KVRInfoDynamicArray<AssetType>&)) {
    if (!group) return true;
    KVRInfoDynamicArray<Slot> all;
    (group->*slots)(componentId, all);
    const Pyx::AutoReference<Slot> slot = FindSlot(all, slotName);
    if (!slot) return true;
    KVRInfoDynamicArray<SlotType> slotTypeList;
    KVRInfoDynamicArray<AssetType> assetTypeList;
    (group->*slotTypes)(((*slot).*slotId)(), slotTypeList);
    (group->*assetTypes)(assetId, assetTypeList);
    return ShareType(slotTypeList, assetTypeList);
}

}  // namespace

bool MaterialFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName, int32_t materialId) {
    return FitsSlot(group, componentId, slotName, materialId, &KVRLocalQueryGroup::GetMaterialSlots,
                    &KVRMaterialSlotInfo::GetMaterialSlotID, &KVRLocalQueryGroup::GetMaterialSlotAssetTypes,
                    &KVRLocalQueryGroup::GetMaterialAssetTypes);
}

bool ComponentFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                       int32_t slotComponentId) {
    return FitsSlot(group, componentId, slotName, slotComponentId, &KVRLocalQueryGroup::GetComponentSlots,
                    &KVRComponentSlotInfo::GetComponentSlotID, &KVRLocalQueryGroup::GetComponentSlotAssetTypes,
                    &KVRLocalQueryGroup::GetComponentAssetTypes);
}
