// Undo by the changes of the home. What undo restores of the core's current home: the
// objects placed in it (each kept alive while a step or the record below needs it, with
// its KVRObject::State and, for a crate, the component it waits for) and their order, how
// many objects the part read from its file holds (that part only grows between two resets
// of the undo history: rooms merged into it), and its levels (not the level worked on,
// which follows the user).
//
// KVRHomeRecord is what undo knows of the home as the latest step (or the last reset) left
// it. Against it, a KVRHomeDelta holds only what an edit changed: each object it placed,
// took away, moved in the order or changed (its state before and after, shared with the
// record and the neighbouring steps rather than copied), the file objects it added and the
// levels. The record watches the objects (KVRObjectWatcher): while the placed objects keep
// their order, finding the changes looks only at the objects that were touched since, at
// their particle and revision (KVRObject::GetRevision), and copies the state only of those
// that moved or changed, so an edit of one object costs the same in a home of any size.
// Objects placed (they go last) and taken away are found from the same watch, with one
// pass over the record's order; when the objects were reordered it compares the whole
// order. Putting
// a side of a delta back touches only the objects it holds, plus one pass over the order
// when objects came or went.
//
// KVRCheckPointSerialiseHome is an undo step of that kind: the undo manager gives it the
// changes when it takes the step over, and the changes the model makes of itself right
// after (a placeholder that gave way to its asset) join the latest step. Undo puts the home
// back as it was before, Redo as it was after. Objects that a restore takes out of the home
// are deleted from it (a crate withdraws its download); objects it puts back are attached to
// the world's root again (a crate asks for its component again). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRHomeData.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/PyxGfx/PyxParticle.h"

class KVRWorldManager;

// One placed object as undo keeps it.
struct KVRPlacedState {
    KVRObject::State state;
    int32_t waitingFor = 0;  // a crate's component
    bool operator==(const KVRPlacedState& other) const = default;
    static std::shared_ptr<const KVRPlacedState> Of(KVRObject& object);
    // Roughly what the copy holds in memory.
    std::size_t Bytes() const;
};

// The home's own counts that undo restores: its file objects and its levels. The level the
// user works on is none of them (moving between levels is no edit); a step that added or
// removed levels notes, on each side, the level worked on as the step found and left it
// (KVRHome::RestoreLevels), and 0 otherwise.
struct KVRHomeCounts {
    std::size_t records = 0;
    KVRHomeLevels levels;
    uint32_t workedOn = 0;
    bool operator==(const KVRHomeCounts& other) const = default;
};

// A placeholder that gave way to the object it stood for (a crate to its component), for
// undo to hold the object wherever it held the placeholder: each state the placeholder had
// becomes the object's as it is now, with what differed in that state from the placeholder's
// as it gave way (its place relative, its orientation, flip, name, level and group).
class KVRGivingWay {
public:
    KVRGivingWay(KVRObject& placeholder, const KVRObject::State& as, KVRObject& object);
    KVRObject& Placeholder() const { return placeholder_; }
    KVRObject& Object() const { return object_; }
    // The object's state for a state of the placeholder (null stays null).
    std::shared_ptr<const KVRPlacedState> StateFor(const std::shared_ptr<const KVRPlacedState>& placeholder);

private:
    KVRObject& placeholder_;
    KVRObject& object_;
    KVRObject::State as_;
    KVRPlacedState now_;
    // The states made so far: those shared between the record and steps stay shared.
    std::unordered_map<const KVRPlacedState*, std::shared_ptr<const KVRPlacedState>> made_;
};

struct KVRHomeDelta {
    enum Side { Before, After };
    struct Change {
        Pyx::AutoReference<KVRObject> object;
        // Null: not placed on that side.
        std::shared_ptr<const KVRPlacedState> before, after;
        // The object's place in the order on each side (-1: not placed).
        int32_t beforeIndex = -1, afterIndex = -1;
        // Placed on both sides, but in another place among the others.
        bool moved = false;

        const std::shared_ptr<const KVRPlacedState>& On(Side side) const { return side == Before ? before : after; }
        int32_t IndexOn(Side side) const { return side == Before ? beforeIndex : afterIndex; }
        // Whether the object takes a place of its own on `side` (it comes or moves there).
        bool PinnedOn(Side side) const { return On(side) && (!On(side == Before ? After : Before) || moved); }
    };
    std::vector<Change> changes;
    bool orderChanged = false;
    KVRHomeCounts before, after;
    std::vector<KVRHomeObject> added;  // the file objects after `before.records`

    bool Empty() const { return changes.empty() && before == after; }
    std::size_t Bytes() const;
};

