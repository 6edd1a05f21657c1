#include "standins/KVRCore/KVRWorldManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <map>
#include <set>

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHomeReached.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/PyxCore/PyxEventSystem.h"

KVRMsgLevelChanged::KVRMsgLevelChanged(bool announce, KVRHome* home) : announce(announce), home(home) {}

int32_t KVRHomeLevels::NumberOf(uint32_t id) const {
    for (uint32_t i = 0; i < count && i < kMost; ++i)
        if (ids[i] == id) return static_cast<int32_t>(i);
    return -1;
}

void KVRHome::NumberLevelsAfresh() {
    levelIds_.fill(0);
    AddLevelIds();
    levelBeforeChange_ = GetCurrentLevelId();
}

void KVRHome::AddLevelIds() {
    for (uint32_t i = 0; i < levels_ && i < kMaxLevels; ++i)
        if (levelIds_[i] == 0) levelIds_[i] = nextLevelId_++;
    for (uint32_t i = levels_; i < kMaxLevels; ++i) levelIds_[i] = 0;
}

KVRHomeLevels KVRHome::GetLevels() const {
    KVRHomeLevels levels;
    levels.ids = levelIds_;
    levels.count = levels_;
    levels.basement = basement_;
    return levels;
}

void KVRHome::SetNumLevels(uint32_t count) {
    levels_ = std::min<uint32_t>(count == 0 ? 1 : count, kMaxLevels);
    if (currentLevel_ < 0 || static_cast<uint32_t>(currentLevel_) >= levels_)
        currentLevel_ = 0;
    if (basement_ >= 0 && static_cast<uint32_t>(basement_) >= levels_)
        basement_ = -1;
    AddLevelIds();
}

void KVRHome::RestoreLevels(const KVRHomeLevels& levels, uint32_t workOn) {
    const KVRHomeLevels was = GetLevels();
    const uint32_t current = GetCurrentLevelId();
    const int32_t number = currentLevel_;
    levels_ = std::clamp<uint32_t>(levels.count, 1, kMaxLevels);
    levelIds_ = levels.ids;
    AddLevelIds();  // ids of their own for levels a damaged record would leave without
    basement_ = levels.basement >= 0 && static_cast<uint32_t>(levels.basement) < levels_ ? levels.basement : -1;
    const KVRHomeLevels now = GetLevels();
    int32_t to = -1;
    if (now.NumberOf(workOn) >= 0 && was.NumberOf(workOn) < 0)
        to = now.NumberOf(workOn);  // the level worked on when it went comes back
    if (to < 0) to = now.NumberOf(current);
    if (to < 0) to = now.NumberOf(workOn);
    // Else the nearest level below the one worked on that stays, or the lowest.
    for (int32_t below = number - 1; to < 0 && below >= 0; --below) to = now.NumberOf(was.ids[static_cast<std::size_t>(below)]);
    currentLevel_ = std::max(to, 0);
    if (currentLevel_ != number) {
        static Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventObsolescence* const noKey = nullptr;
        KVRMsgLevelChanged message(false, this);
        Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
    }
}

bool KVRHome::SetCurrentLevel(int32_t level, bool notify, bool announce) {
    if (level < 0 || static_cast<uint32_t>(level) >= levels_)
        return false;
    currentLevel_ = level;
    if (notify) {
        static Pyx::SendInfo info(__FILE__, __LINE__);
        Pyx::EventObsolescence* const noKey = nullptr;
        KVRMsgLevelChanged message(announce, this);
        Pyx::EventSystem::GetSingleton()->SendEvent(message, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
    }
    return true;
}

namespace {

void Send(Pyx::EventMsgBase& payload) {
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(payload, Pyx::EventScheduleImmediate, &info, noKey, nullptr);
}

// After the user changed the levels: the levels above the current one are hidden (the
// lock manager announces it) and the change can be undone.
void LevelsChanged() {
    KVRCore* core = GetCore();
    if (!core) return;
    if (KVRVisibilityAndEditingLockManager* locks = core->GetVisibilityAndEditingLockManager())
        locks->SetVisibilityDualStateToggle(KVRVisibilityAndEditingLockManager::ToggleLevelsAbove, false, true);
    if (KVRUndoManager* undo = core->GetUndoManager()) undo->CheckPoint();
}

}  // namespace

void KVRHome::AppendLevel() {
    KVRMsgFloorPlanInitStarted started;
    Send(started);
    ++levels_;
    AddLevelIds();
    KVRMsgFloorPlanInitCompleted completed;
    Send(completed);
}

bool KVRHome::AddLevel() {
    if (levels_ >= kMaxLevels) return false;
    levelBeforeChange_ = GetCurrentLevelId();
    AppendLevel();
    SetCurrentLevel(static_cast<int32_t>(levels_) - 1, true, true);
    LevelsChanged();
    return true;
}

bool KVRHome::RemoveLevel() {
    lastRemovedObjects_ = 0;
    if (levels_ <= 1) return false;
    const int32_t removed = currentLevel_;
    levelBeforeChange_ = GetCurrentLevelId();
    // The objects on the level leave with it and those above come down with theirs, as
    // live objects of the home, so that the step's undo brings them back.
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].level >= removed && !IsReached(i)) ReachObject(i);
    if (root_) {
        const std::vector<KVRObject*> placed = root_->GetChildren();
        for (KVRObject* object : placed) {
            if (object->GetLevelNumber() == removed) {
                object->DeleteObject();
                ++lastRemovedObjects_;
            } else if (object->GetLevelNumber() > removed) {
                object->SetLevelNumber(object->GetLevelNumber() - 1);
            }
        }
    }
    std::copy(levelIds_.begin() + removed + 1, levelIds_.end(), levelIds_.begin() + removed);
    --levels_;
    AddLevelIds();
    if (basement_ == removed)
        basement_ = -1;
    else if (basement_ > removed)
        --basement_;
    SetCurrentLevel(removed > 0 ? removed - 1 : 0, true, true);
    LevelsChanged();
    return true;
}

