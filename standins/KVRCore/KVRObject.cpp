/*
 * Implements the objects of a home: a tree of reference-counted nodes, each listed by its id in a
 * process-wide registry. A parent owns one reference to each child, while the child's pointer back
 * and the registry entry own none. Slots map a name to the object that fills it, and filling one
 * usually also hangs that object in the tree. Edits to an object's saved state pass through
 * Changed, which raises the revision and tells the watchers, while Note records the calls.
 * Component, room and crate objects build on this base, and a crate also asks for the asset it
 * waits for by event.
 */
#include "standins/KVRCore/KVRObject.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <unordered_set>

#include "Pyx/PyxBasis/PyxConfigData.h"
#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

const Pyx::PString KVRObject::Type{u"KVRObject"};
const Pyx::PString KVRObject::ComponentType{u"KVRComponentObject"};
const Pyx::PString KVRObject::CrateType{u"KVRCrate"};
const Pyx::PString KVRObject::RoomType{u"KVRRoom"};
const Pyx::PString KVRObject::LogicalCutterType{u"KVRLogicalCutter"};
const Pyx::PString KVRObject::LogicalWallType{u"KVRLogicalWall"};
const Pyx::PString KVRObject::LevelType{u"KVRLevel"};
const Pyx::UId KVRObject::uid{std::u16string_view(u"6f1c2a40-3b7e-4d52-9a61-0c5e8f7d2b13")};

namespace {

// Never destroyed: an object held by a static made before the registry (a home kept to the
// process's exit) is let go after the registry's own static would have gone, and must
// still find it.
std::map<std::u16string, KVRObject*>& Registry() {
    static auto* registry = new std::map<std::u16string, KVRObject*>;
    return *registry;
}

std::vector<std::u16string>& LoadingList() {
    static auto* list = new std::vector<std::u16string>;
    return *list;
}

// The number of the next fresh id, "obj-<n>".
std::atomic<uint64_t> g_nextId{1};
constexpr std::u16string_view kIdPrefix = u"obj-";
// Numbers from a file beyond this are not followed (no process makes that many objects),
// so a hostile id cannot wrap the count.
constexpr uint64_t kLargestNotedId = uint64_t{1} << 48;

// Never destroyed: a watcher held by another static may leave it at the process's exit.
std::vector<KVRObjectWatcher*>& Watchers() {
    static auto* watchers = new std::vector<KVRObjectWatcher*>;
    return *watchers;
}

std::string V(const Pyx::Vector3& v) { return Pyx::StrFormatA("(%g,%g,%g)", v.x, v.y, v.z); }

// Null while there is no current world, so callers test the result before using it.
KVRSelection* Selection() {
    KVRWorldManager* world = CurrentWorld();
    return world ? world->GetSelection() : nullptr;
}

}  // namespace

// Registers the object under the given id, or under a fresh one when the id is null or empty.
KVRObject::KVRObject(const Pyx::PString& localUniqueId) {
    if (localUniqueId.IsNull() || localUniqueId.Length() == 0) {
        // A fresh id that an object of the process holds already (one read from a file at
        // or past the numbers the counter notes) is passed over.
        std::u16string fresh = NewLocalUniqueID();
        while (Registry().count(fresh) != 0) fresh = NewLocalUniqueID();
        id_ = Pyx::PString(std::u16string_view(fresh));
    } else {
        id_ = localUniqueId;
    }
    types_.push_back(Type);
    // A later object made with an id already in use takes over the entry. The destructor compares
    // the entry with itself for this reason, so the older object's end does not remove the newer
    // one.
    Registry()[std::u16string(id_.View())] = this;
    particle_.SetParent(nullptr);
    particle_.SetObserver(this);
}

// The observer goes first, so that the particle cannot call back into an object being destroyed.
// Watchers are told next, while the children are still linked and the id can still be looked up.
KVRObject::~KVRObject() {
    particle_.SetObserver(nullptr);
    Notify(KVRObjectWatcher::ObjectGone, nullptr);
    for (KVRObject* child : children_) {
        // The links are cleared before the release because the release may delete the child, and a
        // child that others still hold must not point at a dead parent. No ChildDetached is sent
        // on this path.
        child->parent_ = nullptr;
        child->particle_.SetParent(nullptr);
        child->ReleaseReference();
    }
    auto it = Registry().find(std::u16string(id_.View()));
    if (it != Registry().end() && it->second == this) Registry().erase(it);
}

