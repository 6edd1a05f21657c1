// The home's unsaved changes: where they stand, and the question asked before a step of
// the user's in the window ends or replaces the home that holds them.
//
// A home without changes since its last save (KVRUndoManager::HasChangedSinceSave) has
// nothing unsaved. Only a save to the home's own file makes it saved: an autosave, a quick
// save or a share upload leaves its changes in no file of the user's.
//
// Off-screen nobody can answer a question: the step goes on, and its line says that the
// changes were not saved, or, after an autosave of this home, that they are not in the
// home's file and what AutoSave.home holds of them. The session's steps go on as written
// on a display too, with the same words in their lines.
//
// On a display, a step the user took in the window asks Save / Don't save / Cancel in a
// message box: Save saves the home to its file (a home never saved, or opened from one of
// the program's copies, goes to the first free "Untitled.home", "Untitled 2.home", ... in
// the homes folder, never over an earlier file) and then lets the step go on, or stops it
// when the save fails; Don't save lets it go on; Cancel stops it. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace velmora::ui {

// Where the current home's unsaved changes stand, in words; empty when it has none. A step
// that replaces or ends the home takes it before it acts, and its line goes on with it
// (Continued, InterfaceMessages.h).
std::string UnsavedChanges();


// A step of the user's that would end or replace the home, as its lines and the box tell it.
struct LeavingTheHome {
    std::string by;         // what the user did: "Ctrl+Q", "the window's close", "link opened"
    std::string then;       // what follows when the step goes on: "the program closes"
    std::string before;     // the question's end: "before Velmora closes"
    std::string cancelled;  // the line of Cancel: "closing cancelled: the program keeps running"
    std::string stays;      // the end of the line of a failed save: "The program keeps running."
};

// Saves the home to its own file, as Save of the question does: the home's file, or for a
// home in no file of the user's the first free "Untitled.home", "Untitled 2.home", ...
// The line says where it went ("saved the home to <file> (2 objects)") or why it did not
// ("the home could not be saved to <file>: <reason> Cause: <what the log names>.").
struct HomeSaved {
    bool saved = false;
    std::string line;
};
HomeSaved SaveTheHomeToItsFile();

// Whether the step may go on. Every case has its line through `report`: the step itself
// ("<by>: <then>", with where unsaved changes stand off-screen), the question asked and
// its answer on a display.
bool MayLeaveTheHome(const LeavingTheHome& step, const std::function<void(const std::string&)>& report);

}  // namespace velmora::ui
