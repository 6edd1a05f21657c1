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
    if (object->GetMaterialSlotValue(slot).IsNull()) return KVRPaintResult::NoSuchSlot;
    if (!override && !MaterialFitsSlot(core->GetLocalQueryGroup(), object->GetComponentID(), slot, materialId))
        return KVRPaintResult::NotSupported;
    const Pyx::PString value(std::u16string_view(Pyx::Utf8ToUtf16(std::to_string(materialId))));
    return core->GetServiceProviderManager()->SetServiceValue(object->GetLocalUniqueID(),
                                                              KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE, slot, value)
               ? KVRPaintResult::Painted
               : KVRPaintResult::Refused;
}
