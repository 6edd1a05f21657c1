// The home model's undo manager, as far as the main program asks it: whether
// the home changed since it was last saved (edits and saves set and clear it),
// and check points, each the end of one undoable step (counted).
#pragma once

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

private:
    bool changed_ = false;
    unsigned checkPoints_ = 0;
};
