#include "standins/KVRCore/KVRUndoManager.h"

#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"

namespace {

const KVRHomeState& Empty() {
    static const KVRHomeState empty;
    return empty;
}

}  // namespace

KVRUndoManager::KVRUndoManager() = default;
KVRUndoManager::~KVRUndoManager() = default;

void KVRUndoManager::HandOver(KVRCheckPointOperation* step) {
    if (auto* snapshot = dynamic_cast<KVRCheckPointSerialiseHome*>(step)) {
        snapshot->SetBefore(current_);
        current_ = snapshot->GetAfter();
    }
    steps_.emplace_back(step);
    undone_.clear();
}

void KVRUndoManager::CheckPoint() {
    ++checkPoints_;
    changed_ = true;
    auto step = std::make_unique<KVRCheckPointSerialiseHome>();
    step->CheckPoint();
    const KVRHomeState& now = step->GetAfter() ? *step->GetAfter() : Empty();
    if (now == (current_ ? *current_ : Empty())) return;  // nothing to undo
    HandOver(step.release());
}

void KVRUndoManager::CheckPoint(KVRCheckPointOperation* step) {
    if (!step) return;
    HandOver(step);
    ++checkPoints_;
    changed_ = true;
}

void KVRUndoManager::RemoveLastCheckPoint() {
    if (steps_.empty()) return;
    if (auto* snapshot = dynamic_cast<KVRCheckPointSerialiseHome*>(steps_.back().get()))
        current_ = snapshot->GetBefore();
    steps_.pop_back();
}

void KVRUndoManager::ResetUndoLevels() {
    steps_.clear();
    undone_.clear();
    current_ = KVRHomeState::Capture();
}

void KVRUndoManager::Refresh() {
    if (!restoring_) current_ = KVRHomeState::Capture();
}

bool KVRUndoManager::Undo() { return Move(steps_, undone_, true); }
bool KVRUndoManager::Redo() { return Move(undone_, steps_, false); }

bool KVRUndoManager::Move(Steps& from, Steps& to, bool undo) {
    if (from.empty()) return false;
    std::unique_ptr<KVRCheckPointOperation> step = std::move(from.back());
    from.pop_back();
    restoring_ = true;
    if (undo)
        step->Undo();
    else
        step->Redo();
    restoring_ = false;
    if (auto* snapshot = dynamic_cast<KVRCheckPointSerialiseHome*>(step.get()))
        current_ = undo ? snapshot->GetBefore() : snapshot->GetAfter();
    changed_ = true;
    to.push_back(std::move(step));
    return true;
}
