// Objects of the home model as far as the main program's service manager reaches them:
// a reference-counted object with a local unique id, the component it shows, and slots
// (component slots hold another object, material slots and other services hold a text).
// Every live object is entered in one registry by its id (GetObjectByLocalUniqueID),
// and every object is the service provider for its own id, so the service provider
// manager finds it by that text.
//
// A crate is the placeholder of a component that is not on the disk yet: InitCrate gives
// it the missing component and its placement rules and asks for the download
// (AddAssetToDownloadQueue, schedule 2, for the crate's id); PointAtComponent moves a
// waiting crate to another component, withdrawing the old request first; CancelDownload
// withdraws it. A logical wall
// is an object whose slots never take a crate.
//
// Slot services: KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE ("ComponentSlotService")
// and MATERIAL_SLOT_SERVICE_TYPE ("MaterialSlotService").
#pragma once

#include <cstdint>
#include <map>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "Pyx/PyxBasis/PyxUId.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/KVRCore/KVRServiceProvider.h"

struct KVRSlotService {
    static const Pyx::PString COMPONENT_SLOT_SERVICE_TYPE;
    static const Pyx::PString MATERIAL_SLOT_SERVICE_TYPE;
};

class KVRObject : public Pyx::ReferenceCount, public Pyx::SafeElement, public KVRServiceProvider {
public:
    enum ObjectType : int32_t { TypeObject = 0, TypeCrate = 1, TypeLogicalWall = 2 };
    // The identifier of object plug-ins.
    static const Pyx::UId uid;

    // A new object (one reference, the caller's) showing `componentId`, with a fresh id.
    explicit KVRObject(int32_t componentId, ObjectType type = TypeObject);
    ~KVRObject() override;
    KVRObject(const KVRObject&) = delete;
    KVRObject& operator=(const KVRObject&) = delete;

    // The live object with that id (no reference added), or null.
    static KVRObject* GetObjectByLocalUniqueID(const Pyx::PString& id);

    const Pyx::PString& GetLocalUniqueID() const { return id_; }
    int32_t GetComponentID() const { return componentId_; }
    ObjectType GetType() const { return type_; }
    // True while the object is being copied (copies change no undo history).
    bool IsCreatingCopy() const { return creatingCopy_; }
    void SetCreatingCopy(bool copying) { creatingCopy_ = copying; }

    // The object in a component slot, or null.
    KVRObject* GetComponent(const Pyx::PString& slot) const;
    // The text a slot or service holds (a component slot: its object's id), or null.
    Pyx::PString GetServiceValueText(const Pyx::PString& serviceId) const;

    // Service provider for its own id: a component slot takes the empty text (emptied),
    // a live object's id (that object) or a component number (a new object of it); any
    // other service keeps the text.
    bool SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                         const Pyx::PString& serviceId, const Pyx::PString& value) override;
    bool ValidateServiceValue(const Pyx::PString&, const Pyx::PString&, const Pyx::PString&, const Pyx::PString&,
                              Pyx::PString&) override {
        return true;
    }

private:
    Pyx::PString id_;
    int32_t componentId_;
    ObjectType type_;
    bool creatingCopy_ = false;
    std::map<Pyx::PString, Pyx::AutoReference<KVRObject>> components_;
    std::map<Pyx::PString, Pyx::PString> values_;
};

class KVRCrate : public KVRObject {
public:
    explicit KVRCrate(int32_t crateComponentId) : KVRObject(crateComponentId, TypeCrate) {}

    void InitCrate(int32_t componentId, bool canSitOnHorizontalSurface, bool canSitOnVerticalSurface,
                   int32_t horizontalSurfaceRule, bool isObjectPlugin, const Pyx::Vector3& boxExtents,
                   bool alignToSurfaceNormal, float defaultWallHeight);
    // Moves the crate's request to another component (nothing when it already waits for it).
    void PointAtComponent(int32_t componentId);
    // Withdraws the crate's request (a crate that was never placed).
    void CancelDownload();
    // The component the crate waits for.
    int32_t GetWaitingComponentID() const { return waitingFor_; }
    void SetSubComponentObject(KVRObject* object) { subComponent_ = object; }
    KVRObject* GetSubComponentObject() const { return subComponent_.Get(); }

    bool CanSitOnHorizontalSurface() const { return canSitH_; }
    bool CanSitOnVerticalSurface() const { return canSitV_; }
    int32_t GetHorizontalSurfaceRule() const { return rule_; }
    bool IsObjectPlugin() const { return plugin_; }
    const Pyx::Vector3& GetBoxExtents() const { return extents_; }
    bool GetAlignToSurfaceNormal() const { return align_; }
    float GetDefaultWallHeight() const { return wallHeight_; }

private:
    void Request(const Pyx::PString& message, int32_t componentId);

    int32_t waitingFor_ = 0;
    bool canSitH_ = true, canSitV_ = true;
    int32_t rule_ = 0;
    bool plugin_ = false;
    Pyx::Vector3 extents_{1.0f, 1.0f, 1.0f};
    bool align_ = false;
    float wallHeight_ = 0.0f;
    Pyx::AutoReference<KVRObject> subComponent_;
};

class KVRLogicalWall : public KVRObject {
public:
    KVRLogicalWall() : KVRObject(0, TypeLogicalWall) {}
};
