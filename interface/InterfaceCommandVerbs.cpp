#include "interface/InterfaceCommandVerbs.h"

#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeManager.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"

namespace velmora::ui {

namespace {

using Kind = SessionStep::Kind;

KVRSelection* Selection() {
    KVRWorldManager* world = CurrentWorld();
    return world ? world->GetSelection() : nullptr;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string ToolName(KVRTask* task) { return Text(KVRTask::ConvertToolIDToToolStateString(task->GetToolStateID())); }

std::string WindowSize(KVRTask* task) {
    const Pyx::Size size = task->GetWindowSize();
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The resolution setting ("-1280") in words.
std::string Resolution(KVRTask* task) {
    std::string suffix = Text(task->GetResolutionSuffix());
    if (!suffix.empty() && suffix[0] == '-') suffix.erase(0, 1);
    return suffix + " pixels wide";
}

std::string HomeAnswer(KVRTask* task) {
    KVRHomeManager* manager = task->GetHomeManager();
    std::string answer = manager && manager->GetHomeFilename().Length() ? Shown(manager->GetHomeFilename()) : "(unsaved)";
    return answer + ", " + std::to_string(HomeObjectCount()) + " objects";
}

}  // namespace

StepResult PlayUndoRedo(Player& player, const SessionStep& step, float) {
    KVRCore* core = GetCore();
    KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    const std::string verb = step.kind == Kind::Undo ? "undo" : "redo";
    const bool done = undo && (step.kind == Kind::Undo ? undo->Undo() : undo->Redo());
    player.Report(verb + ": " + (done ? "done" : "nothing to " + verb) + " (" +
                  std::to_string(undo ? undo->GetUndoLevelCount() : 0) + " steps to undo)");
    return StepResult::Done;
}

StepResult PlayTool(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    task->SetToolState(P(step.choices[0]));
    player.Report("the tool is now " + ToolName(task));
    return StepResult::Done;
}

StepResult PlaySelect(Player& player, const SessionStep& step, float) {
    KVRSelection* selection = Selection();
    if (!selection) return player.Fail("select: there is no selection");
    selection->RemoveAllSelections(false);
    if (step.choices[0] == "none") {
        player.Report("nothing is selected");
        return StepResult::Done;
    }
    // The inserted object, or what replaced it (a crate becomes its component once the
    // download is done): the newest object placed in the world.
    KVRWorldManager* world = CurrentWorld();
    KVRObject* object = KVRObject::GetObjectByLocalUniqueID(player.state.insertedId);
    if (!object && world && !world->GetRootObject()->GetChildren().empty())
        object = world->GetRootObject()->GetChildren().back();
    if (!object) return player.Fail("select last: no inserted object is left");
    selection->AddSelection(object);
    selection->SetHighlightedObject(object);
    player.state.insertedId = object->GetLocalUniqueID();
    player.Report("selected " + Text(player.state.insertedId));
    return StepResult::Done;
}

StepResult PlaySelectionCommand(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    KVRSelection* selection = Selection();
    const std::size_t before = selection ? selection->GetSelected().size() : 0;
    std::string verb;
    if (step.kind == Kind::Delete) {
        task->DeleteSelectedObject();
        verb = "delete";
    } else if (step.kind == Kind::Flip) {
        task->FlipSelectedObject();
        verb = "flip";
    } else {
        task->SelectGroupFromSelectedObject();
        verb = "group";
    }
    const std::size_t after = selection ? selection->GetSelected().size() : 0;
    player.Report(verb + ": " + std::to_string(before) + " selected before, " + std::to_string(after) +
                  " after; the home holds " + std::to_string(HomeObjectCount()) + " objects");
    return StepResult::Done;
}

StepResult PlayLevel(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    if (step.choices[0] == "up") task->SetCurrentLevelToLevelAbove();
    else task->SetCurrentLevelToLevelBelow();
    KVRHome* home = CurrentHome();
    player.Report("the current level is " + std::to_string(home ? home->GetCurrentLevelInt() : 0));
    return StepResult::Done;
}

StepResult PlayDisplay(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    const std::string& mode = step.choices[0];
    if (mode == "toggle") task->ToggleWindowedMode();
    else if (mode == "up" || mode == "down") task->SelectNextMode(mode == "up");
    else task->SetResolution(mode == "1024" ? 0 : mode == "1280" ? 1 : 2);
    player.Report("the display is " + std::string(task->IsFullscreen() ? "full screen" : "a window") + " of " +
                  WindowSize(task) + " (the resolution setting: " + Resolution(task) + ")");
    return StepResult::Done;
}

StepResult PlayDialogMode(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    const bool on = step.choices[0] == "on";
    task->SetDialogBoxMode(on, false);
    player.Report("dialog-box mode is " + std::string(task->IsDialogBoxModeOn() ? "on" : "off") +
                  (on && !task->IsDialogBoxModeOn()
                       ? " (it acts only on an exclusive full-screen display whose window is active)"
                       : ""));
    return StepResult::Done;
}

StepResult PlayMinimise(Player& player, const SessionStep&, float) {
    GetTask()->MinimiseApplication();
    player.Report("the window is minimised");
    return StepResult::Done;
}

StepResult PlayLogin(Player& player, const SessionStep& step, float) {
    const int32_t account = step.integers[0];
    const std::string& name = step.texts[0];
    GetTask()->SetLoginUsernameAndPassword(account, P(name), P(step.texts[1]));
    // Nothing checks them here: the web service does, when a home is shared or fetched.
    player.Report("stored the account " + std::to_string(account) + " (" + name +
                  ") and its password in the settings; the web service checks them when a home is shared or fetched");
    return StepResult::Done;
}

StepResult PlayAsk(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    const std::string& what = step.choices[0];
    std::string answer;
    if (what == "fullscreen") answer = YesNo(task->IsFullscreen());
    else if (what == "tool") answer = ToolName(task);
    else if (what == "resolution") answer = Resolution(task);
    else if (what == "window") answer = WindowSize(task);
    else if (what == "loading") answer = YesNo(task->IsHomeLoadingFromFile());
    else if (what == "deleting") answer = YesNo(task->IsShuttingdownOrDeletingHome());
    else if (what == "welcome") answer = std::to_string(task->IncrementWelcomePageCount());
    else if (what == "restart") answer = YesNo(task->WasApplicationRestartRequested());
    else if (what == "online") answer = YesNo(task->IsAccessingInternet());
    else if (what == "home") answer = HomeAnswer(task);
    player.Report(what + ": " + answer);
    return StepResult::Done;
}

StepResult PlayWait(Player& player, const SessionStep& step, float seconds) {
    StepClock& clock = player.clock;
    clock.Start();
    clock.Pass(seconds);
    if (clock.waited < step.seconds) return StepResult::Waiting;
    player.Report("waited " + std::to_string(static_cast<long>(clock.waited)) + " s");
    return StepResult::Done;
}

StepResult PlayQuit(Player& player, const SessionStep&, float) {
    player.Report("quitting");
    GetTask()->Quit();
    return StepResult::Done;
}

}  // namespace velmora::ui
