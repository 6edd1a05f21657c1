/*
 * Keeps two stacks of steps and a record of the home as the latest step left it; a new home step
 * receives the difference between that record and the home. Undo and Redo move a level from one
 * stack to the other. Each level's id names the state it leaves, and ids only grow, so comparing
 * Position() with savedAt_ tells whether the steps stand at the saved state. memoryUsed_ counts
 * both stacks and must follow every level added, resized or dropped.
 */
#include "standins/KVRCore/KVRUndoManager.h"

#include <utility>

#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"

KVRUndoManager::KVRUndoManager() : record_(std::make_shared<KVRHomeRecord>()) {}
KVRUndoManager::~KVRUndoManager() = default;

void KVRUndoManager::MarkSaved() {
    savedAt_ = Position();
    changedOutside_ = false;
}

std::size_t KVRUndoManager::BytesOf(const KVRCheckPointOperation& step) {
    const auto* home = dynamic_cast<const KVRCheckPointSerialiseHome*>(&step);
    return home ? home->Bytes() : sizeof(Level) + sizeof(step);
}

void KVRUndoManager::TakeChanges(KVRCheckPointOperation& step) {
    auto* home = dynamic_cast<KVRCheckPointSerialiseHome*>(&step);
    if (!home) return;
    KVRHomeDelta delta = record_->Changes();
    record_->Take(delta, KVRHomeDelta::After);
    home->Join(record_, std::move(delta));
}

void KVRUndoManager::Drop(Levels& levels) {
    for (const Level& level : levels) memoryUsed_ -= level.bytes;
    levels.clear();
}

// A new step ends the redo chain. Its id is one not used before: save at id 3, undo to 2, and the
// next step gets 4, so the home does not pass for saved.
void KVRUndoManager::Push(std::unique_ptr<KVRCheckPointOperation> step) {
    Drop(undone_);
    const std::size_t bytes = BytesOf(*step);
    steps_.push_back(Level{std::move(step), nextId_++, bytes});
    memoryUsed_ += bytes;
    Trim();
}

void KVRUndoManager::Trim() {
    while (memoryUsed_ > memoryLimit_ && steps_.size() > 1) {
        // The dropped step's state becomes the start of what remains: when step 2 of 2, 3, 4 goes,
        // undoing the other two ends at position 2.
        baseId_ = steps_.front().id;
        memoryUsed_ -= steps_.front().bytes;
        steps_.pop_front();
    }
}

void KVRUndoManager::SetMemoryLimit(std::size_t bytes) {
    memoryLimit_ = bytes;
    Trim();
}

void KVRUndoManager::CheckPoint() {
    ++checkPoints_;
    // The first check point of a manager that never made a step nor started a history (the
    // program's, once its home is made): the home as it is is where the history starts,
    // nothing of it to undo.
    if (nextId_ == 1) {
        StartHistory();
        return;
    }
    KVRHomeDelta delta = record_->Changes();
    if (delta.Empty()) return;  // nothing to undo
    record_->Take(delta, KVRHomeDelta::After);
    auto step = std::make_unique<KVRCheckPointSerialiseHome>();
    step->Join(record_, std::move(delta));
    Push(std::move(step));
}

void KVRUndoManager::CheckPoint(KVRCheckPointOperation* step) {
    if (!step) return;
    std::unique_ptr<KVRCheckPointOperation> owned(step);
    // Must come before Push, which measures the step's bytes.
    TakeChanges(*owned);
    Push(std::move(owned));
    ++checkPoints_;
}

void KVRUndoManager::RemoveLastCheckPoint() {
    if (steps_.empty()) return;
    Level last = std::move(steps_.back());
    steps_.pop_back();
    memoryUsed_ -= last.bytes;
    if (auto* home = dynamic_cast<KVRCheckPointSerialiseHome*>(last.step.get())) {
        const std::vector<KVRHomeDelta>& deltas = home->GetChanges();
        // Newest first, so the record ends at the state before the step's first delta. The home
        // itself is not undone, so the next step will contain these changes again.
        for (auto delta = deltas.rbegin(); delta != deltas.rend(); ++delta) record_->Rewind(*delta, KVRHomeDelta::Before);
    }
}

void KVRUndoManager::ResetUndoLevels() {
    // Asked before the drop, because StartHistory moves savedAt_ to the new position and would
    // forget unsaved changes.
    const bool changed = HasChangedSinceSave();
    Drop(steps_);
    Drop(undone_);
    StartHistory();
    changedOutside_ = changed;
}

void KVRUndoManager::StartHistory() {
    record_->Reset();
    baseId_ = savedAt_ = nextId_++;
}

// record_ is null in a manager that was moved from.
bool KVRUndoManager::HasChangesNotCheckedIn() const { return record_ && !record_->Changes().Empty(); }

void KVRUndoManager::Refresh() {
    if (restoring_) return;
    KVRHomeDelta delta = record_->Changes();
    if (delta.Empty()) return;
    record_->Take(delta, KVRHomeDelta::After);
    auto* latest = steps_.empty() ? nullptr : dynamic_cast<KVRCheckPointSerialiseHome*>(steps_.back().step.get());
    // Without a home step on top, the record has still taken the change, so no later step will
    // contain it.
    if (!latest) return;
    latest->Join(record_, std::move(delta));
    memoryUsed_ -= steps_.back().bytes;
    steps_.back().bytes = latest->Bytes();
    memoryUsed_ += steps_.back().bytes;
    Trim();
}

void KVRUndoManager::GiveWay(KVRObject& placeholder, const KVRObject::State& as, KVRObject& object) {
    if (&placeholder == &object) return;
    KVRGivingWay way(placeholder, as, object);
    if (!record_->GiveWay(way)) return;
    for (Levels* levels : {&steps_, &undone_})
        for (Level& level : *levels)
            if (auto* home = dynamic_cast<KVRCheckPointSerialiseHome*>(level.step.get())) home->GiveWay(way);
}

void KVRUndoManager::TakeAsItIs(KVRObject& object) {
    if (!restoring_) record_->TakeAsItIs(object);
}

bool KVRUndoManager::Undo() { return Move(steps_, undone_, true); }
bool KVRUndoManager::Redo() { return Move(undone_, steps_, false); }

bool KVRUndoManager::Move(Levels& from, Levels& to, bool undo) {
    if (from.empty()) return false;
    restoring_ = true;
    // What changed since the latest step goes first: the home is then as the steps know it.
    const KVRHomeDelta pending = record_->Changes();
    // This applies to Redo too. With no step to move, the early return above leaves such an edit
    // in place.
    if (!pending.Empty()) record_->Restore(pending, KVRHomeDelta::Before);
    Level level = std::move(from.back());
    from.pop_back();
    if (undo)
        level.step->Undo();
    else
        level.step->Redo();
    restoring_ = false;
    to.push_back(std::move(level));
    return true;
}
