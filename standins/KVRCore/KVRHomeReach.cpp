// The records of a home's file made live objects when the user first reaches them
// (KVRHome.h, "Reaching an object of the file").
#include <algorithm>
#include <cstring>
#include <iterator>

#include "standins/KVRCore/KVRCatalogueSearch.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeReached.h"
#include "standins/KVRCore/KVRLocalQueryGroup.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace {

// The crate a reached object whose component's files are missing stands in with (the floor
// crate, as an inserted component of the default kind gets).
constexpr int32_t kFloorCrate = 15531;

// The object a record shows, with the record's id: its component when complete, else a
// crate that asks for the component's download, a room, or a plain object.
KVRObject* MakeObjectOf(const KVRHomeObject& record) {
    // An id a live object holds already (never one of a home's records) is not taken twice.
    Pyx::PString id(std::u16string_view(record.id));
    if (KVRObject::GetObjectByLocalUniqueID(id)) id = Pyx::PString();
    if (record.room) return new KVRRoomObject(record.assetId, nullptr, id);
    KVRCore* core = GetCore();
    if (record.assetId == 0 || !core) return new KVRObject(id);
    KVRLocalQueryGroup* group = core->GetLocalQueryGroup();
    Pyx::AutoReference<KVRComponentInfo> info;
    if (group && group->GetComponentInfo(record.assetId, info) && info &&
        (KVRCore::IsCheckedAsset(record.assetId, AssetClassComponent) ||
         KVRCore::IsAssetComplete(record.assetId, AssetClassComponent, group)))
        return BuildComponentObject(group, info, nullptr, id);
    auto* crate = new KVRCrate(kFloorCrate, id);
    crate->InitCrate(record.assetId, true, false, 0, false, Pyx::Vector3{1.0f, 1.0f, 1.0f}, false, 0.0f);
    return crate;
}

}  // namespace

void KVRHome::ForgetReached() {
    reached_.clear();
    reachedIndex_.clear();
    reachedOrder_.clear();
    fileGroups_.clear();
}

int32_t KVRHome::FileGroupOf(const KVRObject* object) const {
    const std::ptrdiff_t record = RecordOf(object);
    return record < 0 || static_cast<std::size_t>(record) >= objects_.size() ? 0
                                                                               : objects_[static_cast<std::size_t>(record)].group;
}

KVRObjectGroup* KVRHome::ReachGroup(const KVRObject* object) {
    const int32_t number = FileGroupOf(object);
    if (number == 0) return nullptr;
    auto group = std::make_shared<KVRObjectGroup>();
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].group == number)
            if (KVRObject* member = ReachObject(i)) group->Add(member);
    return (fileGroups_[number] = std::move(group)).get();
}

void KVRHome::ForgetReachedFrom(std::size_t index) {
    for (auto at = reached_.begin(); at != reached_.end();) {
        if (at->first < index) {
            ++at;
            continue;
        }
        at = reached_.erase(at);
    }
    std::erase_if(reachedIndex_, [index](const auto& entry) { return entry.second >= index; });
}

KVRObject* KVRHome::LiveObject(std::size_t index) const {
    const auto found = reached_.find(index);
    if (found == reached_.end()) return nullptr;
    const Reached::Taken* standing = found->second->Standing(root_);
    return standing ? standing->object.Get() : nullptr;
}

std::ptrdiff_t KVRHome::RecordOf(const KVRObject* object) const {
    const auto found = reachedIndex_.find(object);
    // An object of the record's, not one made later where an object of it was.
    if (found == reachedIndex_.end() || !reached_.at(found->second)->Of(object)) return -1;
    return static_cast<std::ptrdiff_t>(found->second);
}

