// Internal to the home model: what a home keeps of a record of its file that the user
// reached (KVRHome::ReachObject): the live object, and what it was when made, so that a
// save writes the record as it was read but for what the user changed of the object.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxSafeElement.h"
#include "Pyx/PyxBasis/PyxVector.h"
#include "standins/KVRCore/KVRHome.h"
#include "standins/KVRCore/KVRObject.h"

// The component a placed object stands for in the home's file: a crate is saved as the
// component it waits for.
int32_t KVRSavedComponentOf(KVRObject& object);
// The record a save writes of a placed object, in group `group` (0: none).
KVRHomeObject KVRPlacedRecord(KVRObject& placed, int32_t group);

struct KVRHome::Reached {
    // What of the object a save takes from it rather than from the record.
    enum Aspect : uint32_t {
        Place = 1u << 0,
        Turn = 1u << 1,
        Flip = 1u << 2,
        Name = 1u << 3,
        Level = 1u << 4,
        Slots = 1u << 5,
        Component = 1u << 6,
    };
    // An object that stands for the record, and what it was when the record took it.
    struct Taken {
        Pyx::CacheSafePointer<KVRObject> object;
        Pyx::Vector3 place;    // in the world
        Pyx::Quaternion turn;  // in the world
        KVRObject::State state;
        int32_t component = 0;
        uint32_t changed = 0;  // aspects changed before the object gave way to another

        // Follows `now` as it is, with the aspects `changed` already changed.
        void Take(KVRObject& now, uint32_t changedBefore = 0);
        // The aspects of `now` that differ from what was taken.
        uint32_t ChangesOf(KVRObject& now) const;
    };
    Taken current;
    // The objects that stood for the record before `current` (a crate that gave way to its
    // component), each as the record had taken it: undo may put one of them back in its
    // place, and the record is then its again.
    std::vector<Taken> earlier;
    // What the user changed of the current object, noted as it gives way (it may change
    // as it goes).
    uint32_t givingWay = 0;
    // While an undo has taken the record away: the objects that stood for it in the home,
    // out of the home with it (kept for the redo that brings them back), each with the
    // component it waited for as a crate.
    std::vector<std::pair<Pyx::AutoReference<KVRObject>, int32_t>> away;

    // The taken object that is `object` (current or earlier), or null.
    const Taken* Of(const KVRObject* object) const;
    // The taken object placed under `root` (current first), or null.
    const Taken* Standing(const KVRObject* root) const;
    // Makes the earlier object `object` the current one again (nothing for the current).
    void PutBack(const KVRObject* object);
};
