// The world's selection: the objects the user has selected, in the order they were
// added, held by safe handles (a deleted object drops out by itself), and the order in
// which the user chose objects (Choose: a click on one, a step naming one).
//
// The highlighted object, the one the group commands and the flip act on, follows from
// those two alone: the selected object the user chose last (the first selected when the
// user chose none of them). So objects that come back selected (an undo, a redo) are
// highlighted as the user left them, and when the highlighted object leaves the selection
// (it leaves the home) the highlight passes to the one chosen last among those still
// selected. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Pyx/PyxBasis/PyxSafeElement.h"

class KVRObject;
class KVRObjectGroup;

class KVRSelection {
public:
    // Selects the object unless the core container says objects cannot be selected
    // ("CanObjectBeSelected").
    void AddSelection(KVRObject* object);
    void RemoveSelection(KVRObject* object);
    // `notify`: whether listeners hear of it (none in this model).
    void RemoveAllSelections(bool notify);
    bool IsSelected(const KVRObject* object) const;
    // The selected objects that still live.
    std::vector<KVRObject*> GetSelected() const;
    // The user deletes what is selected: every selected object is deleted (a check point
    // of the core's undo manager follows); false when nothing was selected.
    bool UserDeleteSelectedObjects();
    // Selects every object of the group; `context` (the object the user pointed at) is
    // selected first.
    void SelectGroup(const KVRObjectGroup& group, KVRObject* context);
    // The user chose the object (a click on it, a step naming it): it becomes the whole
    // selection and the object chosen last. Null: nothing is selected.
    void Choose(KVRObject* object);
    // The objects become the whole selection (what an undo or a redo brings back); the
    // order of the user's choices stays as it was.
    void SelectOnly(const std::vector<KVRObject*>& objects);
    // The selected object the user chose last (see the top); null when nothing is selected.
    KVRObject* GetHighlightedObject() const;
    // `object` took `placeholder`'s place in the home (a crate gave way to its component):
    // it takes its place in the order of the user's choices too (the placeholder may be
    // gone by then).
    void GiveWay(const Pyx::CacheSafePointer<KVRObject>& placeholder, const KVRObject& object);

private:
    // When the user last chose the object (0: never).
    uint64_t ChosenAt(const KVRObject& object) const;
    void NoteChosen(const KVRObject& object, uint64_t at);

    std::vector<Pyx::CacheSafePointer<KVRObject>> selected_;
    // The latest choice of each object, by its safe element's slot and serial (no later
    // object repeats both), so that an object deleted and brought back by undo keeps it.
    std::unordered_map<uint64_t, uint64_t> chosenAt_;
    uint64_t choices_ = 0;
    // The size of chosenAt_ after objects gone for good were last let go.
    std::size_t keptChoices_ = 0;
};