KVRObject* KVRHome::ReachObject(std::size_t index) {
    if (index >= objects_.size() || !root_) return nullptr;
    if (reached_.count(index)) return LiveObject(index);
    const KVRHomeObject& record = objects_[index];
    KVRObject* object = MakeObjectOf(record);
    // What the user made of it, as the file holds it.
    Pyx::Particle* particle = object->GetParticle();
    particle->SetPosition(root_->GlobalToLocal(Pyx::Vector3{record.position[0], record.position[1], record.position[2]}));
    particle->SetOrientation(Pyx::Particle::LocalToLocal(
        nullptr, root_->GetParticle(), Pyx::Quaternion{record.turn[0], record.turn[1], record.turn[2], record.turn[3]}));
    if (record.flipped) object->Flip(true);
    if (!record.name.empty()) object->SetObjectDisplayName(Pyx::PString(std::u16string_view(record.name)));
    object->SetLevelNumber(record.level);
    for (const KVRHomeObject::Slot& slot : record.slots)
        object->SetServiceValue(object->GetLocalUniqueID(), Pyx::PString(std::u16string_view(slot.type)),
                                Pyx::PString(std::u16string_view(slot.slot)), Pyx::PString(std::u16string_view(slot.value)));
    root_->AttachObject(object, Pyx::PString(u""));
    object->ReleaseReference();  // the home's root holds it now
    auto reached = std::make_shared<Reached>();
    reached->current.Take(*object);
    reached_.emplace(index, std::move(reached));
    reachedIndex_[object] = index;
    reachedOrder_.push_back(index);
    KVRWorldManager::NoteChange();  // viewers of the home look again (the record's item goes)
    // Making it is no edit of the user's: undo takes the object as it is.
    if (KVRCore* core = GetCore(); core && core->GetWorldManager() && core->GetWorldManager()->GetHome() == this)
        if (KVRUndoManager* undo = core->GetUndoManager()) undo->TakeAsItIs(*object);
    return object;
}

KVRObject* KVRHome::ReachObject(std::u16string_view id) {
    if (!root_ || id.empty()) return nullptr;
    KVRObject* live = KVRObject::GetObjectByLocalUniqueID(Pyx::PString(id));
    if (live && live->GetParent() == root_) return live;
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].id == id) return ReachObject(i);
    return nullptr;
}

std::vector<std::u16string> KVRHome::FindObjects(std::u16string_view words) const {
    std::vector<std::u16string> found;
    if (words.empty()) return found;
    // An object is found by its id, its name, or (without a name) its component's name,
    // each component's name read once.
    KVRCore* core = GetCore();
    KVRLocalQueryGroup* group = core ? core->GetLocalQueryGroup() : nullptr;
    std::unordered_map<int32_t, Pyx::PString> components;
    const auto matches = [&](std::u16string_view id, std::u16string_view name, int32_t component) {
        if (id == words || name == words) return true;
        if (!name.empty() || component <= 0) return false;
        auto [at, fresh] = components.try_emplace(component);
        if (fresh) at->second = KVRComponentName(group, component);
        return at->second.Length() != 0 && at->second.View() == words;
    };
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        const KVRHomeObject& record = objects_[i];
        if (!reached_.count(i)) {
            if (matches(record.id, record.name, record.room ? 0 : record.assetId)) found.push_back(record.id);
        } else if (record.id == words) {
            // The file's id names the object made of the record, whatever id that one holds.
            if (KVRObject* live = LiveObject(i); live && live->GetLocalUniqueID().View() != words)
                found.emplace_back(live->GetLocalUniqueID().View());
        }
    }
    if (root_)
        for (KVRObject* placed : root_->GetChildren()) {
            const Pyx::PString& name = placed->GetObjectDisplayName();
            const int32_t component = placed->IsType(KVRObject::RoomType) ? 0 : placed->GetComponentID();
            if (matches(placed->GetLocalUniqueID().View(), name.IsNull() ? u"" : name.View(), component))
                found.emplace_back(placed->GetLocalUniqueID().View());
        }
    return found;
}

void KVRHome::NoteGivingWay(KVRObject& crate) {
    const std::ptrdiff_t record = RecordOf(&crate);
    if (record < 0) return;
    Reached& reached = *reached_.at(static_cast<std::size_t>(record));
    // An earlier object that undo put back: the record is its again.
    reached.PutBack(&crate);
    reached.givingWay |= reached.current.ChangesOf(crate);
}

void KVRHome::NoteReplaced(const KVRObject* was, KVRObject* now) {
    const auto found = reachedIndex_.find(was);
    if (found == reachedIndex_.end() || !now) return;
    const std::size_t index = found->second;
    Reached& reached = *reached_.at(index);
    reached.PutBack(was);
    // What the user changed of the crate stays changed; the rest is the component's as it
    // came. The crate is kept as the record had it, for an undo that puts it back.
    uint32_t changed = reached.current.changed | reached.givingWay;
    if (KVRObject* crate = reached.current.object.Get(); crate && crate != now) {
        changed |= reached.current.ChangesOf(*crate);
        reached.earlier.push_back(reached.current);
    }
    reached.givingWay = 0;
    reached.current.Take(*now, changed);
    reachedIndex_[now] = index;
}

