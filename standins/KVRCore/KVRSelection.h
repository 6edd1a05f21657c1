// The world's selection: the objects the user has selected, in the order they were
// added, held by safe handles (a deleted object drops out by itself), and the object
// under the mouse (the highlighted object): the one the user last chose (SelectOnly).
#pragma once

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
    // The first selected object that still lives, or null.
    KVRObject* GetSelectedObject() const;
    // The user deletes what is selected: every selected object is deleted (a check point
    // of the core's undo manager follows); false when nothing was selected.
    bool UserDeleteSelectedObjects();
    // Selects every object of the group; `context` (the object the user pointed at) is
    // selected first.
    void SelectGroup(const KVRObjectGroup& group, KVRObject* context);
    // The user chose these objects (a click on one, a step naming one, undo bringing them
    // back): they become the whole selection, and the first of them selected the highlighted
    // object, the one the group commands start from (none: nothing is selected or highlighted).
    // Every way of choosing goes through here, so that the selection is one state however
    // it was reached.
    void SelectOnly(const std::vector<KVRObject*>& objects);
    KVRObject* GetHighlightedObject() const;
    void SetHighlightedObject(KVRObject* object);

private:
    Pyx::CacheSafePointer<KVRObject> highlighted_;
    std::vector<Pyx::CacheSafePointer<KVRObject>> selected_;
};