// Undoes the object's placement: first the offset, then the turn, whose conjugate is its inverse
// for a unit quaternion. With the object at (1,0,0) and not turned, the point (3,0,0) becomes
// (2,0,0).
Pyx::Vector3 KVRObject::GlobalToLocal(const Pyx::Vector3& point) const {
    return particle_.GetGlobalOrientation().Conjugate().Rotate(point - particle_.GetGlobalPosition());
}

bool KVRObject::IsType(const Pyx::PString& type) const {
    return std::find(types_.begin(), types_.end(), type) != types_.end();
}

// The pointer is borrowed: no reference is added, so a caller that keeps it must take its own.
KVRObject* KVRObject::GetObjectByLocalUniqueID(const Pyx::PString& id) {
    if (id.IsNull()) return nullptr;
    auto it = Registry().find(std::u16string(id.View()));
    return it == Registry().end() ? nullptr : it->second;
}

namespace {

// The numbers of ids read at or past kLargestNotedId: the counter, once it gets there, passes
// them over (few homes hold any, so a set under a lock; never destroyed, as ids may be noted
// by a home's reading while the process ends).
Pyx::CheckedMutex g_pastLimitLock;
std::unordered_set<uint64_t>* const g_pastLimit VELMORA_PT_GUARDED_BY(g_pastLimitLock) = new std::unordered_set<uint64_t>;

// Relaxed order is enough, since callers need only distinct numbers and the atomic addition gives
// each of them its own. The lock is taken only once the counter has reached the limit.
uint64_t NextIdNumber() {
    for (;;) {
        const uint64_t number = g_nextId.fetch_add(1, std::memory_order_relaxed);
        if (number < kLargestNotedId) return number;
        Pyx::MutexLock lock(g_pastLimitLock);
        if (g_pastLimit->count(number) == 0) return number;
    }
}

}  // namespace

std::u16string KVRObject::NewLocalUniqueID() {
    const std::string number = std::to_string(NextIdNumber());
    std::u16string id(kIdPrefix);
    id.append(number.begin(), number.end());
    return id;
}

// Moves the counter past an id read from elsewhere, so that fresh ids do not repeat it. After
// "obj-41" the next fresh number is at least 42. Ids of another form are ignored, as no fresh id
// could equal them.
void KVRObject::NoteLocalUniqueID(std::u16string_view id) {
    if (id.size() <= kIdPrefix.size() || id.substr(0, kIdPrefix.size()) != kIdPrefix) return;
    id.remove_prefix(kIdPrefix.size());
    // Fifteen digits at most stay far below the range of uint64_t, so the sum below cannot
    // overflow. A leading zero, as in "obj-007", is never written by NewLocalUniqueID.
    if (id.size() > 15 || id[0] == u'0') return;  // not a number a fresh id is written as
    uint64_t number = 0;
    for (char16_t c : id) {
        if (c < u'0' || c > u'9') return;
        number = number * 10 + static_cast<uint64_t>(c - u'0');
    }
    // Such a number is remembered singly instead of moving the counter, and NextIdNumber skips it
    // if the counter ever arrives there.
    if (number >= kLargestNotedId) {
        Pyx::MutexLock lock(g_pastLimitLock);
        g_pastLimit->insert(number);
        return;
    }
    // A failed exchange reloads `next`, so the loop ends either when this thread has stored number
    // + 1 or when another has already moved the counter beyond the number.
    uint64_t next = g_nextId.load(std::memory_order_relaxed);
    while (number >= next && !g_nextId.compare_exchange_weak(next, number + 1, std::memory_order_relaxed)) {
    }
}

uint32_t KVRObject::GetLiveCount() { return static_cast<uint32_t>(Registry().size()); }

// Null and repeated watchers are ignored, so a watcher hears each event once and a single
// RemoveWatcher is enough.
void KVRObject::AddWatcher(KVRObjectWatcher* watcher) {
    if (watcher && std::find(Watchers().begin(), Watchers().end(), watcher) == Watchers().end())
        Watchers().push_back(watcher);
}

void KVRObject::RemoveWatcher(KVRObjectWatcher* watcher) {
    Watchers().erase(std::remove(Watchers().begin(), Watchers().end(), watcher), Watchers().end());
}

