// A home's levels: their ids, the level worked on, and the levels the user adds and removes
// (KVRHome.h, "Levels").
#include <algorithm>

#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRCore/KVRObject.h"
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
