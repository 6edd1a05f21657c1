// The world's selection: the objects the user has selected, in the order they were
// added, held by safe handles (a deleted object drops out by itself).
#pragma once

#include <vector>

#include "Pyx/PyxBasis/PyxSafeElement.h"

class KVRObject;

class KVRSelection {
public:
    void AddSelection(KVRObject* object);
    void RemoveSelection(KVRObject* object);
    // `notify`: whether listeners hear of it (none in this model).
    void RemoveAllSelections(bool notify);
    bool IsSelected(const KVRObject* object) const;
    // The selected objects that still live.
    std::vector<KVRObject*> GetSelected() const;

private:
    std::vector<Pyx::CacheSafePointer<KVRObject>> selected_;
};