void KVRHome::FollowRecords(const std::function<void(KVRObject&, bool placed)>& followed) {
    if (!root_) return;
    for (auto& [index, reached] : reached_) {
        if (index >= objects_.size()) {
            std::vector<KVRObject*> standing = {reached->current.object.Get()};
            for (const Reached::Taken& earlier : reached->earlier) standing.push_back(earlier.object.Get());
            for (KVRObject* object : standing) {
                if (!object || object->GetParent() != root_) continue;
                const KVRCrate* crate = KVRDynamicCast<KVRCrate>(object);
                reached->away.emplace_back(Pyx::AutoReference<KVRObject>(object), crate ? crate->GetWaitingComponentID() : 0);
                object->DeleteObject();
                followed(*object, false);
            }
        } else if (!reached->away.empty()) {
            for (auto& [object, waitingFor] : reached->away) {
                if (object->GetParent()) continue;
                root_->AttachObject(object.Get(), Pyx::PString(u""));
                if (auto* crate = KVRDynamicCast<KVRCrate>(object.Get())) crate->ResumeDownload(waitingFor);
                followed(*object, true);
            }
            reached->away.clear();
        }
    }
}

// ---------------------------------------------------------------- what a save writes

const KVRHome::Reached::Taken* KVRHome::Reached::Of(const KVRObject* object) const {
    if (!object) return nullptr;
    if (current.object.Get() == object) return &current;
    for (const Taken& taken : earlier)
        if (taken.object.Get() == object) return &taken;
    return nullptr;
}

const KVRHome::Reached::Taken* KVRHome::Reached::Standing(const KVRObject* root) const {
    const auto stands = [root](const Taken& taken) {
        const KVRObject* object = taken.object.Get();
        return root && object && object->GetParent() == root;
    };
    if (stands(current)) return &current;
    for (const Taken& taken : earlier)
        if (stands(taken)) return &taken;
    return nullptr;
}

void KVRHome::Reached::PutBack(const KVRObject* object) {
    for (Taken& taken : earlier)
        if (taken.object.Get() == object) {
            std::swap(taken, current);
            return;
        }
}

void KVRHome::Reached::Taken::Take(KVRObject& now, uint32_t changedBefore) {
    object.Set(&now);
    place = now.GetParticle()->GetGlobalPosition();
    turn = now.GetParticle()->GetGlobalOrientation();
    state = now.SaveState();
    component = KVRSavedComponentOf(now);
    changed = changedBefore;
}

uint32_t KVRHome::Reached::Taken::ChangesOf(KVRObject& now) const {
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const KVRObject::State is = now.SaveState();
    uint32_t changes = 0;
    if (!same(now.GetParticle()->GetGlobalPosition(), place)) changes |= Place;
    if (!same(now.GetParticle()->GetGlobalOrientation(), turn)) changes |= Turn;
    if (is.flipped != state.flipped) changes |= Flip;
    if (is.displayName != state.displayName) changes |= Name;
    if (is.level != state.level) changes |= Level;
    bool slots = is.values != state.values || is.materialSlots != state.materialSlots ||
                 is.components.size() != state.components.size();
    for (auto a = is.components.begin(), b = state.components.begin(); !slots && a != is.components.end(); ++a, ++b)
        slots = a->first != b->first || a->second.Get() != b->second.Get();
    if (slots) changes |= Slots;
    if (KVRSavedComponentOf(now) != component) changes |= Component;
    return changes;
}

KVRHomeObject KVRHome::SavedRecord(std::size_t index, KVRObject& object, int32_t group) const {
    // As the record took the object (an earlier one that undo put back, or the current).
    const Reached& reached = *reached_.at(index);
    const Reached::Taken* taken = reached.Of(&object);
    if (!taken) taken = &reached.current;
    KVRHomeObject saved = objects_[index];
    const uint32_t changes = taken->changed | taken->ChangesOf(object);
    if (changes == 0 && group == 0) return saved;
    const KVRHomeObject now = KVRPlacedRecord(object, group);
    if (changes & Reached::Place) std::copy(std::begin(now.position), std::end(now.position), saved.position);
    if (changes & Reached::Turn) std::copy(std::begin(now.turn), std::end(now.turn), saved.turn);
    if (changes & Reached::Flip) saved.flipped = now.flipped;
    if (changes & Reached::Name) saved.name = now.name;
    if (changes & Reached::Level) saved.level = now.level;
    if (changes & Reached::Slots) {
        saved.materials = now.materials;
        saved.slots = now.slots;
    }
    if (changes & Reached::Component) saved.assetId = now.assetId;
    if (group != 0) saved.group = group;
    return saved;
}
