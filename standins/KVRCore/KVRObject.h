// The home model's objects as the download manager drives them: plain objects,
// component objects and crates (the placeholders that stand in for a component whose
// files are missing), and the insert request's payload.
//
// Identity: every object has a local unique id (an interned text, "obj-<n>" unless
// given) by which GetObjectByLocalUniqueID finds it while it lives, and it is a
// Pyx::SafeElement, so Pyx::CacheSafePointer handles answer null once it is gone.
// Type tests go by type name (IsType); an object can be given extra types (a room,
// a logical cutter, a logical wall, a level).
//
// Lifetime: reference counted through AddReference/ReleaseReference; creation gives
// one reference (the creator's), attaching to a parent adds one and detaching drops
// it; the last release deletes the object. Main thread only.
//
// Placement: an object sits under a parent (GetParent) with an attachment name, has a
// scene particle whose parent is the parent's particle, a display name, a drag state
// (BeginDrag, Drag, EndDrag move the particle by the drag deltas), a flip state, an
// alignment plane, the insert-object flag and a placement switch (a drag holds the object
// at the offset BeginDrag gives, so its first move carries it by that offset as well).
// Every operation the download manager calls is also written to Calls() so tests read the
// order back.
//
// Services: every object is the service provider for its own id (the service provider
// manager finds it by that text). A component slot (KVRSlotService::
// COMPONENT_SLOT_SERVICE_TYPE) holds another object: the empty text empties it, a live
// object's id puts that object there and a component number a new object showing that
// component. The slot's object hangs from the owner under the slot's name (unless it
// hangs elsewhere), so an object attached under that name takes the slot. Every other service (material slots among them) keeps its text.
//
// A crate's download: InitCrate gives it the missing component and its placement rules
// and asks for the download (AddAssetToDownloadQueue, deferred, for the crate's id);
// PointAtComponent moves a waiting crate to another component, withdrawing the old
// request first; CancelDownload withdraws it. A logical wall is an object whose slots
// never take a crate.
//
// Watchers (KVRObjectWatcher) hear of every change of every object as it happens: what
// SaveState keeps or the particle's place and turn, the selection, children attached,
// detached or reordered, an object deleted. So a viewer of a large home (undo's record,
// the renderer's plan) looks only at the objects that changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "Pyx/PyxBasis/PyxUId.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRServiceProvider.h"
#include "standins/PyxGfx/PyxParticle.h"

class KVRComponentInfo;
class KVRObjectGroup;
namespace Pyx {
class ConfigData;
}

class KVRObject;

class KVRObjectWatcher {
public:
    enum Event {
        StateChanged,       // `object`: what SaveState keeps, or its particle (place, turn, parent)
        SelectionChanged,   // `object` was selected or deselected
        ChildAttached,      // `object` was attached to `parent` (as its last child)
        ChildDetached,      // `object` was detached from `parent`
        ChildrenReordered,  // `object`'s children are in another order
        ObjectGone,         // `object` is being deleted
    };
    virtual void ObjectChanged(Event event, KVRObject& object, KVRObject* parent) = 0;

protected:
    ~KVRObjectWatcher() = default;
};

class KVRObject : public Pyx::SafeElement, public KVRServiceProvider, private Pyx::ParticleObserver {
public:
    // The identifier of object plug-ins.
    static const Pyx::UId uid;

    // Type names.
    static const Pyx::PString Type;               // "KVRObject", every object
    static const Pyx::PString ComponentType;      // "KVRComponentObject"
    static const Pyx::PString CrateType;          // "KVRCrate"
    static const Pyx::PString RoomType;           // "KVRRoom"
    static const Pyx::PString LogicalCutterType;  // "KVRLogicalCutter"
    static const Pyx::PString LogicalWallType;    // "KVRLogicalWall"
    static const Pyx::PString LevelType;          // "KVRLevel"

    explicit KVRObject(const Pyx::PString& localUniqueId = Pyx::PString());
    // An object showing `componentId`, with a fresh id.
    explicit KVRObject(int32_t componentId) : KVRObject(Pyx::PString()) { componentId_ = componentId; }
    ~KVRObject() override;
    KVRObject(const KVRObject&) = delete;
    KVRObject& operator=(const KVRObject&) = delete;

    bool IsType(const Pyx::PString& type) const;
    void AddType(const Pyx::PString& type) { types_.push_back(type); }