// Calls the watchers in the order they were added, walking the live list. A watcher must not add
// or remove watchers from within ObjectChanged, since that would invalidate the loop.
void KVRObject::Notify(KVRObjectWatcher::Event event, KVRObject* parent) {
    for (KVRObjectWatcher* watcher : Watchers()) watcher->ObjectChanged(event, *this, parent);
}

// May delete the object, so a caller must not touch it afterwards unless it holds another
// reference.
void KVRObject::ReleaseReference() {
    if (--references_ == 0) delete this;
}

// The search starts at the parent. An object with no level above it, such as a top-level level,
// gets itself back and never null.
KVRObject* KVRObject::GetLevel() {
    for (KVRObject* o = parent_; o; o = o->parent_)
        if (o->IsType(LevelType)) return o;
    return this;
}

// Refuses null, the object itself and a child that already has a parent, so moving a child means
// detaching it first. On success this object holds a reference until the child is detached or this
// object ends.
bool KVRObject::AttachObject(KVRObject* child, const Pyx::PString& attachmentName) {
    if (!child || child == this || child->parent_) return false;
    Changed();
    child->AddReference();
    child->parent_ = this;
    child->attachmentName_ = attachmentName.IsNull() ? Pyx::PString(u"") : attachmentName;
    child->particle_.SetParent(&particle_);
    children_.push_back(child);
    // A child hung under a slot's name fills that slot; what held it stays hung until its
    // own detach.
    if (child->attachmentName_.Length() != 0) components_[std::u16string(child->attachmentName_.View())] = child;
    Note("AttachObject " + Pyx::Utf16ToUtf8(child->id_.View()));
    child->Notify(KVRObjectWatcher::ChildAttached, this);
    return true;
}

// Returns false and changes nothing unless the child hangs directly from this object.
bool KVRObject::DetachObject(KVRObject* child) {
    if (!child || child->parent_ != this) return false;
    // From the back: a home is emptied from its last object on, and what was placed last
    // is what is most often taken away again.
    const auto found = std::find(children_.rbegin(), children_.rend(), child);
    if (found == children_.rend()) return false;
    Changed();
    // A reverse iterator's base lies one element further on, so it is advanced once first. With
    // children A, B, C and C found, this erases C and not the end.
    children_.erase(std::next(found).base());
    child->parent_ = nullptr;
    child->particle_.SetParent(nullptr);
    // The slot is emptied only if it still holds this child; a later child hung under the same
    // name may have taken it over.
    if (child->attachmentName_.Length() != 0)
        if (auto found = components_.find(std::u16string(child->attachmentName_.View()));
            found != components_.end() && found->second.Get() == child)
            components_.erase(found);
    Note("DetachObject " + Pyx::Utf16ToUtf8(child->id_.View()));
    child->Notify(KVRObjectWatcher::ChildDetached, this);
    // Comes last because it may delete the child, which the note and the watchers above still use.
    child->ReleaseReference();
    return true;
}

// Listed children come first and the rest follow in their present order: A, B, C, D with the order
// C, A becomes C, A, B, D. Nulls, repeats and objects that are not children here are dropped. The
// set of children stays the same, so no reference counts change.
void KVRObject::ReorderChildren(const std::vector<KVRObject*>& order) {
    // One pass over each list (an undo hands the whole order of a large home).
    std::unordered_set<const KVRObject*> first;
    std::vector<KVRObject*> sorted;
    sorted.reserve(children_.size());
    for (KVRObject* child : order)
        if (child && child->parent_ == this && first.insert(child).second) sorted.push_back(child);
    for (KVRObject* child : children_)
        if (!first.count(child)) sorted.push_back(child);
    children_ = std::move(sorted);
    Notify(KVRObjectWatcher::ChildrenReordered, nullptr);
}

// Returns null with nothing attached when there is no core or the creation reports anything but 0.
// The result is borrowed from this object, which holds it as a child.
KVRObject* KVRObject::RebuildObject(const Pyx::PString& savedData, int32_t componentId, int32_t, int32_t) {
    Note("RebuildObject " + std::to_string(componentId));
    KVRCore* core = GetCore();
    KVRComponentObject* component = nullptr;
    if (!core || core->CreateComponentObject(componentId, true, false, component) != 0) return nullptr;
    component->SetRebuiltFrom(savedData);
    AttachObject(component, Pyx::PString(u""));
    component->ReleaseReference();  // the parent holds it now
    return component;
}

