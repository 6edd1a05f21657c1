// The home model's undo manager, as far as the main program asks it: whether
// the home changed since it was last saved. Edits and saves set and clear it.
#pragma once

class KVRUndoManager {
public:
    bool HasChangedSinceSave() const { return changed_; }
    void RecordChange() { changed_ = true; }
    void MarkSaved() { changed_ = false; }

private:
    bool changed_ = false;
};
