/*
 * Builds component objects with their slot defaults filled in, and decides whether an asset may go
 * into a slot by looking for an asset type that both have. The boolean checks read just the query
 * group and say yes when they know nothing; the KVRSlotCheck ones also turn to the core's
 * catalogue and keep unknown, pending and refused apart. For the latter, Slot and AssetTypes each
 * gather type ids, with Locate choosing between database and catalogue, and Check compares the
 * two. Material and component slots share the same templates, told apart by the member pointers
 * passed in. The checks keep no state here, so a caller settles a Pending answer by asking again.
 */
#include "standins/KVRCore/KVRComponentRecords.h"

#include <functional>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRCatalogue.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRLinkInfo.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSlotInfo.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace {

// Does nothing when there is no event system. `info` is static, so the pointer handed to the event
// system stays valid after this returns.
void Announce(const Pyx::PString& name) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        events->SendEvent(name, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

// Slot defaults are stored as text, so an id such as 3328 is written as its decimal digits.
Pyx::PString Number(int32_t value) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(value)))); }

// Whether two lists of asset-type records share a type; true when either is empty.
template <class A, class B>
bool ShareType(const KVRInfoDynamicArray<A>& slotTypes, const KVRInfoDynamicArray<B>& assetTypes) {
    if (slotTypes.GetCount() == 0 || assetTypes.GetCount() == 0) return true;
    // Slot types 4 and 7 against asset types 7 and 9 match at i = 1, k = 0. Null records are
    // skipped here but still count in the length test above, so a list holding nothing but nulls
    // ends in false, not true.
    for (uint32_t i = 0; i < slotTypes.GetCount(); ++i)
        for (uint32_t k = 0; k < assetTypes.GetCount(); ++k)
            if (slotTypes[i] && assetTypes[k] && slotTypes[i]->GetAssetTypeID() == assetTypes[k]->GetAssetTypeID())
                return true;
    return false;
}

// The slot record of `componentId` whose system name is `slotName`, or null.
template <class Slot>
Pyx::AutoReference<Slot> FindSlot(const KVRInfoDynamicArray<Slot>& slots, const Pyx::PString& slotName) {
    // The component is not compared, so the list must already be that of one component. With
    // duplicate names the first record wins. The result is a reference of its own, so it stays
    // usable after the list is gone.
    for (uint32_t i = 0; i < slots.GetCount(); ++i)
        if (slots[i] && slots[i]->GetSystemName() == slotName) return slots[i];
    return Pyx::AutoReference<Slot>();
}

}  // namespace

// With a null group or a null info the object is still made and both events are still sent; it
// then has no slot defaults, and the file count is 0.
KVRComponentObject* BuildComponentObject(KVRLocalQueryGroup* group, const Pyx::AutoReference<KVRComponentInfo>& info,
                                         uint32_t* fileCount, const Pyx::PString& localUniqueId) {
    Announce(KVRMsg::BuildComponentStarted);
    const int32_t id = info ? info->GetComponentID() : 0;
    KVRInfoDynamicArray<KVRFileInfo> files;
    if (group && info) group->GetComponentFiles(id, files);
    if (fileCount) *fileCount = files.GetCount();
    auto* object = new KVRComponentObject(info, localUniqueId);
    if (group && info) {
        // The id is read back from the object because `localUniqueId` may be null, in which case
        // the object has a fresh one.
        const Pyx::PString& self = object->GetLocalUniqueID();
        KVRInfoDynamicArray<KVRMaterialSlotInfo> materialSlots;
        group->GetMaterialSlots(id, materialSlots);
        // A material slot gets its default whatever the id is; there is no null test as for the
        // component slots below.
        for (uint32_t i = 0; i < materialSlots.GetCount(); ++i)
            if (const auto& slot = materialSlots[i])
                object->SetMaterialSlotDefault(slot->GetSystemName(), Number(slot->GetDefaultMaterialID()));
        KVRInfoDynamicArray<KVRComponentSlotInfo> componentSlots;
        group->GetComponentSlots(id, componentSlots);
        // A null default leaves the slot without a value. Writing a number for it would make the
        // slot look as if it named a component.
        for (uint32_t i = 0; i < componentSlots.GetCount(); ++i)
            if (const auto& slot = componentSlots[i]; slot && !slot->GetDefaultComponentID().IsNull())
                object->SetServiceValue(self, KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE, slot->GetSystemName(),
                                        Number(slot->GetDefaultComponentID().GetValue()));
    }
    // Sent once the defaults are in place, but before the caller has the pointer.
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
    // Without a query group there are no records to object with, so the asset fits.
    if (!group) return true;
    KVRInfoDynamicArray<Slot> all;
    (group->*slots)(componentId, all);
    const Pyx::AutoReference<Slot> slot = FindSlot(all, slotName);
    // The result of the list call is not looked at: a failed read that leaves the list empty ends
    // here as a fit, just as an unknown slot name does. CheckMaterialSlot and CheckComponentSlot
    // tell these cases apart.
    if (!slot) return true;
    // Type records are looked up by the slot's id, not its name, which is why the slot record had
    // to be found first.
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

// `componentId` owns the slot; `slotComponentId` is the component offered to it. Swapping them
// compiles and asks the wrong question.
bool ComponentFitsSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                       int32_t slotComponentId) {
    return FitsSlot(group, componentId, slotName, slotComponentId, &KVRLocalQueryGroup::GetComponentSlots,
                    &KVRComponentSlotInfo::GetComponentSlotID, &KVRLocalQueryGroup::GetComponentSlotAssetTypes,
                    &KVRLocalQueryGroup::GetComponentAssetTypes);
}