void KVRObject::SetObjectDisplayName(const Pyx::PString& name) {
    Changed();
    displayName_ = name;
    Note("SetObjectDisplayName " + Pyx::Utf16ToUtf8(name.View()));
}

bool KVRObject::IsSelected() const {
    KVRSelection* selection = Selection();
    return selection && selection->IsSelected(this);
}

// Moves nothing yet: the offset waits for the first Drag, and the point and angles are only noted.
void KVRObject::BeginDrag(const Pyx::Vector3& at, const Pyx::Vector3& angles, bool snap, const Pyx::Vector3& offset) {
    dragging_ = true;
    dragOffset_ = offset;
    Note("BeginDrag " + V(at) + " " + V(angles) + (snap ? " true " : " false ") + V(offset));
}

// From x = 10 with offset 2, a first delta of 1 gives 13 and a second gives 14, because the offset
// is cleared after its first use. Outside a drag the call is noted but has no effect.
void KVRObject::Drag(const Pyx::Vector3& delta) {
    Note("Drag " + V(delta));
    if (!dragging_) return;
    // The drag is held at the point `offset` from the object's origin (BeginDrag): the
    // first move carries the object to where that point is dragged.
    const Pyx::Vector3 p = particle_.GetPosition();
    particle_.SetPosition({p.x + delta.x + dragOffset_.x, p.y + delta.y + dragOffset_.y, p.z + delta.z + dragOffset_.z});
    dragOffset_ = Pyx::Vector3{};
}

void KVRObject::EndDrag() {
    dragging_ = false;
    Note("EndDrag");
}

void KVRObject::SetForceValidDrag(bool force) {
    forceValid_ = force;
    Note(force ? "SetForceValidDrag true" : "SetForceValidDrag false");
}

void KVRObject::Flip(bool flip) {
    Changed();
    flipped_ = flip;
    Note(flip ? "Flip true" : "Flip false");
}

// Like the force-valid, alignment-plane and placement setters, this does not call Changed, so
// neither the revision nor the watchers are affected.
void KVRObject::SetInsertObject(bool insert) {
    insertObject_ = insert;
    Note(insert ? "SetInsertObject true" : "SetInsertObject false");
}

void KVRObject::SetCurrentAlignmentPlane(int32_t plane) {
    alignmentPlane_ = plane;
    Note("SetCurrentAlignmentPlane " + std::to_string(plane));
}

void KVRObject::SetPlacementEnabled(bool enabled) {
    placement_ = enabled;
    Note(enabled ? "SetPlacementEnabled true" : "SetPlacementEnabled false");
}

const Pyx::PString KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE{u"ComponentSlotService"};
const Pyx::PString KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE{u"MaterialSlotService"};

KVRObject* KVRObject::GetComponent(const Pyx::PString& slot) const {
    if (slot.IsNull()) return nullptr;
    auto found = components_.find(std::u16string(slot.View()));
    return found != components_.end() ? found->second.Get() : nullptr;
}

// An object in the slot takes precedence and is given by its id; otherwise the stored text is
// returned, or a null string when there is neither.
Pyx::PString KVRObject::GetServiceValueText(const Pyx::PString& serviceId) const {
    if (KVRObject* component = GetComponent(serviceId)) return component->GetLocalUniqueID();
    if (serviceId.IsNull()) return Pyx::PString();
    auto found = values_.find(std::u16string(serviceId.View()));
    return found != values_.end() ? found->second : Pyx::PString();
}