void KVRHome::DeleteHomeContents(bool, bool) {
    KVRWorldManager::NoteChange();
    deleting_ = true;
    objects_.clear();
    ForgetReached();
    LetPlacedObjectsGo();
    ++deletes_;
    deleting_ = false;
}

std::vector<std::u16string>& KVRRoom::PlacementLog() {
    static std::vector<std::u16string> log;
    return log;
}

void KVRRoom::AutomaticallyPlaceDoorsAndWindows() { PlacementLog().push_back(name_); }

Pyx::Line KVRWorldManager::GetMouseLine(const Pyx::Point& mouse) const {
    const KVRCamera& c = camera_;
    const float width = c.view.width > 0 ? static_cast<float>(c.view.width) : 1.0f;
    const float height = c.view.height > 0 ? static_cast<float>(c.view.height) : 1.0f;
    const float sy = std::sin(c.yaw), cy = std::cos(c.yaw), sp = std::sin(c.pitch), cp = std::cos(c.pitch);
    // The camera's axes: forward, right and up.
    const float forward[3] = {sy * cp, sp, cy * cp};
    const float right[3] = {cy, 0.0f, -sy};
    const float up[3] = {-sp * sy, cp, -sp * cy};
    // The point on the plane one unit ahead of the eye.
    const float tanHalf = std::tan(c.fieldOfView / 2.0f);
    const float across = (2.0f * static_cast<float>(mouse.x) / width - 1.0f) * tanHalf * (width / height);
    const float down = (1.0f - 2.0f * static_cast<float>(mouse.y) / height) * tanHalf;
    float dir[3];
    for (int i = 0; i < 3; ++i) dir[i] = forward[i] + right[i] * across + up[i] * down;
    auto along = [&](float distance) {
        return Pyx::Vector3{c.position.x + dir[0] * distance, c.position.y + dir[1] * distance,
                            c.position.z + dir[2] * distance};
    };
    return Pyx::Line{along(c.nearPlane), along(c.farPlane)};
}

Pyx::Ray KVRWorldManager::GetMouseRay(const Pyx::Point& mouse) const {
    const Pyx::Line line = GetMouseLine(mouse);
    const Pyx::Vector3 d = line.end - line.start;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length == 0.0f) return Pyx::Ray{camera_.position, Pyx::Vector3{0.0f, 0.0f, 1.0f}};
    return Pyx::Ray{camera_.position, Pyx::Vector3{d.x / length, d.y / length, d.z / length}};
}

// ---------------------------------------------------------------- objects

#include "standins/KVRCore/KVRObject.h"

namespace {
std::atomic<uint64_t> changeCount{0};
}  // namespace

uint64_t KVRWorldManager::GetChangeCount() { return changeCount.load(std::memory_order_relaxed); }
void KVRWorldManager::NoteChange() { changeCount.fetch_add(1, std::memory_order_relaxed); }

KVRWorldManager::~KVRWorldManager() {
    site_.GetCurrentHome()->SetRootObject(nullptr);
    if (root_) root_->ReleaseReference();
}

void KVRHome::LetPlacedObjectsGo() {
    if (!root_) return;
    while (!root_->GetChildren().empty()) root_->GetChildren().back()->DeleteObject();
}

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

// Groups are numbered after those the home's own objects carry, in the order the placed
// objects first show them: the group snapped to the root, then each object's. Where that
// would pass the largest number a file holds (a home read with a group numbered 2^31-1),
// they take the lowest numbers the home's own objects leave free instead.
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
    if (groups.empty()) return groupOf;
    int32_t top = 0;
    for (const KVRHomeObject& object : objects_) top = std::max(top, object.group);
    const std::size_t most = root_->GetChildren().size() + 1;  // groups the placed objects can show
    std::vector<int32_t> used;  // the own objects' numbers, when the placed ones go between them
    const bool after = static_cast<std::size_t>(INT32_MAX - top) >= most;
    if (!after) {
        for (const KVRHomeObject& object : objects_)
            if (object.group > 0) used.push_back(object.group);
        std::sort(used.begin(), used.end());
        top = 0;
    }
    for (KVRObjectGroup* group : groups) {
        ++top;
        while (!after && std::binary_search(used.begin(), used.end(), top)) ++top;
        for (KVRObject* member : group->GetObjects()) groupOf.emplace(member, top);
    }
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

KVRObject* KVRWorldManager::GetRootObject() {
    if (!root_) {
        root_ = new KVRObject(Pyx::PString(u"home-root"));
        root_->AddType(KVRObject::LevelType);
        site_.GetCurrentHome()->SetRootObject(root_);
    }
    return root_;
}

bool KVRWorldManager::Init(const KVRWorldSettings& settings) {
    settings_ = settings;
    camera_.SetUserHeight(settings.camera.headHeight, 0.0f);
    camera_.SetEnableHeadWave(settings.camera.headWave != 0);
    camera_.SetEnableHeadBob(settings.camera.breathingCamera != 0);
    if (!site_.GetTerrain()) {
        auto land = std::make_unique<KVRTerrain>();
        land->SetHeights(2, std::vector<float>(4, 0.0f));
        site_.SetTerrain(std::move(land));
    }
    return Init();
}

bool KVRWorldManager::Init() {
    const bool fail = failNextInit_;
    failNextInit_ = false;
    return !fail;
}
