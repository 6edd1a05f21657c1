// The home model's undo manager: whether the home changed since it was last saved, and
// the list of undo steps. Every check point (with a step or without one, the end of one
// undoable step an edit records elsewhere) is counted.
//
// An undo step (KVRCheckPointOperation) captures the state it restores when it is made
// (CheckPoint) and is then handed to the manager, which owns it. Undo restores the latest
// step and drops it; while it runs IsRestoring is true. BeginCheckPoint/EndCheckPoint
// bracket an edit that records its own step; IsCheckPointing is true in between, so
// other code records nothing of its own meanwhile.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class KVRCheckPointOperation {
public:
    virtual ~KVRCheckPointOperation() = default;
    virtual void Undo() {}
    virtual void Redo() {}
    virtual void Cancel() {}
    // Captures what Undo restores.
    virtual void PerformCheckPoint() {}
    void CheckPoint() { PerformCheckPoint(); }
    // Whether `other` records the same change, so the two make one step.
    virtual bool IsSameStep(const KVRCheckPointOperation& other) const { return false; }
};

class KVRUndoManager {
public:
    bool HasChangedSinceSave() const { return changed_; }
    void RecordChange() { changed_ = true; }
    void MarkSaved() { changed_ = false; }
    void ResetChangedSinceSave() { changed_ = false; }
    // Closes the current undoable step; the home has changed.
    void CheckPoint() {
        ++checkPoints_;
        changed_ = true;
    }
    unsigned GetCheckPointCount() const { return checkPoints_; }

    bool IsCheckPointing() const { return checkPointing_ > 0; }
    bool IsRestoring() const { return restoring_; }
    void BeginCheckPoint() { ++checkPointing_; }
    void EndCheckPoint() {
        if (checkPointing_ > 0)
            --checkPointing_;
    }

    // Takes the step over; it becomes the latest undo level. Null is ignored.
    void CheckPoint(KVRCheckPointOperation* step) {
        if (!step)
            return;
        steps_.emplace_back(step);
        undone_.clear();
        ++checkPoints_;
        changed_ = true;
    }
    KVRCheckPointOperation* GetLatestUndoLevel() const { return steps_.empty() ? nullptr : steps_.back().get(); }
    void RemoveLastCheckPoint() {
        if (!steps_.empty())
            steps_.pop_back();
    }
    std::size_t GetUndoLevelCount() const { return steps_.size(); }
    // Drops every undo and redo step (a new home starts without history).
    void ResetUndoLevels() {
        steps_.clear();
        undone_.clear();
    }
    // Restores the latest step and keeps it for Redo; false when there is none.
    bool Undo() { return Move(steps_, undone_, &KVRCheckPointOperation::Undo); }
    // Applies again the step the latest Undo restored; false when there is none (a new
    // step recorded since forgets what was undone).
    bool Redo() { return Move(undone_, steps_, &KVRCheckPointOperation::Redo); }

private:
    using Steps = std::vector<std::unique_ptr<KVRCheckPointOperation>>;
    // Applies the latest step of `from` and moves it to `to`.
    bool Move(Steps& from, Steps& to, void (KVRCheckPointOperation::*apply)()) {
        if (from.empty())
            return false;
        std::unique_ptr<KVRCheckPointOperation> step = std::move(from.back());
        from.pop_back();
        restoring_ = true;
        ((*step).*apply)();
        restoring_ = false;
        to.push_back(std::move(step));
        return true;
    }

    bool changed_ = false;
    unsigned checkPoints_ = 0;
    int checkPointing_ = 0;
    bool restoring_ = false;
    Steps steps_;
    Steps undone_;
};
