// The home model's undo manager: whether the home changed since it was last saved, and
// the list of undo steps. Every check point (with a step or without one) is counted.
//
// An undo step (KVRCheckPointOperation) captures the state it stands for when it is made
// (CheckPoint) and is then handed to the manager, which owns it. The home's own steps are
// snapshots (KVRCheckPointSerialiseHome.h): the manager keeps the state the home was left
// in by the latest step (or by the last reset), hands it to each new snapshot step as the
// state before it, and a plain CheckPoint() (an edit that records no step of its own:
// placing, deleting, flipping an object, adding a level) makes such a step when the home
// differs from that state. Undo restores the state before the latest step and keeps the
// step for Redo; while either runs IsRestoring is true. BeginCheckPoint/EndCheckPoint
// bracket an edit that records its own step; IsCheckPointing is true in between, so other
// code records nothing of its own meanwhile. ResetUndoLevels drops every step and takes
// the home as it is now as the state the next step starts from.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct KVRHomeState;

class KVRCheckPointOperation {
public:
    virtual ~KVRCheckPointOperation() = default;
    virtual void Undo() {}
    virtual void Redo() {}
    virtual void Cancel() {}
    // Captures what the step stands for.
    virtual void PerformCheckPoint() {}
    void CheckPoint() { PerformCheckPoint(); }
    // Whether `other` records the same change, so the two make one step.
    virtual bool IsSameStep(const KVRCheckPointOperation& other) const { return false; }
};

class KVRUndoManager {
public:
    KVRUndoManager();
    ~KVRUndoManager();
    KVRUndoManager(const KVRUndoManager&) = delete;
    KVRUndoManager& operator=(const KVRUndoManager&) = delete;
    KVRUndoManager(KVRUndoManager&&) = default;
    KVRUndoManager& operator=(KVRUndoManager&&) = default;

    bool HasChangedSinceSave() const { return changed_; }
    void RecordChange() { changed_ = true; }
    void MarkSaved() { changed_ = false; }
    void ResetChangedSinceSave() { changed_ = false; }
    // Closes the current edit; the home has changed.
    void CheckPoint();
    unsigned GetCheckPointCount() const { return checkPoints_; }

    bool IsCheckPointing() const { return checkPointing_ > 0; }
    bool IsRestoring() const { return restoring_; }
    void BeginCheckPoint() { ++checkPointing_; }
    void EndCheckPoint() {
        if (checkPointing_ > 0)
            --checkPointing_;
    }

    // Takes the step over; it becomes the latest undo level. Null is ignored.
    void CheckPoint(KVRCheckPointOperation* step);
    KVRCheckPointOperation* GetLatestUndoLevel() const { return steps_.empty() ? nullptr : steps_.back().get(); }
    // Drops the latest step without undoing it (a step that the next one replaces).
    void RemoveLastCheckPoint();
    std::size_t GetUndoLevelCount() const { return steps_.size(); }
    std::size_t GetRedoLevelCount() const { return undone_.size(); }
    // Drops every undo and redo step (a new or loaded home starts without history).
    void ResetUndoLevels();
    // The home changed without an edit of the user (a placeholder gave way to the asset it
    // stood for): the next step starts from the home as it is now. Nothing while restoring.
    void Refresh();
    // Restores the state before the latest step and keeps it for Redo; false when there
    // is none.
    bool Undo();
    // Applies again the step the latest Undo restored; false when there is none (a new
    // step recorded since forgets what was undone).
    bool Redo();

private:
    using Steps = std::vector<std::unique_ptr<KVRCheckPointOperation>>;
    void HandOver(KVRCheckPointOperation* step);
    bool Move(Steps& from, Steps& to, bool undo);

    bool changed_ = false;
    unsigned checkPoints_ = 0;
    int checkPointing_ = 0;
    bool restoring_ = false;
    Steps steps_;
    Steps undone_;
    // The state the latest step (or the last reset) left the home in; null: empty.
    std::shared_ptr<const KVRHomeState> current_;
};
