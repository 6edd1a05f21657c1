// Editing and the main task's commands and queries.
//   undo, redo                 the core's undo manager
//   tool, select, delete, flip, group, level, display, dialog-mode, minimise, login, ask
//                              the main task's commands and queries (select last: the
//                              object inserted or chosen last, by `select` or a click, or
//                              the newest object of the world)
//   wait                       frames pass for the step's seconds
//   quit                       KVRTask::Quit; the session succeeds
#pragma once

#include <string>

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

// Delete, flip and group act on the selection for the keys and the verbs alike; the
// answer says what came of it ("deleted 1 object; the home holds 2 objects", "nothing is
// selected, so nothing was flipped").
enum class SelectionAction { Delete, Flip, Group };
std::string ActOnSelection(SelectionAction action);

// The user chose an object, by a click on it or a `select` naming it, and both do the
// same: it is the whole selection and the one the user chose last (the highlight,
// KVRSelection::Choose), and the object `last`, `set-slot last` and `paint` work on next.
// Null: nothing is selected, and what `last` names stays.
void ChooseObject(SessionState& state, KVRObject* object);

// Undo and redo for the keys and the verbs alike: the answer says what came of it ("undid
// the latest change; the home holds 2 objects (1 step to undo, 1 to redo)"), or why nothing
// could be done ("nothing to redo: no undone change waits to be redone (...)"). A step that
// added or removed levels also names the levels it took away or brought back and the level
// then worked on ("...; it took away level 3: working on level 2 of 2 (...)").
enum class UndoAction { Undo, Redo };
std::string UndoOrRedo(UndoAction action);

StepResult PlayUndoRedo(Player& player, const SessionStep& step, float seconds);
StepResult PlayTool(Player& player, const SessionStep& step, float seconds);
StepResult PlaySelect(Player& player, const SessionStep& step, float seconds);
// delete, flip and group act on the selection alike.
StepResult PlaySelectionCommand(Player& player, const SessionStep& step, float seconds);
StepResult PlayLevel(Player& player, const SessionStep& step, float seconds);
StepResult PlayDisplay(Player& player, const SessionStep& step, float seconds);
StepResult PlayDialogMode(Player& player, const SessionStep& step, float seconds);
StepResult PlayMinimise(Player& player, const SessionStep& step, float seconds);
StepResult PlayLogin(Player& player, const SessionStep& step, float seconds);
StepResult PlayAsk(Player& player, const SessionStep& step, float seconds);
StepResult PlayWait(Player& player, const SessionStep& step, float seconds);
StepResult PlayQuit(Player& player, const SessionStep& step, float seconds);

}  // namespace velmora::ui