    const Pyx::PString& GetLocalUniqueID() const { return id_; }
    static KVRObject* GetObjectByLocalUniqueID(const Pyx::PString& id);
    // A fresh id ("obj-<n>", numbered on from every id made or noted before in the process),
    // as a new object without one is given.
    static std::u16string NewLocalUniqueID();
    // Keeps fresh ids clear of `id` (one of a home's objects read from a file), so an object
    // made later never takes it. Both may be called from any thread (a home file's reading
    // runs on one of its own).
    static void NoteLocalUniqueID(std::u16string_view id);
    // Objects alive in the process.
    static uint32_t GetLiveCount();

    // Watchers are told of every change of every object (main thread only); a watcher
    // removes itself before it goes.
    static void AddWatcher(KVRObjectWatcher* watcher);
    static void RemoveWatcher(KVRObjectWatcher* watcher);
    // The world's selection tells that it took this object in or let it go.
    void NoteSelectionChanged() { Notify(KVRObjectWatcher::SelectionChanged, nullptr); }

    void AddReference() { ++references_; }
    // The last release deletes the object.
    void ReleaseReference();
    int32_t GetReferenceCount() const { return references_; }

    // Parents and children. AttachObject adds a reference to the child; DetachObject
    // drops it. The logical parent rebuilds objects from saved data (RebuildObject).
    KVRObject* GetParent() const { return parent_; }
    KVRObject* GetKVRParent() const { return parent_; }
    KVRObject* GetLogicalParent() const { return logicalParent_ ? logicalParent_ : parent_; }
    void SetLogicalParent(KVRObject* parent) { logicalParent_ = parent; }
    // The nearest level above (or this object when there is none).
    KVRObject* GetLevel();
    bool AttachObject(KVRObject* child, const Pyx::PString& attachmentName);
    bool DetachObject(KVRObject* child);
    const Pyx::PString& GetAttachmentName() const { return attachmentName_; }
    const std::vector<KVRObject*>& GetChildren() const { return children_; }
    // Puts the children named in `order` first, in that order (an undo restores the order
    // the objects had).
    void ReorderChildren(const std::vector<KVRObject*>& order);
    // Makes a component object from a crate's saved data and attaches it here.
    KVRObject* RebuildObject(const Pyx::PString& savedData, int32_t componentId, int32_t, int32_t);

    Pyx::Particle* GetParticle() { return &particle_; }
    // A point of the world in this object's own space.
    Pyx::Vector3 GlobalToLocal(const Pyx::Vector3& point) const;

    // The object's classification: what kind of thing it is for the editing locks (0 the
    // home's structure, rooms among it; 1 unless the object or its record says otherwise).
    int32_t GetClassification() const { return classification_; }
    void SetClassification(int32_t classification) { classification_ = classification; }
    // The group of objects snapped to this one (null when none; not owned).
    KVRObjectGroup* GetSnappedObjectGroup() const { return snappedGroup_; }
    void SetSnappedObjectGroup(KVRObjectGroup* group) {
        if (snappedGroup_ != group) Changed();
        snappedGroup_ = group;
    }

    // The component the object shows (0 when none).
    virtual int32_t GetComponentID() const { return componentId_; }
    // True while the object is being copied (copies change no undo history).
    bool IsCreatingCopy() const { return creatingCopy_; }
    void SetCreatingCopy(bool copying) { creatingCopy_ = copying; }

    const Pyx::PString& GetObjectDisplayName() const { return displayName_; }
    void SetObjectDisplayName(const Pyx::PString& name);

    // Whether the world's selection holds this object.
    bool IsSelected() const;

    bool IsDragging() const { return dragging_; }
    void BeginDrag(const Pyx::Vector3& at, const Pyx::Vector3& angles, bool snap, const Pyx::Vector3& offset);
    void Drag(const Pyx::Vector3& delta);
    void EndDrag();
    void SetForceValidDrag(bool force);

    virtual bool CanFlip() const { return false; }
    void Flip(bool flip);
    bool IsFlipped() const { return flipped_; }

    bool IsInsertObject() const { return insertObject_; }
    void SetInsertObject(bool insert);
    int32_t GetCurrentAlignmentPlane() const { return alignmentPlane_; }
    void SetCurrentAlignmentPlane(int32_t plane);
    // The placement switch: whether the object snaps to surfaces while it moves.
    void SetPlacementEnabled(bool enabled);
    bool GetPlacementEnabled() const { return placement_; }