// Stores plain text for services other than component slots. For a component slot, an empty value
// clears it, the id of a live object places that object, and a number such as "15531" makes a new
// object for that component. False means the value was refused and nothing was changed.
bool KVRObject::SetServiceValue(const Pyx::PString& objectId, const Pyx::PString& serviceType,
                                const Pyx::PString& serviceId, const Pyx::PString& value) {
    if (objectId != id_ || serviceId.IsNull() || value.IsNull()) return false;
    const std::u16string slot(serviceId.View());
    if (serviceType != KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE) {
        // Each material slot is listed once, in order of first use, which is the order
        // GetMaterials reports.
        if (serviceType == KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE &&
            std::find(materialSlots_.begin(), materialSlots_.end(), slot) == materialSlots_.end())
            materialSlots_.push_back(slot);
        Changed();
        values_[slot] = value;
        Note("SetServiceValue " + Pyx::Utf16ToUtf8(serviceId.View()) + "=" + Pyx::Utf16ToUtf8(value.View()));
        return true;
    }
    if (value.Length() == 0) {
        PlaceInSlot(slot, nullptr);
        return true;
    }
    // Ids are tried before numbers, so text that is some object's id is never read as a component
    // number.
    if (KVRObject* existing = GetObjectByLocalUniqueID(value)) {
        if (existing == this) return false;
        PlaceInSlot(slot, existing);
        return true;
    }
    const char16_t* text = value.Text();
    const char16_t* end = nullptr;
    const int32_t number = Pyx::WcsToL(text, &end, 10);
    // Only text without a leading number is refused here; "12x" still reads as 12.
    if (end == text) return false;
    // A component whose asset types the slot does not take stays out.
    KVRCore* core = GetCore();
    if (IsType(ComponentType) && core &&
        !ComponentFitsSlot(core->GetLocalQueryGroup(), GetComponentID(), serviceId, number)) {
        Note("SetServiceValue " + Pyx::Utf16ToUtf8(serviceId.View()) + " refused " + std::to_string(number));
        return false;
    }
    Pyx::AutoReference<KVRObject> component;
    component.Attach(new KVRObject(number));
    // The slot's parent takes its own reference here, so the object outlives the local one dropped
    // on return.
    PlaceInSlot(slot, component.Get());
    return true;
}

// The slot's object hangs from this object under the slot's name (unless it hangs
// elsewhere already), so whatever replaces it there (AttachObject under that name) fills
// the slot; the object it held lets go of this one.
void KVRObject::PlaceInSlot(const std::u16string& slot, KVRObject* object) {
    // Holds the object through the callbacks and the unhooking below, which might otherwise
    // release its last reference.
    Pyx::AutoReference<KVRObject> keep(object);
    Changed();
    auto found = components_.find(slot);
    // Placing the object that is already there skips this, so it is not detached and hung again.
    if (found != components_.end() && found->second.Get() != object) {
        KVRObject* old = found->second.Get();
        components_.erase(found);
        UnhookChild(old, slot);
    }
    if (!object) return;
    components_[slot] = keep;
    // An object that hangs elsewhere keeps its parent and name; this slot then only refers to it.
    if (!object->parent_) {
        object->AddReference();
        object->parent_ = this;
        object->attachmentName_ = Pyx::PString(std::u16string_view(slot));
        object->particle_.SetParent(&particle_);
        children_.push_back(object);
        object->Notify(KVRObjectWatcher::ChildAttached, this);
    }
}

// Leaves the object alone if it hangs from another parent or under another name, as a slot may
// refer to an object it did not hang. PlaceInSlot has already called Changed.
void KVRObject::UnhookChild(KVRObject* child, const std::u16string& slot) {
    if (!child || child->parent_ != this || child->attachmentName_.View() != slot) return;
    children_.erase(std::next(std::find(children_.rbegin(), children_.rend(), child)).base());
    child->parent_ = nullptr;
    child->particle_.SetParent(nullptr);
    child->Notify(KVRObjectWatcher::ChildDetached, this);
    child->ReleaseReference();
}

// Detaching comes last because it may release the final reference and delete this object. An
// object without a parent is deselected but not released.
void KVRObject::DeleteObject() {
    Note("DeleteObject");
    if (KVRCrate* crate = KVRDynamicCast<KVRCrate>(this)) crate->CancelDownload();
    if (KVRSelection* selection = Selection()) selection->RemoveSelection(this);
    if (parent_) parent_->DetachObject(this);
}

// Callers here run this before they write the new value, so a watcher that hears StateChanged can
// still save the values about to be replaced.
void KVRObject::Changed() {
    ++revision_;
    KVRWorldManager::NoteChange();
    Notify(KVRObjectWatcher::StateChanged, nullptr);
}