class KVRHomeRecord final : private KVRObjectWatcher {
public:
    KVRHomeRecord();
    ~KVRHomeRecord();
    KVRHomeRecord(const KVRHomeRecord&) = delete;
    KVRHomeRecord& operator=(const KVRHomeRecord&) = delete;

    // The current home as it is now (an empty home without a core or world).
    void Reset();
    // What changed since the record was last brought up to date. The record stays where it
    // is (it only notes the objects it looked at that did not change after all).
    KVRHomeDelta Changes();
    // The home took the changes' `side`: the record follows.
    void Take(const KVRHomeDelta& delta, KVRHomeDelta::Side side) { Follow(delta, side, true); }
    // Puts the home into the changes' `side` (the home should be on the other side), and
    // the record with it.
    void Restore(const KVRHomeDelta& delta, KVRHomeDelta::Side side);
    // Only the record goes back to the changes' `side`; the next Changes() finds the home's
    // differences from there (a step that the next one replaces).
    void Rewind(const KVRHomeDelta& delta, KVRHomeDelta::Side side) { Follow(delta, side, false); }

    std::size_t GetPlacedCount() const { return placed_.size(); }
    // An object just placed last under the root joins the record as it is, as though it had
    // always been there (it is no change of the user's).
    void TakeAsItIs(KVRObject& object);
    // The placeholder's entry is the object's from now on: where the object stands in the
    // home's order, or its state, differs from the entry, the next Changes() finds it.
    // False (nothing done) when the object does not stand among the placed ones.
    bool GiveWay(KVRGivingWay& way);
    // An object just taken from under the root leaves the record as though it had never
    // been placed (it went with its record of the home's file, KVRHome::FollowRecords).
    void LetGo(KVRObject& object);

private:
    struct Entry {
        Pyx::AutoReference<KVRObject> object;
        uint64_t revision = 0;
        Pyx::Vector3 position;
        Pyx::Quaternion orientation;
        std::shared_ptr<const KVRPlacedState> state;
    };
    // Whether the object may differ from its entry.
    static bool Touched(const Entry& entry, KVRObject& object);
    static Entry EntryOf(KVRObject* object, std::shared_ptr<const KVRPlacedState> state, bool asItIs);
    void Follow(const KVRHomeDelta& delta, KVRHomeDelta::Side side, bool asItIs);
    void ChangesInOrder(const std::vector<KVRObject*>& now, KVRHomeDelta& delta) const;
    // Every placed object compared with its entry.
    void AllChanges(const std::vector<KVRObject*>& now, KVRHomeDelta& delta);
    // Only the objects touched since, the order being the record's.
    void TouchedChanges(KVRHomeDelta& delta);
    // Objects placed and taken away since, and those touched; false (nothing done) when
    // the order changed otherwise.
    bool PlacingChanges(const std::vector<KVRObject*>& now, KVRHomeDelta& delta);
    void ForgetPlacing();
    void ObjectChanged(Event event, KVRObject& object, KVRObject* parent) override;

    std::vector<Entry> placed_;
    KVRHomeCounts counts_;
    // The root the placed objects hang from, and whether its children are in the record's
    // order (nothing came, went or moved in the order since the record last followed it).
    KVRObject* root_ = nullptr;
    bool sameOrder_ = false;
    // The objects touched since the record last looked at them (any object; those not
    // placed are dropped when looked at), and each placed object's entry while the order holds.
    std::unordered_set<KVRObject*> touched_;
    bool allTouched_ = false;  // too many to list: every object is looked at
    std::unordered_map<const KVRObject*, std::size_t> entryOf_;
    bool entriesKnown_ = false;
    // Since the order last held: the objects attached to or detached from the root, in
    // order, those detached, and whether anything else changed the order (a reorder).
    std::vector<KVRObject*> placing_;
    std::unordered_set<KVRObject*> placingSet_, detached_;
    bool placingKnown_ = false;
};

class KVRCheckPointSerialiseHome : public KVRCheckPointOperation {
public:
    void Undo() override;
    void Redo() override;

    // The undo manager hands over the record the changes are restored with and the
    // changes: the first when it takes the step, later ones that join it.
    void Join(std::shared_ptr<KVRHomeRecord> record, KVRHomeDelta delta);
    const std::vector<KVRHomeDelta>& GetChanges() const { return deltas_; }
    // The step holds the object wherever it held the placeholder.
    void GiveWay(KVRGivingWay& way);
    // Roughly what the step holds in memory.
    std::size_t Bytes() const;

private:
    std::shared_ptr<KVRHomeRecord> record_;
    std::vector<KVRHomeDelta> deltas_;
};