// ---------------------------------------------------------------- checks before the files

namespace {

// Where an asset's records are: the local database when it holds the asset's own record;
// else the catalogue of the core (`records` then holds them), whose look-up may still run.
enum class Where { Local, Catalogue, Pending, Unknown };

// A Local answer leaves `records` untouched, and the caller then reads the database itself. With a
// null group the catalogue is asked straight away.
Where Locate(KVRLocalQueryGroup* group, int32_t id, AssetClass assetClass, KVRInfoDynamicArray<KVRInfo>& records) {
    if (group) {
        bool local = false;
        if (assetClass == AssetClassComponent) {
            Pyx::AutoReference<KVRComponentInfo> info;
            // The call must succeed and also yield a record; either one alone does not make the
            // asset local.
            local = group->GetComponentInfo(id, info) && info;
        } else {
            Pyx::AutoReference<KVRMaterialInfo> info;
            local = group->GetMaterialInfo(id, info, 0, true) && info;
        }
        if (local) return Where::Local;
    }
    KVRCore* core = GetCore();
    KVRCatalogue* catalogue = core ? core->GetCatalogue() : nullptr;
    // Unknown rather than Pending: with no catalogue to ask, a caller told to wait would ask again
    // for nothing.
    if (!catalogue) return Where::Unknown;
    switch (catalogue->Records(id, assetClass, records)) {
        case KVRCatalogue::Answer::Known: return Where::Catalogue;
        case KVRCatalogue::Answer::Pending: return Where::Pending;
        case KVRCatalogue::Answer::Unavailable: break;
    }
    return Where::Unknown;
}

// The catalogue gives records of different types in one list. The cast picks out those of type T;
// null entries fail it too and are skipped.
template <class T, class F>
void Each(const KVRInfoDynamicArray<KVRInfo>& records, F f) {
    for (uint32_t i = 0; i < records.GetCount(); ++i)
        if (auto* record = dynamic_cast<T*>(records[i].Get())) f(*record);
}

// Copies the ids out, so the result does not depend on the records staying alive. Duplicates are
// kept, which does not alter a search for a shared type.
template <class T>
std::vector<int32_t> TypesOf(const KVRInfoDynamicArray<T>& list) {
    std::vector<int32_t> types;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i]) types.push_back(list[i]->GetAssetTypeID());
    return types;
}