// Numbers must match exactly, with no tolerance. Components match by slot name and by being the
// same object, not by equal content, and a differing number of slots makes the states unequal.
bool KVRObject::State::operator==(const State& o) const {
    const auto same = [](const Pyx::Vector3& a, const Pyx::Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    return same(position, o.position) && orientation.x == o.orientation.x && orientation.y == o.orientation.y &&
           orientation.z == o.orientation.z && orientation.w == o.orientation.w && flipped == o.flipped &&
           displayName == o.displayName && level == o.level && snappedGroup == o.snappedGroup && values == o.values &&
           materialSlots == o.materialSlots &&
           std::equal(components.begin(), components.end(), o.components.begin(), o.components.end(),
                      [](const auto& a, const auto& b) { return a.first == b.first && a.second.Get() == b.second.Get(); });
}

KVRObject::State KVRObject::SaveState() const {
    // The values fill State by position, so their order must follow the order of its members.
    return State{particle_.GetPosition(), particle_.GetOrientation(), flipped_,      displayName_, level_,
                 snappedGroup_,           values_,                    materialSlots_, components_};
}

// Brings back the saved values and slots. Objects put back into slots join the end of the child
// list, so the earlier child order needs ReorderChildren as well.
void KVRObject::RestoreState(const State& state) {
    Changed();
    particle_.SetPosition(state.position);
    particle_.SetOrientation(state.orientation);
    flipped_ = state.flipped;
    displayName_ = state.displayName;
    level_ = state.level;
    snappedGroup_ = state.snappedGroup;
    values_ = state.values;
    materialSlots_ = state.materialSlots;
    // The names are gathered first because PlaceInSlot erases from components_, which would break
    // a loop over it. With slots A and B now and A and C saved, B is emptied, then A and C are
    // placed.
    std::vector<std::u16string> slots;
    for (const auto& [slot, object] : components_)
        if (!state.components.count(slot)) slots.push_back(slot);
    for (const std::u16string& slot : slots) PlaceInSlot(slot, nullptr);
    for (const auto& [slot, object] : state.components) PlaceInSlot(slot, object.Get());
}

// Gives the material numbers in slot order, leaving out slots whose text is not wholly a number.
// Both "123" and "TEMP:5:123" give 123, while "12x" and a bare "TEMP:" give nothing.
std::vector<int32_t> KVRObject::GetMaterials() const {
    std::vector<int32_t> materials;
    for (const std::u16string& slot : materialSlots_) {
        auto found = values_.find(slot);
        if (found == values_.end() || found->second.IsNull()) continue;
        std::u16string_view text = found->second.View();
        static constexpr std::u16string_view temp = u"TEMP:";
        if (text.substr(0, temp.size()) == temp) {
            const std::size_t last = text.rfind(u':');
            text = text.substr(last + 1);
        }
        // Copied because the parser needs terminated text, which a view does not promise.
        const std::u16string digits(text);
        const char16_t* end = nullptr;
        const int32_t id = Pyx::WcsToL(digits.c_str(), &end, 10);
        if (end != digits.c_str() && *end == 0) materials.push_back(id);
    }
    return materials;
}

// Ids are appended without a check for repeats, so the size counts additions since the list was
// last cleared.
void KVRObject::AddToLoadingList(const Pyx::PString& id) { LoadingList().emplace_back(id.View()); }
void KVRObject::RemoveAllFromLoadingList() { LoadingList().clear(); }
uint32_t KVRObject::GetLoadingListSize() { return static_cast<uint32_t>(LoadingList().size()); }

// ---------------------------------------------------------------- component objects

KVRComponentObject::KVRComponentObject(const Pyx::AutoReference<KVRComponentInfo>& info,
                                       const Pyx::PString& localUniqueId)
    : KVRObject(localUniqueId), info_(info) {
    // Adds to the base type rather than replacing it, so IsType holds for both.
    AddType(ComponentType);
    if (info_) SetClassification(info_->GetComponentClassificationID());
}

// Null box fields count as 0, and without component info the result is the object's own position.
Pyx::Vector3 KVRComponentObject::GetGlobalBoundingBoxCentre() {
    Pyx::Vector3 centre;
    if (info_) {
        auto value = [](const auto& field) { return field.IsNull() ? 0.0f : static_cast<float>(field.GetValue()); };
        centre = {value(info_->GetBoxCentreX()), value(info_->GetBoxCentreY()), value(info_->GetBoxCentreZ())};
    }
    // The mirroring is along the object's own x axis, so it must come before the turn. Unturned at
    // (10,0,0), a centre of (2,1,0) lands at (8,1,0) when flipped and at (12,1,0) when not.
    if (IsFlipped()) centre.x = -centre.x;
    const Pyx::Particle* particle = GetParticle();
    const Pyx::Vector3 at = particle->GetGlobalPosition();
    const Pyx::Vector3 turned = particle->GetGlobalOrientation().Rotate(centre);
    return {at.x + turned.x, at.y + turned.y, at.z + turned.z};
}

KVRRoomObject::KVRRoomObject(int32_t roomNumber, const Pyx::ConfigData* roomData, const Pyx::PString& localUniqueId)
    : KVRObject(localUniqueId), roomNumber_(roomNumber), data_(roomData ? std::make_unique<Pyx::ConfigData>(*roomData) : nullptr) {
    // The room works on its own copy of the room data, so the caller's may go away. The room
    // number also serves as the component id.
    AddType(RoomType);
    SetComponentID(roomNumber);
    SetClassification(0);
}

// Defined here, where ConfigData is a complete type, as deleting the owned copy requires.
KVRRoomObject::~KVRRoomObject() = default;

KVRComponentObject::~KVRComponentObject() = default;

// 0 stands for a component without info.
int32_t KVRComponentObject::GetComponentID() const { return info_ ? info_->GetComponentID() : 0; }

bool KVRComponentObject::CanFlip() const { return info_ && info_->GetCanFlip(); }

void KVRComponentObject::SetLogicalWall(KVRObject* wall) {
    wall_.Set(wall);
    Note("SetLogicalWall");
}

void KVRComponentObject::SetReplacedObject(KVRObject* object, bool keepSettings) {
    replaced_.Set(object);
    Note(keepSettings ? "SetReplacedObject true" : "SetReplacedObject false");
}

void KVRComponentObject::SetSubComponentObject(KVRObject* object) {
    subComponent_.Set(object);
    Note("SetSubComponentObject");
}

// ---------------------------------------------------------------- crates

KVRCrate::KVRCrate(int32_t crateComponentId, const Pyx::PString& localUniqueId)
    : KVRObject(localUniqueId), crateComponentId_(crateComponentId) {
    // The crate's own component id is separate from the one it waits for, which InitCrate sets.
    SetComponentID(crateComponentId);
    AddType(CrateType);
    AddToLoadingList(GetLocalUniqueID());
}

// Queues or withdraws the wish for a component. Both messages carry the same crate id, asset class
// and empty slot, so a withdrawal names just what was asked for.
void KVRCrate::Request(bool add, int32_t componentId) {
    // Static, so that the pointer handed over with a deferred event stays valid after this call
    // returns.
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    const Pyx::PString empty(u"");
    if (add) {
        KVRMsgAddAssetToDownloadQueue message(GetLocalUniqueID(), componentId, AssetClassComponent, empty, empty);
        Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    } else {
        KVRMsgRemoveAssetFromDownloadQueue message(GetLocalUniqueID(), componentId, AssetClassComponent, empty);
        Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
    }
}

void KVRCrate::InitCrate(int32_t componentId, bool canSitOnHorizontalSurface, bool canSitOnVerticalSurface,
                         int32_t horizontalSurfaceRule, bool isObjectPlugin, const Pyx::Vector3& boxExtents,
                         bool alignToSurfaceNormal, float defaultWallHeight) {
    Changed();
    waitingFor_ = componentId;
    canSitH_ = canSitOnHorizontalSurface;
    canSitV_ = canSitOnVerticalSurface;
    rule_ = horizontalSurfaceRule;
    plugin_ = isObjectPlugin;
    extents_ = boxExtents;
    align_ = alignToSurfaceNormal;
    wallHeight_ = defaultWallHeight;
    // Sent once the fields are set, so the crate is fully described before its asset is asked for.
    Request(true, componentId);
}

// Switches the wait to another component: from 12 to 30, it withdraws 12 and then asks for 30.
// Pointing at the same component again sends nothing, so a request is not doubled.
void KVRCrate::PointAtComponent(int32_t componentId) {
    if (componentId == waitingFor_) return;
    if (waitingFor_ != 0) Request(false, waitingFor_);
    Changed();
    waitingFor_ = componentId;
    Request(true, componentId);
}

// Does nothing when no component is awaited, so it can be repeated, and DeleteObject can call it
// on any crate. The withdrawal is sent before the field is cleared because it needs the number.
void KVRCrate::CancelDownload() {
    if (waitingFor_ == 0) return;
    Request(false, waitingFor_);
    Changed();
    waitingFor_ = 0;
}
