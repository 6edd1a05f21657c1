#include "standins/KVRCore/KVRObject.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/PyxCore/PyxEventSystem.h"

const Pyx::PString KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE{u"ComponentSlotService"};
const Pyx::PString KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE{u"MaterialSlotService"};
const Pyx::UId KVRObject::uid{std::u16string_view(u"6f1c2a40-3b7e-4d52-9a61-0c5e8f7d2b13")};

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<Pyx::PString, KVRObject*> objects;
    uint32_t next = 0;
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

}  // namespace

KVRObject::KVRObject(int32_t componentId, ObjectType type) : componentId_(componentId), type_(type) {
    Registry& registry = Objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::string digits = std::to_string(++registry.next);
    id_ = Pyx::PString(std::u16string_view(u"Obj-" + std::u16string(digits.begin(), digits.end())));
    registry.objects[id_] = this;
}

KVRObject::~KVRObject() {
    Registry& registry = Objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.objects.erase(id_);
}

KVRObject* KVRObject::GetObjectByLocalUniqueID(const Pyx::PString& id) {
    if (id.IsNull())
        return nullptr;
    Registry& registry = Objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.objects.find(id);
    return found != registry.objects.end() ? found->second : nullptr;
}

KVRObject* KVRObject::GetComponent(const Pyx::PString& slot) const {
    auto found = components_.find(slot);
    return found != components_.end() ? found->second.Get() : nullptr;
}

Pyx::PString KVRObject::GetServiceValueText(const Pyx::PString& serviceId) const {
    if (KVRObject* component = GetComponent(serviceId))
        return component->GetLocalUniqueID();
    auto found = values_.find(serviceId);
    return found != values_.end() ? found->second : Pyx::PString();
}

bool KVRObject::SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                const Pyx::PString& serviceId, const Pyx::PString& value) {
    if (provider != id_ || serviceId.IsNull() || value.IsNull())
        return false;
    if (serviceType != KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE) {
        values_[serviceId] = value;
        return true;
    }
    if (value.Length() == 0) {
        components_.erase(serviceId);
        return true;
    }
    if (KVRObject* existing = GetObjectByLocalUniqueID(value)) {
        if (existing == this)
            return false;
        components_[serviceId] = existing;
        return true;
    }
    const char16_t* text = value.Text();
    const char16_t* end = nullptr;
    const int32_t number = Pyx::WcsToL(text, &end, 10);
    if (end == text)
        return false;
    Pyx::AutoReference<KVRObject> component;
    component.Attach(new KVRObject(number));
    components_[serviceId] = component;
    return true;
}

void KVRCrate::Request(const Pyx::PString& message, int32_t componentId) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    const Pyx::PString empty(u"");
    if (message == KVRMsg::AddAssetToDownloadQueue) {
        KVRMsgAddAssetToDownloadQueue add(GetLocalUniqueID(), componentId, AssetClassComponent, empty, empty);
        Pyx::EventSystem::GetSingleton()->SendEvent(add, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    } else {
        KVRMsgRemoveAssetFromDownloadQueue remove(GetLocalUniqueID(), componentId, AssetClassComponent, empty);
        Pyx::EventSystem::GetSingleton()->SendEvent(remove, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    }
}

void KVRCrate::InitCrate(int32_t componentId, bool canSitOnHorizontalSurface, bool canSitOnVerticalSurface,
                         int32_t horizontalSurfaceRule, bool isObjectPlugin, const Pyx::Vector3& boxExtents,
                         bool alignToSurfaceNormal, float defaultWallHeight) {
    waitingFor_ = componentId;
    canSitH_ = canSitOnHorizontalSurface;
    canSitV_ = canSitOnVerticalSurface;
    rule_ = horizontalSurfaceRule;
    plugin_ = isObjectPlugin;
    extents_ = boxExtents;
    align_ = alignToSurfaceNormal;
    wallHeight_ = defaultWallHeight;
    Request(KVRMsg::AddAssetToDownloadQueue, componentId);
}

void KVRCrate::PointAtComponent(int32_t componentId) {
    if (componentId == waitingFor_)
        return;
    Request(KVRMsg::RemoveAssetFromDownloadQueue, waitingFor_);
    waitingFor_ = componentId;
    Request(KVRMsg::AddAssetToDownloadQueue, componentId);
}

void KVRCrate::CancelDownload() {
    if (waitingFor_ == 0)
        return;
    Request(KVRMsg::RemoveAssetFromDownloadQueue, waitingFor_);
    waitingFor_ = 0;
}