// The asset types of an asset (nothing when its records are unknown, or still being read:
// `pending`). The database's type records count even where it lacks the asset's own record.
std::optional<std::vector<int32_t>> AssetTypes(KVRLocalQueryGroup* group, int32_t id, AssetClass assetClass,
                                               bool& pending) {
    const bool component = assetClass == AssetClassComponent;
    if (group) {
        std::vector<int32_t> types;
        if (component) {
            KVRInfoDynamicArray<KVRComponentAssetTypeInfo> list;
            group->GetComponentAssetTypes(id, list);
            types = TypesOf(list);
        } else {
            KVRInfoDynamicArray<KVRMaterialAssetTypeInfo> list;
            group->GetMaterialAssetTypes(id, list);
            types = TypesOf(list);
        }
        // An empty list is not yet an answer: the database may lack the asset, or hold it without
        // types. Locate below tells the two apart.
        if (!types.empty()) return types;
    }
    KVRInfoDynamicArray<KVRInfo> records;
    const Where where = Locate(group, id, assetClass, records);
    // Written on this path alone; the early return above leaves `pending` as it was, so the caller
    // must set it to false first.
    pending = where == Where::Pending;
    if (where == Where::Pending || where == Where::Unknown) return std::nullopt;
    std::vector<int32_t> types;
    // The database has the asset and no types for it. That is an empty list, which fits any slot
    // found, and not the missing value that means unknown.
    if (where == Where::Local) return types;
    if (component)
        Each<KVRComponentAssetTypeInfo>(records, [&](const KVRComponentAssetTypeInfo& r) {
            // The asset's id is compared, so a type record of another component in the same list
            // adds nothing.
            if (r.GetComponentID() == id) types.push_back(r.GetAssetTypeID());
        });
    else
        Each<KVRMaterialAssetTypeInfo>(records, [&](const KVRMaterialAssetTypeInfo& r) {
            if (r.GetMaterialID() == id) types.push_back(r.GetAssetTypeID());
        });
    return types;
}

// What SlotOf found out. `found` is set only together with `componentKnown`, and `pending` leaves
// both false, so a reader has to test `pending` first. Empty `types` with `found` set means a slot
// without asset types.
struct SlotFacts {
    bool pending = false;  // the component's records are being read
    bool componentKnown = false;
    bool found = false;
    std::vector<int32_t> types;  // the slot's asset types
};

// The slot `slotName` of a component and its types: from the database's slot records (even
// where it lacks the component's own record), else from the catalogue's. The slot's kind
// (material or component) is told by the query group's lists (`slots`, `slotTypes`) and the
// records' slot ids (`slotId` of a slot record, `typeSlotId` of a slot-type record).
template <class SlotInfo, class SlotTypeInfo, class SlotId, class TypeSlotId>
SlotFacts SlotOf(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                 bool (KVRLocalQueryGroup::*slots)(int, KVRInfoDynamicArray<SlotInfo>&), SlotId slotId,
                 bool (KVRLocalQueryGroup::*slotTypes)(int, KVRInfoDynamicArray<SlotTypeInfo>&), TypeSlotId typeSlotId) {
    SlotFacts facts;
    if (group) {
        KVRInfoDynamicArray<SlotInfo> all;
        (group->*slots)(componentId, all);
        // One slot record of this kind is enough to know the component. An empty list proves
        // nothing, as the component may be absent or merely have no slots of this kind, so the
        // search goes on to Locate.
        facts.componentKnown = all.GetCount() != 0;
        if (const auto slot = FindSlot(all, slotName)) {
            facts.found = true;
            KVRInfoDynamicArray<SlotTypeInfo> list;
            (group->*slotTypes)(std::invoke(slotId, *slot), list);
            facts.types = TypesOf(list);
        }
        // Returns even when the name was not found: slots A and B in the database and a question
        // about C give a known component without that slot, and the catalogue is not asked.
        if (facts.componentKnown) return facts;
    }
    KVRInfoDynamicArray<KVRInfo> records;
    const Where where = Locate(group, componentId, AssetClassComponent, records);
    facts.pending = where == Where::Pending;
    if (where == Where::Pending || where == Where::Unknown) return facts;
    facts.componentKnown = true;
    if (where == Where::Local) return facts;  // the database knows the component, and it has no such slot
    int32_t id = 0;
    // Two passes, because type records carry the slot's id and not its name. In a single pass, a
    // type record standing before its slot record would be missed. The first matching slot wins.
    Each<SlotInfo>(records, [&](const SlotInfo& r) {
        if (!facts.found && r.GetComponentID() == componentId && r.GetSystemName() == slotName) {
            facts.found = true;
            id = std::invoke(slotId, r);
        }
    });
    // Testing `found` keeps the initial id of 0 from matching a type record when there was no such
    // slot.
    Each<SlotTypeInfo>(records, [&](const SlotTypeInfo& r) {
        if (facts.found && std::invoke(typeSlotId, r) == id) facts.types.push_back(r.GetAssetTypeID());
    });
    return facts;
}

