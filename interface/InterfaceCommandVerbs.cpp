/*
 * Runs the editing, display, account, query, wait and quit steps of a session, and puts what came
 * of them into plain words. A Play function takes its arguments from the step, calls the main
 * task, the selection or the undo manager, and hands a line of text to the player. ActOnSelection
 * and UndoOrRedo return their text instead of reporting it, so they work without a player. Several
 * commands give no usable result of their own, so the code reads the home or the task before and
 * after the call and words the difference; the first reading has to stay ahead of the command. The
 * id in the session state links the steps: ChooseObject and PlaySelect write it, and a later
 * `select last` looks it up.
 */
#include "interface/InterfaceCommandVerbs.h"
#include "interface/InterfaceMessages.h"

#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVRTask.h"
#include "KVR/online/KVRHomeManager.h"
#include "interface/InterfaceUnsaved.h"
#include <algorithm>
#include <optional>
#include <set>

#include "standins/KVRCore/KVRCheckPointSerialiseHome.h"
#include "standins/KVRCore/KVRComponentRecords.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRVisibilityAndEditingLockManager.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "Pyx/PyxBasis/PyxWindow.h"

namespace velmora::ui {

namespace {

using Kind = SessionStep::Kind;

// Null when there is no world yet, so callers test the result before they use it.
KVRSelection* Selection() {
    KVRWorldManager* world = CurrentWorld();
    return world ? world->GetSelection() : nullptr;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string ToolName(KVRTask* task) { return Text(KVRTask::ConvertToolIDToToolStateString(task->GetToolStateID())); }

// The size the main window has now (the display's window; the task's record of it follows
// only the display's own mode changes, not the user's sizing).
std::string WindowSize(KVRTask* task) {
    KVRCore* core = GetCore();
    const Pyx::Display* display = core && core->GetRenderKernel() ? core->GetRenderKernel()->GetDisplay() : nullptr;
    // The task's own record is the fallback for when the core, its render kernel or the display is
    // missing.
    const Pyx::Size size = display ? display->GetWindowSize() : task->GetWindowSize();
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The resolution setting ("-1280") in words.
std::string Resolution(KVRTask* task) {
    std::string suffix = Text(task->GetResolutionSuffix());
    // Only a leading dash goes: "-1280" becomes "1280 pixels wide".
    if (!suffix.empty() && suffix[0] == '-') suffix.erase(0, 1);
    return suffix + " pixels wide";
}

// Whether the program asked to be restarted, and whether that was agreed to.
std::string RestartAnswer(const SessionState& state, KVRTask* task) {
    // Agreement is tested before the mere request, because a restart that was asked for and then
    // accepted would otherwise be reported as still waiting for an answer. Either the session's
    // flag or the task's own is enough.
    if (state.restartAccepted || task->WasApplicationRestartRequested())
        return "yes, and it is agreed to: the program starts again when it ends";
    if (state.restartAsked) return "yes: the program asked to be restarted; nobody has agreed to it yet";
    return "no";
}

std::string HomeAnswer(KVRTask* task) {
    KVRHomeManager* manager = task->GetHomeManager();
    // A missing home manager and an empty file name both read as "(unsaved)".
    std::string answer = manager && manager->GetHomeFilename().Length() ? Shown(manager->GetHomeFilename()) : "(unsaved)";
    return answer + ", " + Count(HomeObjectCount(), "object");
}

// What the dialog-box mode lacks here, in words: it needs an exclusive full-screen display
// whose window has the focus, drawn by a Direct3D 9 device.
std::string DialogModeMissing() {
    KVRCore* core = GetCore();
    Pyx::Display* display = core && core->GetRenderKernel() ? core->GetRenderKernel()->GetDisplay() : nullptr;
    if (!display) return "there is no display";
    std::string missing;
    // Joins the reasons with "; " and puts nothing before the first, so two missing conditions
    // read as one sentence. All three conditions are tested, so the answer lists everything
    // lacking and not just the first thing found.
    auto add = [&](const char* what) { missing += (missing.empty() ? "" : "; ") + std::string(what); };
    if (display->GetCurrentScreenMode() != 2) add("the display is not exclusive full screen");
    if (!display->GetWindow() || !display->GetWindow()->IsActive()) add("the window does not have the focus");
    if (!display->GetD3D9Device()) add("the display draws with OpenGL, and the mode needs a Direct3D 9 device");
    // With the three conditions met there is nothing left to name but the device itself. This
    // reads correctly only after an attempt to switch the mode on has failed, which is when
    // PlayDialogMode calls it.
    return missing.empty() ? "the Direct3D 9 device refused it" : missing;
}

// Why the selected object did not flip.
std::string WhyNoFlip(KVRObject* object) {
    // The tests run from the most specific reason to the most general, and the first that fits is
    // the answer. The crate test stands before the component test so that a crate is explained by
    // its download and not dismissed as something that does not flip.
    if (!object) return "the selection has no object of its own (a group or a part of the home's file)";
    const std::string words = ObjectWords(object);
    if (object->IsType(KVRObject::CrateType))
        return words + " is a crate standing in for component " + std::to_string(ComponentOf(object)) +
               " while its files download; the component can be flipped once they are in (wait-download)";
    if (!object->IsType(KVRObject::ComponentType)) return words + " is not a component, and only components flip";
    KVRCore* core = GetCore();
    // The optional has three outcomes. Only a record that was found and says no ends the search
    // here; an empty result means the record gave no answer, and the later reasons are tried.
    const std::optional<bool> can = ComponentCanFlip(core ? core->GetLocalQueryGroup() : nullptr, object->GetComponentID());
    if (can && !*can)
        return "component " + std::to_string(object->GetComponentID()) + " (" + words + ") cannot be flipped: its record says so";
    KVRVisibilityAndEditingLockManager* locks = core ? core->GetVisibilityAndEditingLockManager() : nullptr;
    if (locks && locks->IsEditingLockSet(object->GetClassification()))
        return "editing of " + words + "'s kind of component is locked";
    return "the home model refused to flip " + words;
}

}  // namespace

std::string ActOnSelection(SelectionAction action) {
    KVRTask* task = GetTask();
    KVRSelection* selection = Selection();
    // This is a copy of the list, taken before the action changes the selection. A missing
    // selection gives an empty list, so past the emptiness test below `selection` is known not to
    // be null and the cases use it unchecked.
    const std::vector<KVRObject*> selected = selection ? selection->GetSelected() : std::vector<KVRObject*>();
    const char* done = action == SelectionAction::Delete ? "deleted" : action == SelectionAction::Flip ? "flipped" : "grouped";
    if (selected.empty()) return std::string("nothing is selected, so nothing was ") + done;
    switch (action) {
        case SelectionAction::Delete: {
            // The number deleted comes from the home's object count on both sides of the call, not
            // from the size of the selection, so objects that go along with the selected ones are
            // counted too. With 5 objects before and 3 after, the answer is "deleted 2 objects;
            // the home holds 3 objects". The test for `after >= before` also keeps the unsigned
            // subtraction from wrapping round.
            const std::size_t before = HomeObjectCount();
            task->DeleteSelectedObject();
            const std::size_t after = HomeObjectCount();
            if (after >= before) return "the selection was not deleted; the home holds " + Count(after, "object");
            return "deleted " + Count(before - after, "object") + "; the home holds " + Count(after, "object");
        }
        case SelectionAction::Flip: {
            // The highlighted object stands for the whole selection here. Its flipped state is
            // read before the command, and an unchanged state afterwards means the flip did not
            // happen. A second successful flip leaves the object unflipped, which the answer words
            // as "back".
            KVRObject* object = selection->GetHighlightedObject();
            const bool was = object && object->IsFlipped();
            task->FlipSelectedObject();
            if (!object || object->IsFlipped() == was) return "the selection cannot be flipped: " + WhyNoFlip(object);
            return "flipped " + ObjectWords(object) + (object->IsFlipped() ? "" : " back");
        }
        case SelectionAction::Group:
            break;
    }
    KVRObject* highlighted = selection->GetHighlightedObject();
    KVRObject* parent = highlighted ? highlighted->GetParent() : nullptr;
    KVRHome* home = CurrentHome();
    // An object can be grouped in two ways: its parent carries a snapped group, or the home
    // assigns it a group from its file. Either is enough, but without a parent the answer is "no
    // group" in both cases.
    const bool fileGroup = home && home->FileGroupOf(highlighted) != 0;
    if (!parent || (!parent->GetSnappedObjectGroup() && !fileGroup)) return "the selection belongs to no group";
    task->SelectGroupFromSelectedObject();
    // The list is fetched again because the command has just changed it; `selected` still holds
    // the objects from before.
    return "selected its group: " + Count(selection->GetSelected().size(), "object") + " selected";
}

void ChooseObject(SessionState& state, KVRObject* object) {
    if (KVRSelection* selection = Selection()) selection->Choose(object);
    if (!object) return;
    // The id is kept and not the pointer, so `select last` can look the object up again and notice
    // when it has left the home.
    state.insertedId = object->GetLocalUniqueID();
    state.insertedComponent = -1;  // `last` and `paint` follow this object, and no other
}

namespace {

// What an undo step changed, in words ("the delete of Oak Chair", "the move of 2 objects"),
// read from the step itself: what it put in the home, took away or changed of each object,
// and the levels and rooms it added or took. A step that did several kinds of things at once
// is "the latest change".
std::string WhatTheStepDid(const KVRCheckPointOperation* step, std::size_t objectsChanged) {
    // The cast gives null for a null step as well as for a step of another kind, and both get the
    // general wording. Past this test the list of deltas is not empty, which the calls to front()
    // and back() further down rely on.
    const auto* home = dynamic_cast<const KVRCheckPointSerialiseHome*>(step);
    if (!home || home->GetChanges().empty()) return "the latest change";
    const std::vector<KVRHomeDelta>& deltas = home->GetChanges();
    // Each object as the step found it and left it (the model's own changes that joined the
    // step, a crate that gave way to its component, are part of it).
    struct Sides {
        // One object's net change over the whole step. A null `before` means the object was not in
        // the home when the step began, a null `after` that it was not there at the end. The state
        // pointers are borrowed from the step's deltas and must not outlive them.
        KVRObject* object;
        const KVRPlacedState* before;
        const KVRPlacedState* after;
    };
    std::vector<Sides> objects;
    for (const KVRHomeDelta& delta : deltas)
        for (const KVRHomeDelta::Change& change : delta.changes) {
            KVRObject* object = change.object.Get();
            auto at = std::find_if(objects.begin(), objects.end(), [&](const Sides& o) { return o.object == object; });
            // The first change of an object fixes its `before`, and each later one replaces only
            // its `after`. Changes from A to B and from B to C thus count as one from A to C, and
            // an object inserted and then moved in the same step is just an insert. One that came
            // and went within the step has neither side and adds no kind.
            if (at == objects.end()) objects.push_back({object, change.before.get(), change.after.get()});
            else at->after = change.after.get();
        }
    std::set<std::string> kinds;
    std::vector<KVRObject*> touched;
    for (const Sides& o : objects) {
        const std::size_t had = kinds.size();
        if (!o.before && o.after) kinds.insert("insert");
        else if (o.before && !o.after) kinds.insert("delete");
        else if (o.before && o.after) {
            // An object present on both sides may add several kinds at once: one that was both
            // moved and turned gives two, and the step is then too mixed to be named.
            const KVRObject::State& a = o.before->state;
            const KVRObject::State& b = o.after->state;
            if (a.position.x != b.position.x || a.position.y != b.position.y || a.position.z != b.position.z)
                kinds.insert("move");
            if (a.orientation.x != b.orientation.x || a.orientation.y != b.orientation.y ||
                a.orientation.z != b.orientation.z || a.orientation.w != b.orientation.w)
                kinds.insert("turn");
            if (a.flipped != b.flipped) kinds.insert("flip");
            if (a.level != b.level) kinds.insert("change of level");
            if (!(a.displayName == b.displayName)) kinds.insert("naming");
            if (a.snappedGroup != b.snappedGroup) kinds.insert("grouping");
            // Component slots are compared by key and by the object they point to, in order. The
            // four-iterator form of std::equal also reports a difference when the two lists differ
            // in length.
            if (a.values != b.values || a.materialSlots != b.materialSlots ||
                !std::equal(a.components.begin(), a.components.end(), b.components.begin(), b.components.end(),
                            [](const auto& x, const auto& y) { return x.first == y.first && x.second.Get() == y.second.Get(); }))
                kinds.insert("paint and slots");
        }
        // An object counts as touched when it brought a new kind or when its state differs between
        // the two sides. A second insert or delete does neither, having one side only and a kind
        // already in the set, so `touched` then holds just the first such object. The full number
        // comes from `objectsChanged` below.
        if (kinds.size() != had || (o.before && o.after && !(o.before->state == o.after->state))) touched.push_back(o.object);
    }
    // The counts span the whole step, from before its first delta to after its last, so whatever
    // cancels out in between does not show.
    const KVRHomeCounts& first = deltas.front().before;
    const KVRHomeCounts& last = deltas.back().after;
    // The order of these tests decides the wording. Growth in records wins over everything else.
    // The removal of a level may take objects with it, while a new level is named as such only if
    // no object changed. What remains needs exactly one kind to get a name.
    if (last.records > first.records) return "the merge of a room";
    if (last.levels.count < first.levels.count)
        return kinds.empty() ? "the removal of a level" : "the removal of a level and its objects";
    if (last.levels.count > first.levels.count && kinds.empty()) return "the new level";
    if (kinds.size() != 1 || touched.empty()) return "the latest change";
    // Objects of the home's file that were never reached come and go as records: the count of
    // the home's objects says how many an insert or a delete took.
    const bool counted = *kinds.begin() == "insert" || *kinds.begin() == "delete";
    // Three deleted objects give `touched` a size of 1 and `objectsChanged` a value of 3, so the
    // answer is "the delete of 3 objects". Kinds other than insert and delete leave the home's
    // count alone and rely on `touched`: two moved objects give "the move of 2 objects".
    // ObjectWords is used only for a single object.
    const std::size_t many = counted ? std::max(objectsChanged, touched.size()) : touched.size();
    const std::string what = many == 1 ? ObjectWords(touched.front()) : Count(many, "object");
    return "the " + *kinds.begin() + " of " + what;
}

}  // namespace

std::string UndoOrRedo(UndoAction action) {
    KVRCore* core = GetCore();
    KVRUndoManager* undo = core ? core->GetUndoManager() : nullptr;
    const bool undoing = action == UndoAction::Undo;
    const std::string verb = undoing ? "undo" : "redo";
    if (!undo || !CurrentHome()) return "nothing to " + verb + ": there is no home yet";
    // The counts are read when the lambda is called, so after a successful step they already
    // include it.
    const auto steps = [undo] {
        return "(" + Count(undo->GetUndoLevelCount(), "step") + " to undo, " + std::to_string(undo->GetRedoLevelCount()) +
               " to redo)";
    };
    // Levels and object count are copied before the step runs, since afterwards the home shows
    // only the new state.
    const KVRHomeLevels before = CurrentHome()->GetLevels();
    const std::size_t objectsBefore = HomeObjectCount();
    if (undoing ? undo->Undo() : undo->Redo()) {
        // The step stands on the other side now.
        const std::size_t objects = HomeObjectCount();
        // An undo can add objects as well as remove them, so the larger count is placed first to
        // keep the unsigned difference from wrapping: 3 to 5 and 5 to 3 both give 2.
        const std::string what = WhatTheStepDid(undoing ? undo->GetLatestRedoLevel() : undo->GetLatestUndoLevel(),
                                                objects > objectsBefore ? objects - objectsBefore : objectsBefore - objects);
        std::string line = std::string(undoing ? "undid " : "redid ") + what + "; the home holds " + Count(objects, "object");
        // The home is asked for again after the step and may be null, in which case the sentence
        // about levels is left out.
        KVRHome* home = CurrentHome();
        const KVRHomeLevels after = home ? home->GetLevels() : KVRHomeLevels();
        if (home && !(after == before)) {
            // The levels by their numbers on the side where they stand.
            const auto numbers = [](const KVRHomeLevels& in, const KVRHomeLevels& notIn) {
                // Finds the ids that stand in the first set but not in the second; a negative
                // NumberOf means not found. Index 0 is level 1. If the first set holds A, B and C
                // and the second A and B, the result is "level 3".
                std::vector<uint32_t> found;
                for (uint32_t i = 0; i < in.count; ++i)
                    if (notIn.NumberOf(in.ids[i]) < 0) found.push_back(i + 1);
                std::string words;
                // The last number is joined by "and", the earlier ones by commas: 2, 3 and 4 give
                // "levels 2, 3 and 4". With nothing found the text stays empty, which the caller
                // uses as its test.
                for (std::size_t k = 0; k < found.size(); ++k)
                    words += (k == 0 ? "" : k + 1 == found.size() ? " and " : ", ") + std::to_string(found[k]);
                return found.empty() ? words : (found.size() == 1 ? "level " : "levels ") + words;
            };
            const std::string gone = numbers(before, after), returned = numbers(after, before);
            std::string what;
            if (!gone.empty()) what = "it took away " + gone;
            if (!returned.empty()) what += (what.empty() ? "it brought back " : " and brought back ") + returned;
            // The two sets can differ although no level came or went, since the comparison covers
            // more than the missing ids; the general wording serves that case.
            line += "; " + (what.empty() ? std::string("the levels changed") : what) + ": " + LevelWords();
        }
        return line + " " + steps();
    }
    // Why not: the steps kept say it.
    const std::size_t other = undoing ? undo->GetRedoLevelCount() : undo->GetUndoLevelCount();
    if (other == 0) return "nothing to " + verb + ": no change was made to the home since it was started or opened " + steps();
    return "nothing to " + verb + (undoing ? ": every change kept was undone " : ": no undone change waits to be redone ") +
           steps();
}

StepResult PlayUndoRedo(Player& player, const SessionStep& step, float) {
    player.Report(UndoOrRedo(step.kind == Kind::Undo ? UndoAction::Undo : UndoAction::Redo));
    return StepResult::Done;
}

StepResult PlayTool(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    task->SetToolState(P(step.choices[0]));
    // The name is read back from the task, so the line tells which tool is in force and not which
    // one was asked for.
    player.Report("the tool is now " + ToolName(task));
    return StepResult::Done;
}

StepResult PlaySelect(Player& player, const SessionStep& step, float) {
    KVRSelection* selection = Selection();
    if (!selection) return player.Fail("select: there is no selection");
    // The old selection is cleared before the words are looked at, so a name that is refused
    // further down leaves nothing selected.
    selection->Choose(nullptr);
    const std::string& words = step.texts[0];
    if (words == "none") {
        player.Report("nothing is selected");
        return StepResult::Done;
    }
    if (words != "last") {
        // An object of the home by its id or its name, placed in this run or read from the
        // home's file; a name two objects share is refused with their ids.
        KVRObject* named = nullptr;
        // ObjectNamed answers with the reason for a refusal; an empty answer means that `named`
        // was filled in.
        if (const std::string refused = ObjectNamed(words, named); !refused.empty())
            return player.Fail("select " + words + ": " + refused);
        ChooseObject(player.state, named);
        player.Report("selected " + ObjectWords(named));
        return StepResult::Done;
    }
    // The inserted object, or what replaced it (a crate becomes its component once the
    // download is done). Before anything was inserted: the newest object placed in the
    // world.
    KVRWorldManager* world = CurrentWorld();
    const std::string named = Text(player.state.insertedId);
    KVRObject* object = nullptr;
    if (player.state.insertedId.Length() != 0) {
        object = PlacedObject(player.state.insertedId);
        // Once an id has been recorded, a failed lookup ends the step. It does not fall back on
        // the newest object, which could be a different one from what the user means by `last`.
        if (!object)
            return player.Fail("select last: the object inserted last (" + named +
                               ") is no longer in the home (deleted, undone or replaced by a new home)");
    } else if (world && !world->GetRootObject()->GetChildren().empty()) {
        object = world->GetRootObject()->GetChildren().back();
    }
    if (!object) return player.Fail("select last: no inserted object is left");
    // This calls the selection directly and not ChooseObject, which would reset
    // `insertedComponent` to -1; selecting the same object again leaves that value as it was.
    selection->Choose(object);
    // The object found may have replaced the one inserted, so its own id is stored for the next
    // `last`.
    player.state.insertedId = object->GetLocalUniqueID();
    player.Report("selected " + ObjectWords(object));
    return StepResult::Done;
}

StepResult PlaySelectionCommand(Player& player, const SessionStep& step, float) {
    const SelectionAction action = step.kind == Kind::Delete ? SelectionAction::Delete
                                   : step.kind == Kind::Flip ? SelectionAction::Flip
                                                             : SelectionAction::Group;
    const char* verb = step.kind == Kind::Delete ? "delete" : step.kind == Kind::Flip ? "flip" : "group";
    // A refusal is part of the answer and not a failure: "nothing is selected" still ends the step
    // as Done, and the session goes on.
    player.Report(std::string(verb) + ": " + ActOnSelection(action));
    return StepResult::Done;
}

StepResult PlayLevel(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    KVRHome* home = CurrentHome();
    KVRCore* core = GetCore();
    KVRVisibilityAndEditingLockManager* locks = core ? core->GetVisibilityAndEditingLockManager() : nullptr;
    // A lambda because the switch has to be read twice, before and after the level command.
    // Without a lock manager it counts as off.
    const auto levelsAbove = [&] { return locks && locks->GetVisibilityDualStateToggle(0); };
    const int32_t was = home ? home->GetCurrentLevelInt() : 0;
    const bool shownBefore = levelsAbove();
    const bool up = step.choices[0] == "up";
    if (up) task->SetCurrentLevelToLevelAbove();
    else task->SetCurrentLevelToLevelBelow();
    const std::string levels = LevelWords();
    if (levels.empty()) return player.Fail("level: the home model has no home");
    // Where the level stayed, why: the top or the lowest level, or the view of the levels
    // above that `level up` on the top level switches on and the next `level down` off.
    std::string stayed;
    if (home && home->GetCurrentLevelInt() == was) {
        // All three conditions are needed to blame the view: the step went down, the view was on
        // before, and it is off now. In any other case an unchanged level number means that the
        // end was reached in the direction asked for.
        if (!up && shownBefore && !levelsAbove())
            stayed = " (the level stays: this switched off the view of the levels above, which level up on the top "
                     "level had switched on)";
        else
            stayed = up ? " (the top level)" : " (the lowest level)";
    }
    player.Report("level " + step.choices[0] + ": " + levels + stayed);
    return StepResult::Done;
}

StepResult PlayDisplay(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    const std::string& mode = step.choices[0];
    // "up" passes true to SelectNextMode and "down" false. Any word that is not one of the three
    // commands is taken as a resolution: "1024" selects 0, "1280" selects 1 and anything else 2.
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
    // The request can be refused, so the mode is read back. Reasons are collected only when it was
    // asked for and is still off; switching it off gives none.
    const bool now = task->IsDialogBoxModeOn();
    const std::string missing = on && !now ? DialogModeMissing() : std::string();
    player.Report("dialog-box mode is " + std::string(now ? "on" : "off") +
                  (missing.empty() ? "" : " (it cannot be switched on: " + missing + ")"));
    return StepResult::Done;
}

StepResult PlayMinimise(Player& player, const SessionStep&, float) {
    GetTask()->MinimiseApplication();
    player.Report("the window is minimised");
    return StepResult::Done;
}

StepResult PlayLogin(Player& player, const SessionStep& step, float) {
    // The step carries the account number, then the name and the password as its two texts. The
    // report repeats the number and the name but leaves the password out.
    const int32_t account = step.integers[0];
    const std::string& name = step.texts[0];
    GetTask()->SetLoginUsernameAndPassword(account, P(name), P(step.texts[1]));
    // Nothing checks them here: the web service does, when a home is shared or fetched.
    // The program keeps all three for this run; its settings record only the name, as the
    // last user.
    player.Report("the program keeps the account " + std::to_string(account) + " (" + name +
                  ") and its password for this run; the settings record only the name, as the last user; the web "
                  "service checks the account when a home is shared or fetched");
    return StepResult::Done;
}

StepResult PlayAsk(Player& player, const SessionStep& step, float) {
    KVRTask* task = GetTask();
    const std::string& what = step.choices[0];
    // Stays empty for a word that the chain below does not know. The restart answer is the one
    // that also needs the session's state, because the session records the request and its
    // acceptance there.
    std::string answer;
    if (what == "fullscreen") answer = YesNo(task->IsFullscreen());
    else if (what == "tool") answer = ToolName(task);
    else if (what == "resolution") answer = Resolution(task);
    else if (what == "window") answer = WindowSize(task);
    else if (what == "loading") answer = YesNo(task->IsHomeLoadingFromFile());
    else if (what == "deleting") answer = YesNo(task->IsShuttingdownOrDeletingHome());
    else if (what == "welcome") answer = std::to_string(task->IncrementWelcomePageCount());
    else if (what == "restart") answer = RestartAnswer(player.state, task);
    else if (what == "online") answer = YesNo(task->IsAccessingInternet());
    else if (what == "home") answer = HomeAnswer(task);
    player.Report(what + ": " + answer);
    return StepResult::Done;
}

StepResult PlayWait(Player& player, const SessionStep& step, float seconds) {
    StepClock& clock = player.clock;
    clock.Start();
    clock.Pass(seconds);
    // Waiting brings the step back with the next frame's seconds, so the wait ends on the first
    // frame that reaches the limit and may run slightly over it. The report drops the fraction:
    // 2.5 seconds waited reads "waited 2 s".
    if (clock.waited < step.seconds) return StepResult::Waiting;
    player.Report("waited " + std::to_string(static_cast<long>(clock.waited)) + " s");
    return StepResult::Done;
}

StepResult PlayQuit(Player& player, const SessionStep&, float) {
    // The report comes before Quit, so the unsaved changes are read while the home is still as the
    // user left it.
    player.Report(Continued("quitting", UnsavedChanges()));
    GetTask()->Quit();
    return StepResult::Done;
}

}  // namespace velmora::ui