    // The object's service interface (see the top): false unless `objectId` is this
    // object's id and the service id and value are texts.
    bool SetServiceValue(const Pyx::PString& objectId, const Pyx::PString& serviceType, const Pyx::PString& serviceId,
                         const Pyx::PString& value) override;
    bool ValidateServiceValue(const Pyx::PString&, const Pyx::PString&, const Pyx::PString&, const Pyx::PString&,
                              Pyx::PString&) override {
        return true;
    }
    // The material id text of a slot (null when never set).
    Pyx::PString GetMaterialSlotValue(const Pyx::PString& slotName) const { return GetServiceValueText(slotName); }
    // A material slot's default from the component's records (not the user's choice).
    void SetMaterialSlotDefault(const Pyx::PString& slot, const Pyx::PString& value) {
        Changed();
        values_[std::u16string(slot.View())] = value;
    }
    // The materials the user chose for the object's material slots, by slot name (a save
    // writes them; defaults come with the component); a slot that shows the checkerboard
    // while its material downloads ("TEMP:<checkerboard>:<id>") holds that id.
    std::vector<int32_t> GetMaterials() const;
    // The object in a component slot, or null.
    KVRObject* GetComponent(const Pyx::PString& slot) const;
    // The text a slot or service holds (a component slot: its object's id), or null.
    Pyx::PString GetServiceValueText(const Pyx::PString& serviceId) const;

    // Takes the object out of its parent and the selection and drops that reference; a
    // crate withdraws the download it waits for.
    void DeleteObject();

    // The level the object stands on (the home's current level when it was placed).
    int32_t GetLevelNumber() const { return level_; }
    void SetLevelNumber(int32_t level) {
        if (level_ != level) Changed();
        level_ = level;
    }

    // Everything of the object the user can change and see: where it stands, how it is
    // turned and flipped, its name, its level, the group snapped to it and its services
    // (material slots in the order they were first set; a component slot keeps its object
    // alive). Undo steps keep it and the home file writes it (KVRHome::GetSavedObjects),
    // so a field added here is kept by both. Restoring puts all of it back; the object's
    // parent is the caller's business. Undo looks again only at objects whose particle
    // moved or whose revision grew: every setter of a field kept here (but the particle's)
    // calls Changed().
    struct State {
        Pyx::Vector3 position;
        Pyx::Quaternion orientation;
        bool flipped = false;
        Pyx::PString displayName;
        int32_t level = 0;
        KVRObjectGroup* snappedGroup = nullptr;
        std::map<std::u16string, Pyx::PString> values;
        std::vector<std::u16string> materialSlots;
        std::map<std::u16string, Pyx::AutoReference<KVRObject>> components;
        bool operator==(const State& other) const;
    };
    State SaveState() const;
    void RestoreState(const State& state);
    // Grows with every change of what SaveState keeps, the particle's place aside.
    uint64_t GetRevision() const { return revision_; }

    // The objects waiting for assets; RemoveAllFromLoadingList empties the list.
    static void AddToLoadingList(const Pyx::PString& id);
    static void RemoveAllFromLoadingList();
    static uint32_t GetLoadingListSize();

    // Test interface: the operations asked of this object, oldest first.
    const std::vector<std::string>& Calls() const { return calls_; }

protected:
    void Note(std::string call) { calls_.push_back(std::move(call)); }
    // What SaveState keeps changed: the object's revision and the home model's change count
    // (KVRWorldManager::GetChangeCount) grow.
    void Changed();
    void SetComponentID(int32_t componentId) { componentId_ = componentId; }

private:
    void ParticleChanged() override { Notify(KVRObjectWatcher::StateChanged, nullptr); }
    void Notify(KVRObjectWatcher::Event event, KVRObject* parent);

    Pyx::PString id_;
    std::vector<Pyx::PString> types_;
    int32_t references_ = 1;
    KVRObject* parent_ = nullptr;
    KVRObject* logicalParent_ = nullptr;
    Pyx::PString attachmentName_{u""};
    std::vector<KVRObject*> children_;
    Pyx::Particle particle_;
    uint64_t revision_ = 0;
    Pyx::PString displayName_{u""};
    bool dragging_ = false;
    Pyx::Vector3 dragOffset_;  // where the drag holds the object, until its first move
    bool forceValid_ = false;
    bool flipped_ = false;
    bool insertObject_ = false;
    bool placement_ = true;
    int32_t alignmentPlane_ = 0;
    int32_t componentId_ = 0;
    int32_t classification_ = 1;
    int32_t level_ = 0;
    KVRObjectGroup* snappedGroup_ = nullptr;
    bool creatingCopy_ = false;
    std::map<std::u16string, Pyx::AutoReference<KVRObject>> components_;
    void PlaceInSlot(const std::u16string& slot, KVRObject* object);
    void UnhookChild(KVRObject* child, const std::u16string& slot);
    std::map<std::u16string, Pyx::PString> values_;
    std::vector<std::u16string> materialSlots_;
    std::vector<std::string> calls_;
};

