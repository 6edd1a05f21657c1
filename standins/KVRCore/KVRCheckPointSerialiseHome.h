// Undo by snapshots of the home. A KVRHomeState is what undo restores of the core's
// current home: the objects placed in it (each kept alive by the snapshot, with its
// KVRObject::State and, for a crate, the component it waits for), how many objects the
// part read from its file holds (that part only grows between two resets of the undo
// history: rooms merged into it), and its levels.
//
// KVRCheckPointSerialiseHome is an undo step of that kind: PerformCheckPoint captures the
// home as the edit left it; the undo manager hands it the state before (SetBefore), and
// the step keeps the file objects the edit added, so Undo puts the home back as it was
// before and Redo as it was after. Objects that a restore takes out of the home are
// deleted from it (a crate withdraws its download); objects it puts back are attached to
// the world's root again (a crate asks for its component again). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Pyx/PyxBasis/PyxReference.h"
#include "standins/KVRCore/KVRHomeData.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"

class KVRWorldManager;

struct KVRHomeState {
    struct Placed {
        Pyx::AutoReference<KVRObject> object;
        KVRObject::State state;
        int32_t waitingFor = 0;
    };
    std::vector<Placed> placed;
    std::size_t records = 0;
    uint32_t levels = 1;
    int32_t currentLevel = 0;

    bool operator==(const KVRHomeState& other) const;
    // The core's current home now (an empty state without a core or world).
    static std::shared_ptr<const KVRHomeState> Capture();
    // Puts the core's current home back into this state; `records` are the file objects
    // beyond those it holds that this state counts (from the step that added them).
    void Restore(const std::vector<KVRHomeObject>& records) const;
    // Puts back only the placed objects.
    void RestorePlaced(KVRWorldManager& world) const;
};

class KVRCheckPointSerialiseHome : public KVRCheckPointOperation {
public:
    void PerformCheckPoint() override { after_ = KVRHomeState::Capture(); }
    void Undo() override;
    void Redo() override;

    // The state the home had before the edit (null: an empty home).
    void SetBefore(std::shared_ptr<const KVRHomeState> before);
    const std::shared_ptr<const KVRHomeState>& GetBefore() const { return before_; }
    const std::shared_ptr<const KVRHomeState>& GetAfter() const { return after_; }

private:
    std::shared_ptr<const KVRHomeState> before_;
    std::shared_ptr<const KVRHomeState> after_;
    std::vector<KVRHomeObject> added_;  // the file objects the edit added
};
