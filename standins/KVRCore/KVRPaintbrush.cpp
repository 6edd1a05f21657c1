/*
 * Settles a paint stroke in two stages before anything is stored: whether the target has the slot,
 * then whether the records let that slot take the material. What passes goes to the service
 * provider manager as a material slot service value, and its answer decides between Painted and
 * Refused.
 */
#include "standins/KVRCore/KVRPaintbrush.h"

#include <string>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"

KVRPaintResult PaintMaterial(KVRObject* object, const Pyx::PString& slot, int32_t materialId, bool override) {
    KVRCore* core = GetCore();
    if (!object || !core || !core->GetServiceProviderManager()) return KVRPaintResult::Refused;
    const auto* crate = KVRDynamicCast<KVRCrate>(object);
    // A crate skips this test, as its slots are known from the records alone; the switch below
    // answers for it.
    if (!crate && object->GetMaterialSlotValue(slot).IsNull()) return KVRPaintResult::NoSuchSlot;
    const int32_t componentId = crate ? crate->GetWaitingComponentID() : object->GetComponentID();
    // The check holds whether the material's files (or the crate's component's) are here
    // or not: what the slot takes is in the records.
    switch (CheckMaterialSlot(core->GetLocalQueryGroup(), componentId, slot, materialId)) {
        case KVRSlotCheck::Takes: break;
        case KVRSlotCheck::Pending:
            if (!override) return KVRPaintResult::Checking;
            break;
        case KVRSlotCheck::NoSuchSlot:
            // Even `override` does not get a crate past this, since nothing but the records could
            // vouch for the slot.
            if (crate) return KVRPaintResult::NoSuchSlot;
            break;  // the object has the slot although its records do not say so
        case KVRSlotCheck::DoesNotTake:
            if (!override) return KVRPaintResult::NotSupported;
            break;
        case KVRSlotCheck::ComponentUnknown:
        case KVRSlotCheck::AssetUnknown:
            if (!override) return KVRPaintResult::Unknown;
            break;
    }
    // The id travels as decimal text: material 1234 becomes "1234".
    const Pyx::PString value(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(materialId))));
    return core->GetServiceProviderManager()->SetServiceValue(object->GetLocalUniqueID(),
                                                              KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE, slot, value)
               ? KVRPaintResult::Painted
               : KVRPaintResult::Refused;
}