// A component placed in the home.
class KVRComponentObject : public KVRObject {
public:
    explicit KVRComponentObject(const Pyx::AutoReference<KVRComponentInfo>& info,
                                const Pyx::PString& localUniqueId = Pyx::PString());
    ~KVRComponentObject() override;

    const Pyx::AutoReference<KVRComponentInfo>& GetComponentInfo() const { return info_; }
    int32_t GetComponentID() const override;
    bool CanFlip() const override;
    // The centre of the object's bounding box in the world: the record's box centre
    // (mirrored across the object's own x = 0 while flipped) turned and moved with the object.
    Pyx::Vector3 GetGlobalBoundingBoxCentre();

    // The logical wall the component stands in.
    void SetLogicalWall(KVRObject* wall);
    KVRObject* GetLogicalWall() const { return wall_.Get(); }
    // The object this component replaces (a crate's alternate object).
    void SetReplacedObject(KVRObject* object, bool keepSettings);
    KVRObject* GetReplacedObject() const { return replaced_.Get(); }
    void SetSubComponentObject(KVRObject* object);
    KVRObject* GetSubComponentObject() const { return subComponent_.Get(); }
    // The saved data the component was rebuilt from (empty when it was created).
    const Pyx::PString& GetRebuiltFrom() const { return rebuiltFrom_; }
    void SetRebuiltFrom(const Pyx::PString& data) { rebuiltFrom_ = data; }

private:
    Pyx::AutoReference<KVRComponentInfo> info_;
    Pyx::PString rebuiltFrom_{u""};
    Pyx::CacheSafePointer<KVRObject> wall_;
    Pyx::CacheSafePointer<KVRObject> replaced_;
    Pyx::CacheSafePointer<KVRObject> subComponent_;
};

// The placeholder of a component whose files are missing.
class KVRCrate : public KVRObject {
public:
    explicit KVRCrate(int32_t crateComponentId = 15531, const Pyx::PString& localUniqueId = Pyx::PString());

    int32_t GetCrateComponentID() const { return crateComponentId_; }
    // The object whose replacement this crate stands in for (invalid when none).
    const Pyx::CacheSafePointer<KVRObject>& GetAlternateObject() const { return alternate_; }
    void SetAlternateObject(KVRObject* object) { alternate_.Set(object); }
    // The object to rebuild from the saved data (null when none).
    KVRObject* GetReplacementObject() const { return replacement_.Get(); }
    void SetReplacementObject(KVRObject* object) { replacement_.Set(object); }
    const Pyx::PString& GetSavedData() const { return savedData_; }
    void SetSavedData(const Pyx::PString& data) { savedData_ = data; }
    // The component the crate replaced in its slot; the crate keeps it alive.
    const Pyx::CacheSafePointer<KVRObject>& GetSubComponentObject() const { return subComponent_; }
    void SetSubComponentObject(KVRObject* object) {
        subComponent_.Set(object);
        subComponentHold_ = object;
    }

    // The crate's download (see the top).
    void InitCrate(int32_t componentId, bool canSitOnHorizontalSurface, bool canSitOnVerticalSurface,
                   int32_t horizontalSurfaceRule, bool isObjectPlugin, const Pyx::Vector3& boxExtents,
                   bool alignToSurfaceNormal, float defaultWallHeight);
    // Moves the crate's request to another component (nothing when it already waits for it).
    void PointAtComponent(int32_t componentId);
    // Withdraws the crate's request (a crate that was never placed).
    void CancelDownload();
    // The component the crate waits for (0 when none).
    int32_t GetWaitingComponentID() const { return waitingFor_; }
    // A crate put back into the home waits for `componentId` again and asks for it.
    void ResumeDownload(int32_t componentId) {
        Changed();
        waitingFor_ = componentId;
        if (componentId != 0) Request(true, componentId);
    }