// Turns the run-time flag into the template's choice of lists and id getters; the two kinds use
// different record types.
SlotFacts Slot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName, bool material) {
    if (material)
        return SlotOf(group, componentId, slotName, &KVRLocalQueryGroup::GetMaterialSlots,
                      &KVRMaterialSlotInfo::GetMaterialSlotID, &KVRLocalQueryGroup::GetMaterialSlotAssetTypes,
                      &KVRMaterialSlotAssetTypeInfo::GetMaterialSlotID);
    return SlotOf(group, componentId, slotName, &KVRLocalQueryGroup::GetComponentSlots,
                  &KVRComponentSlotInfo::GetComponentSlotID, &KVRLocalQueryGroup::GetComponentSlotAssetTypes,
                  &KVRComponentSlotAssetTypeInfo::GetComponentSlotID);
}

KVRSlotCheck Check(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName, int32_t assetId,
                   bool material) {
    const SlotFacts slot = Slot(group, componentId, slotName, material);
    // While the component's records are read, the asset's are asked for too: the user
    // waits for both at once.
    bool assetPending = false;
    std::optional<std::vector<int32_t>> types;
    // When the component is unknown or lacks the slot, the answer is already settled, so the asset
    // is not looked up.
    if (slot.pending || (slot.componentKnown && slot.found))
        types = AssetTypes(group, assetId, material ? AssetClassMaterial : AssetClassComponent, assetPending);
    // Must come before the test for an unknown component: a pending slot also has `componentKnown`
    // false and would otherwise be reported as unknown for good.
    if (slot.pending || assetPending) return KVRSlotCheck::Pending;
    if (!slot.componentKnown) return KVRSlotCheck::ComponentUnknown;
    if (!slot.found) return KVRSlotCheck::NoSuchSlot;
    // Pending has been dealt with above, so a missing value here means that the asset's records
    // are unknown.
    if (!types) return KVRSlotCheck::AssetUnknown;
    // As the database's check: a slot or an asset without types fits.
    if (slot.types.empty() || types->empty()) return KVRSlotCheck::Takes;
    // Slot types 2 and 5 take an asset of type 5; an asset of type 8 alone runs through both loops
    // and is refused.
    for (int32_t a : slot.types)
        for (int32_t b : *types)
            if (a == b) return KVRSlotCheck::Takes;
    return KVRSlotCheck::DoesNotTake;
}

}  // namespace

// The component's cause goes first, as in Check, and an empty text from the catalogue passes the
// question on to the asset. The component is asked about as a component even when `material` is
// set.
std::string KVRSlotCheckCause(int32_t componentId, int32_t assetId, bool material) {
    KVRCore* core = GetCore();
    KVRCatalogue* catalogue = core ? core->GetCatalogue() : nullptr;
    if (!catalogue) return "the program reads no catalogue";
    const std::string component = catalogue->Cause(componentId, AssetClassComponent);
    return component.empty() ? catalogue->Cause(assetId, material ? AssetClassMaterial : AssetClassComponent) : component;
}

// Searches material slots alone, so the name of a component slot is not matched here.
KVRSlotCheck CheckMaterialSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                               int32_t materialId) {
    return Check(group, componentId, slotName, materialId, true);
}

KVRSlotCheck CheckComponentSlot(KVRLocalQueryGroup* group, int32_t componentId, const Pyx::PString& slotName,
                                int32_t slotComponentId) {
    return Check(group, componentId, slotName, slotComponentId, false);
}

std::optional<bool> ComponentCanFlip(KVRLocalQueryGroup* group, int32_t componentId) {
    KVRInfoDynamicArray<KVRInfo> records;
    const Where where = Locate(group, componentId, AssetClassComponent, records);
    if (where == Where::Pending || where == Where::Unknown) return std::nullopt;
    std::optional<bool> canFlip;
    if (where == Where::Local) {
        Pyx::AutoReference<KVRComponentInfo> info;
        // `group` cannot be null here, since Locate answers Local only after reading from it.
        // Locate keeps no record, so it is read again, and a failed read gives no value.
        if (group->GetComponentInfo(componentId, info) && info) canFlip = info->GetCanFlip();
        return canFlip;
    }
    // The catalogue may know the component's records without its own record among them; the result
    // then stays empty.
    Each<KVRComponentInfo>(records, [&](const KVRComponentInfo& r) {
        if (r.GetComponentID() == componentId) canFlip = r.GetCanFlip();
    });
    return canFlip;
}
