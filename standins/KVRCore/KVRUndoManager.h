// The home model's undo manager: whether the home changed since it was last saved, and
// the list of undo steps. Every check point (with a step or without one) is counted.
//
// An undo step (KVRCheckPointOperation) captures what it stands for when it is made
// (CheckPoint) and is then handed to the manager, which owns it. The home's own steps hold
// the changes of the home (KVRCheckPointSerialiseHome.h): the manager keeps a record of
// the home as the latest step (or the last reset) left it, gives each new home step what
// changed since, and a plain CheckPoint() (an edit that records no step of its own:
// placing, deleting, flipping an object, adding a level) makes such a step when the home
// changed. Undo restores the state before the latest step and keeps the step for Redo;
// changes made since the latest step and not yet checked in are put back first. While
// either runs IsRestoring is true. BeginCheckPoint/EndCheckPoint bracket an edit that
// records its own step; IsCheckPointing is true in between, so other code records nothing
// of its own meanwhile. ResetUndoLevels drops every step and takes the home as it is now
// as the state the next step starts from.
//
// The steps kept are bounded by memory (SetMemoryLimit): when a new step takes the steps
// over the limit, the oldest go first (the latest one always stays).
//
// HasChangedSinceSave answers whether the home differs from the one last saved as far as
// the steps know: undoing back to the saved state (or redoing up to it) makes it false
// again; RecordChange marks a change no step holds, which only a save forgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "standins/KVRCore/KVRObject.h"

class KVRHomeRecord;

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
    // The memory the steps may hold unless told otherwise.
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{64} << 20;

    KVRUndoManager();
    ~KVRUndoManager();
    KVRUndoManager(const KVRUndoManager&) = delete;
    KVRUndoManager& operator=(const KVRUndoManager&) = delete;
    KVRUndoManager(KVRUndoManager&&) = default;
    KVRUndoManager& operator=(KVRUndoManager&&) = default;

    bool HasChangedSinceSave() const { return changedOutside_ || Position() != savedAt_; }
    void RecordChange() { changedOutside_ = true; }
    // Whether the home changed since the latest step and no step holds it yet (an edit the
    // user is still making, such as a drag not let go).
    bool HasChangesNotCheckedIn() const;
    // Which state of the home the steps stand at (equal positions: the same home), for
    // whoever keeps a copy of the home apart from its file (the autosave).
    uint64_t GetStatePosition() const { return Position(); }
    // The home as it is now is the saved one.
    void MarkSaved();
    void ResetChangedSinceSave() { MarkSaved(); }
    // Closes the current edit: a step when the home changed. The first one of a manager
    // without history (no step made, ResetUndoLevels never called) starts the history there.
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
    KVRCheckPointOperation* GetLatestUndoLevel() const { return steps_.empty() ? nullptr : steps_.back().step.get(); }
    // The step the next Redo applies again; null when there is none.
    KVRCheckPointOperation* GetLatestRedoLevel() const { return undone_.empty() ? nullptr : undone_.back().step.get(); }
    // Drops the latest step without undoing it (a step that the next one replaces): the
    // next step starts from the state before it.
    void RemoveLastCheckPoint();
    std::size_t GetUndoLevelCount() const { return steps_.size(); }
    std::size_t GetRedoLevelCount() const { return undone_.size(); }
    // Drops every undo and redo step (a new or loaded home starts without history).
    void ResetUndoLevels();
    // The home changed without an edit of the user (a placeholder gave way to the asset it
    // stood for): the change joins the latest step, so that undoing it takes the home back
    // as it was before, and the next step starts from the home as it is now. Nothing while
    // restoring.
    void Refresh();
    // A placeholder gave way to the object it stood for (a crate to its component; `as`:
    // the placeholder's state then) and the object stands among the home's objects: the
    // steps, undone ones too, and the record hold the object wherever they held the
    // placeholder, so no undo or redo brings the placeholder back (nor, once it gives way
    // again, a second copy of the object). What the object's place differs by is left for
    // the next step (or Refresh).
    void GiveWay(KVRObject& placeholder, const KVRObject::State& as, KVRObject& object);
    // An object the home model made of one of its records joined the home (KVRHome::
    // ReachObject): no step, the record takes it as it is. Nothing while restoring.
    void TakeAsItIs(KVRObject& object);
    // Restores the state before the latest step and keeps it for Redo; false when there
    // is none.
    bool Undo();
    // Applies again the step the latest Undo restored; false when there is none (a new
    // step recorded since forgets what was undone).
    bool Redo();

    // What the undo and redo steps hold in memory (roughly), and its bound.
    std::size_t GetMemoryUsed() const { return memoryUsed_; }
    std::size_t GetMemoryLimit() const { return memoryLimit_; }
    void SetMemoryLimit(std::size_t bytes);

private:
    struct Level {
        std::unique_ptr<KVRCheckPointOperation> step;
        uint64_t id = 0;  // the state the step leaves
        std::size_t bytes = 0;
    };
    using Levels = std::deque<Level>;
    void Push(std::unique_ptr<KVRCheckPointOperation> step);
    // Hands a home step the changes since the latest step.
    void TakeChanges(KVRCheckPointOperation& step);
    static std::size_t BytesOf(const KVRCheckPointOperation& step);
    void Drop(Levels& levels);
    void Trim();
    // The home as it is now is where the history starts: the saved state, nothing to undo.
    void StartHistory();
    bool Move(Levels& from, Levels& to, bool undo);
    // Which state of the home the steps stand at.
    uint64_t Position() const { return steps_.empty() ? baseId_ : steps_.back().id; }

    unsigned checkPoints_ = 0;
    int checkPointing_ = 0;
    bool restoring_ = false;
    Levels steps_;
    Levels undone_;
    std::shared_ptr<KVRHomeRecord> record_;
    uint64_t nextId_ = 1;
    uint64_t baseId_ = 0;  // the state before the oldest step kept
    uint64_t savedAt_ = 0;
    bool changedOutside_ = false;
    std::size_t memoryUsed_ = 0;
    std::size_t memoryLimit_ = kDefaultMemoryLimit;
};
