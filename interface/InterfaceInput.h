// The user interface's input: what the user interface registers with the input
// manager once it is loaded, and what it tells the user about input.
//
//  - its manager (KVRUIManagerBase; the plan fills the window, so no point lies
//    on the user interface) and its observer of the window's events, which keeps
//    the typed text and tells it at Return ("typed: ..."; Escape empties it; Return
//    alone goes to the log);
//  - named observers with bindings in the standard input handler's keymap
//    (KVRStdInputHandler::AddKeymap), each binding's action reported as it
//    happens ("key ...: ..."):
//      "UIApplication": "ID_Exit" (Alt+F4, and the window's close, which the
//        input manager simulates as its release) and "ID_Quit" (Ctrl+Q) close
//        the program (below); the debug keys Ctrl+Shift+N (normals), A (local
//        axes), R (render statistics), C and X (take and drop a camera snapshot)
//        go on to the application observer as its events 5, 6, 7, 9 and 10;
//      "UITools": keys 1-8 choose the tool, Delete, F and G delete, flip and
//        group the selection, Page Up/Down change the level, Escape clears the
//        selection, the arrows walk (up, down) and turn (left, right) the
//        camera; the left button selects what lies under the mouse and a drag
//        moves it (the Move tool) or turns it (the Rotate tool), the input state
//        being 2 meanwhile; the wheel zooms the plan;
//      "UIEdit": Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+S saves the
//        home to its file (a home in no file of the user's to the first free
//        Untitled name, as the close question's Save does);
//      "UIRuler": while the tool is the Ruler its measuring event masks the
//        left button's binding of "UITools" (MaskKeyMapping), so two clicks
//        measure a distance; another tool unmasks it.
//  - the application messages it hears: InterprocessMessageReceived (text from
//    another process), RequestExitApplication, InputStateChanged (to the log: the
//    input's inner state), InputReset;
//  - Watch, once a frame, closes the program when the user asked to, and tells
//    what changed that the user sees: the window's focus, the display's debug
//    views, the render statistics, the occlusion switch, the camera snapshots; and
//    in the log alone, the program's idling (the main thread sleeping after 5 s
//    without input, and the input that ends it).
// Closing: a home without changes since its last save lets the program end at once; with
// changes, the question of InterfaceUnsaved.h (Save / Don't save / Cancel on a display, the
// line saying what was not saved off-screen) comes first.
// Main thread only; it lives from the user interface's start until the input
// manager goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

class KVRInput;

namespace velmora::ui {

struct SessionState;

class InterfaceInput {
public:
    using Reporter = std::function<void(const std::string&)>;
    // A click chooses an object for the session as `select` does (ChooseObject).
    InterfaceInput(KVRInput& input, Reporter report, SessionState& state);
    ~InterfaceInput();
    InterfaceInput(const InterfaceInput&) = delete;
    InterfaceInput& operator=(const InterfaceInput&) = delete;

    void Watch();

    struct Parts;

private:
    std::unique_ptr<Parts> parts_;
};

// The program on the user's display (a person is there to answer a box), or off-screen.
bool ProgramOnDisplay();

}  // namespace velmora::ui
