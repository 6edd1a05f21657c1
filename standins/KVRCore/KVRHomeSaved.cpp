// What a save writes of a home: its own objects as they are, the reached ones from their
// live objects, a record of each placed object, and the group numbers of the placed objects
// (KVRHome.h, "Objects").
#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeReached.h"
#include "standins/KVRCore/KVRObject.h"

// The component an object in a slot or in the home stands for: a crate is saved as the
// component it waits for, so the home holds what the user placed and a load fetches it
// where it is missing.
int32_t KVRSavedComponentOf(KVRObject& object) {
    const KVRCrate* crate = KVRDynamicCast<KVRCrate>(&object);
    return crate && crate->GetWaitingComponentID() != 0 ? crate->GetWaitingComponentID() : object.GetComponentID();
}

// The record a save writes of a placed object: where it stands in the home, and the rest
// of what the user sees of it from its state (KVRObject::SaveState).
KVRHomeObject KVRPlacedRecord(KVRObject& placed, int32_t group) {
    const KVRObject::State state = placed.SaveState();
    KVRHomeObject object;
    object.id = std::u16string(placed.GetLocalUniqueID().View());
    object.assetId = KVRSavedComponentOf(placed);
    object.room = placed.IsType(KVRObject::RoomType);
    const Pyx::Vector3 at = placed.GetParticle()->GetGlobalPosition();
    object.position[0] = at.x;
    object.position[1] = at.y;
    object.position[2] = at.z;
    const Pyx::Quaternion turn = placed.GetParticle()->GetGlobalOrientation();
    object.turn[0] = turn.x;
    object.turn[1] = turn.y;
    object.turn[2] = turn.z;
    object.turn[3] = turn.w;
    object.flipped = state.flipped;
    object.name = std::u16string(state.displayName.IsNull() ? u"" : state.displayName.View());
    object.level = state.level;
    object.group = group;
    object.materials = placed.GetMaterials();
    for (const std::u16string& slot : state.materialSlots)
        if (auto value = state.values.find(slot); value != state.values.end() && !value->second.IsNull())
            object.slots.push_back({std::u16string(KVRSlotService::MATERIAL_SLOT_SERVICE_TYPE.View()), slot,
                                    std::u16string(value->second.View())});
    for (const auto& [slot, held] : state.components)
        if (KVRObject* component = held.Get()) {
            const std::string number = std::to_string(KVRSavedComponentOf(*component));
            object.slots.push_back({std::u16string(KVRSlotService::COMPONENT_SLOT_SERVICE_TYPE.View()), slot,
                                    std::u16string(number.begin(), number.end())});
        }
    return object;
}

std::vector<KVRHomeObject> KVRHome::GetSavedObjects() const {
    std::vector<KVRHomeObject> saved;
    saved.reserve(GetSavedObjectCount());
    ForEachSavedObject([&saved](const KVRHomeObject& object) { saved.push_back(object); });
    return saved;
}

void KVRHome::ForEachSavedObject(const std::function<void(const KVRHomeObject&)>& visit) const {
    const std::map<const KVRObject*, int32_t> groupOf = NumberPlacedGroups();
    const auto groupFor = [&groupOf](const KVRObject* object) {
        const auto group = groupOf.find(object);
        return group != groupOf.end() ? group->second : 0;
    };
    // A record the user reached is written from its object where it stands in the file, or
    // not at all once the object left the home. The records between two reached ones are
    // written as they are, with no look-up each.
    std::vector<std::size_t> reachedAt;
    reachedAt.reserve(reached_.size());
    for (const auto& [index, reached] : reached_)
        if (index < objects_.size()) reachedAt.push_back(index);
    std::sort(reachedAt.begin(), reachedAt.end());
    std::size_t i = 0;
    for (const std::size_t next : reachedAt) {
        for (; i < next; ++i) visit(objects_[i]);
        if (KVRObject* live = LiveObject(next)) visit(SavedRecord(next, *live, groupFor(live)));
        i = next + 1;
    }
    for (; i < objects_.size(); ++i) visit(objects_[i]);
    if (!root_) return;
    for (KVRObject* placed : root_->GetChildren()) {
        const std::ptrdiff_t record = reached_.empty() ? -1 : RecordOf(placed);
        if (record >= 0 && static_cast<std::size_t>(record) < objects_.size()) continue;  // written above
        visit(KVRPlacedRecord(*placed, groupFor(placed)));
    }
}

// New groups take numbers after those the home's own objects carry; where that would pass the
// largest number a file holds (a home read with a group numbered 2^31-1), the lowest numbers
// the home's own objects leave free instead.
std::vector<int32_t> KVRHome::NewGroupNumbers(std::size_t count) const {
    std::vector<int32_t> numbers;
    if (count == 0) return numbers;
    numbers.reserve(count);
    int32_t top = 0;
    for (const KVRHomeObject& object : objects_) top = std::max(top, object.group);
    std::vector<int32_t> used;  // the own objects' numbers, when the new ones go between them
    const bool after = static_cast<std::size_t>(INT32_MAX - top) >= count;
    if (!after) {
        for (const KVRHomeObject& object : objects_)
            if (object.group > 0) used.push_back(object.group);
        std::sort(used.begin(), used.end());
        top = 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        ++top;
        while (!after && std::binary_search(used.begin(), used.end(), top)) ++top;
        numbers.push_back(top);
    }
    return numbers;
}

// The placed objects' groups are numbered as new groups, in the order the placed objects
// first show them: the group snapped to the root, then each object's.
std::map<const KVRObject*, int32_t> KVRHome::NumberPlacedGroups() const {
    std::map<const KVRObject*, int32_t> groupOf;
    if (!root_) return groupOf;
    // The groups to number, in order: without any (a loaded home of records), the home's
    // own objects are not walked.
    std::vector<KVRObjectGroup*> groups;
    std::set<const KVRObjectGroup*> seen;
    const auto note = [&](KVRObjectGroup* group) {
        if (group && seen.insert(group).second) groups.push_back(group);
    };
    note(root_->GetSnappedObjectGroup());
    for (KVRObject* placed : root_->GetChildren()) note(placed->GetSnappedObjectGroup());
    const std::vector<int32_t> numbers = NewGroupNumbers(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (KVRObject* member : groups[i]->GetObjects()) groupOf.emplace(member, numbers[i]);
    return groupOf;
}

uint32_t KVRHome::GetSavedObjectCount() const {
    // A reached record is counted as its object, among the placed ones, while it is in the home.
    std::size_t records = objects_.size();
    for (const auto& [index, reached] : reached_)
        if (index < objects_.size()) --records;
    return static_cast<uint32_t>(records + (root_ ? root_->GetChildren().size() : 0u));
}

uint32_t KVRHome::GetRoomCount() const {
    uint32_t rooms = 0;
    for (const auto& logical : logicalRooms_) rooms += static_cast<uint32_t>(logical->GetRooms().size());
    for (std::size_t i = 0; i < objects_.size(); ++i) rooms += objects_[i].room && !IsReached(i) ? 1u : 0u;
    if (root_)
        for (KVRObject* placed : root_->GetChildren())
            if (placed->IsType(KVRObject::RoomType)) ++rooms;
    return rooms;
}