    bool CanSitOnHorizontalSurface() const { return canSitH_; }
    bool CanSitOnVerticalSurface() const { return canSitV_; }
    int32_t GetHorizontalSurfaceRule() const { return rule_; }
    bool IsObjectPlugin() const { return plugin_; }
    const Pyx::Vector3& GetBoxExtents() const { return extents_; }
    bool GetAlignToSurfaceNormal() const { return align_; }
    float GetDefaultWallHeight() const { return wallHeight_; }

private:
    void Request(bool add, int32_t componentId);

    int32_t crateComponentId_;
    Pyx::CacheSafePointer<KVRObject> alternate_;
    Pyx::CacheSafePointer<KVRObject> replacement_;
    Pyx::PString savedData_;
    Pyx::CacheSafePointer<KVRObject> subComponent_;
    Pyx::AutoReference<KVRObject> subComponentHold_;
    int32_t waitingFor_ = 0;
    bool canSitH_ = true, canSitV_ = true;
    int32_t rule_ = 0;
    bool plugin_ = false;
    Pyx::Vector3 extents_{1.0f, 1.0f, 1.0f};
    bool align_ = false;
    float wallHeight_ = 0.0f;
};

// A room of a home or room file being placed: its room number, a copy of the room's
// data (whose objects join the home when the room is placed) and whether its walls show
// (the lock manager's dual-state toggle 1 when it was inserted). Classification 0.
class KVRRoomObject : public KVRObject {
public:
    KVRRoomObject(int32_t roomNumber, const Pyx::ConfigData* roomData, const Pyx::PString& localUniqueId = Pyx::PString());
    ~KVRRoomObject() override;
    int32_t GetRoomNumber() const { return roomNumber_; }
    const Pyx::ConfigData* GetRoomData() const { return data_.get(); }
    void SetWallsDualStateVisibility(bool visible) { wallsVisible_ = visible; }
    bool GetWallsDualStateVisibility() const { return wallsVisible_; }

private:
    int32_t roomNumber_;
    std::unique_ptr<Pyx::ConfigData> data_;
    bool wallsVisible_ = true;
};

// Objects that move and are selected together (the objects snapped to one object).
// Members are held by safe handles, so a deleted one drops out.
class KVRObjectGroup {
public:
    void Add(KVRObject* object) { members_.emplace_back(object); }
    std::vector<KVRObject*> GetObjects() const {
        std::vector<KVRObject*> live;
        for (const auto& member : members_)
            if (KVRObject* object = member.Get()) live.push_back(object);
        return live;
    }
    // The group hears that it was selected.
    void OnSelected() { ++selections_; }
    uint32_t GetSelectionCount() const { return selections_; }

private:
    std::vector<Pyx::CacheSafePointer<KVRObject>> members_;
    uint32_t selections_ = 0;
};

// A logical wall: its slots never take a crate.
class KVRLogicalWall : public KVRObject {
public:
    explicit KVRLogicalWall(const Pyx::PString& localUniqueId = Pyx::PString()) : KVRObject(localUniqueId) {
        AddType(LogicalWallType);
    }
};

struct KVRSlotService {
    static const Pyx::PString COMPONENT_SLOT_SERVICE_TYPE;  // "ComponentSlotService"
    static const Pyx::PString MATERIAL_SLOT_SERVICE_TYPE;   // "MaterialSlotService"
};

// The object of a type, or null.
template <class T>
T* KVRDynamicCast(KVRObject* object);
template <>
inline KVRCrate* KVRDynamicCast<KVRCrate>(KVRObject* o) {
    return o && o->IsType(KVRObject::CrateType) ? static_cast<KVRCrate*>(o) : nullptr;
}
template <>
inline KVRComponentObject* KVRDynamicCast<KVRComponentObject>(KVRObject* o) {
    return o && o->IsType(KVRObject::ComponentType) ? static_cast<KVRComponentObject*>(o) : nullptr;
}

// The payload of KVRMsg::RequestInsertObject: the object being inserted (a safe
// handle) and a text every sender leaves empty.
struct KVRMsgObject : Pyx::EventMsgTemplate<KVRMsg::RequestInsertObject, 1, KVRMsgObject> {
    explicit KVRMsgObject(KVRObject* object) : object(object), text(u"") {}
    Pyx::CacheSafePointer<KVRObject> object;
    Pyx::PString text;
};
