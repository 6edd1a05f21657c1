/*
 * Turns keys, mouse, typed text and program events into changes of the home, and tells the user in
 * words what happened. InterfaceInput owns one Parts object whose observers are registered with
 * the input manager and the event system; bindings arrive in the observers' OnKeymapEvent, other
 * events in Parts::OnEvent. Clicks choose objects through the same SessionState the session steps
 * use. A close is only noted during dispatch: Watch acts on it later, then compares the program's
 * visible state with what it saw last and reports the differences. Destruction takes the
 * registrations back, as far as their owners still exist.
 */
#include "interface/InterfaceInput.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "standins/KVRCore/KVRCurrentHome.h"
#include "KVR/core/KVREventObserver.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRKeymap.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "interface/InterfaceCommandVerbs.h"
#include "interface/InterfaceMessages.h"
#include "interface/InterfaceUnsaved.h"
#include "interface/InterfaceVerbs.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRObject.h"
#include "standins/KVRCore/KVRSelection.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxControls/PyxInputKeys.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxDiagnostics/PyxDebugControl.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace velmora::ui {

namespace {

using Pyx::PString;
using State = KVRInputCombination::InputCombinationState;
using C = KVRInputCombination;

// Fills the places of a combination that ask for no button.
constexpr int32_t kNoButton = -1;
// The input state of the user interface while the user drags an object.
constexpr auto kDraggingState = static_cast<KVRStdInputHandler::InputState>(2);
constexpr C::Restriction kOnly = 1;  // nothing held but what the binding names

// Goes from name to virtual key to the key code a combination takes, so that the bindings below
// can be written with readable names.
int32_t Key(const char* name) { return Pyx::KeyCodeFromVirtualKey(Pyx::VirtualKeyFromName(name)); }

// The arguments are passed as doubles whatever the caller gave, so `format` may use only
// floating-point conversions, three at most. Text beyond 127 characters is cut off.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string NameOf(KVRObject* object) { return ObjectWords(object); }

// What the user interface's input state means to the user.
std::string InputStateWords(int32_t state) {
    switch (state) {
        case KVRStdInputHandler::InputStateNone: return "taken by nothing";
        case KVRStdInputHandler::InputStateDefault: return "pointing and choosing";
        case kDraggingState: return "dragging an object";
        default: return "in state " + std::to_string(state);
    }
}

// remainder brings the angle into -180 to 180, however often the camera or object has turned: 270
// degrees is told as -90.
double Degrees(float radians) { return std::remainder(radians * 180.0 / M_PI, 360.0); }

// A named observer of the standard input handler whose bindings it owns.
class Observer : public KVRStdInputObserver {
public:
    Observer(const char16_t* name, InterfaceInput::Reporter& report) : KVRStdInputObserver(PString(name)), report_(report) {}

protected:
    struct KeyBinding {
        uint32_t id;
        const char16_t* name;
        const char* key;
    };
    // The event carries this observer, which is how a matching combination finds its way back to
    // OnKeymapEvent. The task and its input manager have to exist by now, as neither is checked.
    void Bind(uint32_t id, const char16_t* name, const C& combination) {
        KVRKeymapEvent* event = new KVRKeymapEvent(id, PString(name), this);
        GetTask()->GetInputManager()->GetStdInputHandler()->AddKeymap(event, combination, 100);
    }
    // Each key with the modifiers (0: none), nothing else held.
    void BindKeys(std::initializer_list<KeyBinding> keys, int32_t modifier = 0, int32_t second = 0) {
        for (const KeyBinding& k : keys)
            Bind(k.id, k.name, C(kOnly, modifier, second, Key(k.key), kNoButton, kNoButton, kNoButton, kNoButton));
    }
    void Report(const std::string& line) { report_(line); }

private:
    // Only a reference: the reporter belongs to Parts and has to outlive the observer.
    InterfaceInput::Reporter& report_;
};

// Closing and the application observer's own events. A close (Alt+F4, Ctrl+Q, or the
// window's close, which the input manager turns into a release of "ID_Exit" alone) is
// only noted here: the user interface decides on the next frame whether the program ends
// (InterfaceInput::Watch), outside the input manager's dispatch.
class ApplicationKeys : public Observer {
public:
    // Normals to Remove must stay together and in the order of kActions, which is indexed by the
    // distance from Normals.
    enum : uint32_t { Exit = 1, Quit, Normals, Axes, Statistics, Capture, Remove };
    explicit ApplicationKeys(InterfaceInput::Reporter& report) : Observer(u"UIApplication", report) {
        BindKeys({{Exit, u"ID_Exit", "f4"}}, Pyx::KeyLeftAlt);
        BindKeys({{Quit, u"ID_Quit", "q"}}, Pyx::KeyLeftControl);
        BindKeys({{Normals, u"ID_ToggleNormals", "n"},
                  {Axes, u"ID_ToggleLocalAxes", "a"},
                  {Statistics, u"ID_ToggleRenderStats", "r"},
                  {Capture, u"ID_CaptureCamera", "c"},
                  {Remove, u"ID_RemoveCamera", "x"}},
                 Pyx::KeyLeftControl, Pyx::KeyLeftShift);
    }

    bool OnKeymapEvent(KVRKeymapEvent* event, State state, const KVRMouseState& mouse, float dt) override {
        const uint32_t id = event->GetID();
        // Exit acts on the release, because that is the one event a window close sends. Quit below
        // acts on the press.
        if (id == Exit) {
            // Alt+F4 is pressed before it is let go; the window's close is a release alone.
            if (state == C::Pressed) altF4Held_ = true;
            if (state != C::Released) return true;
            NoteClose(altF4Held_ ? "Alt+F4" : "the window's close", event);
            // Cleared so that a later window close is not put down to Alt+F4.
            altF4Held_ = false;
            return true;
        }
        if (id == Quit) {
            if (state == C::Pressed) NoteClose("Ctrl+Q", event);
            return true;
        }
        // The application observer's events: 5-7 switch debug views, 9 and 10 take and drop
        // a camera snapshot. What changed is told when the user interface sees it (Watch).
        struct Action {
            int32_t event;
            const char* keys;
            const char* does;
        };
        // The row is found as id - Normals. Statistics is 5 and Normals 3, so it takes row 2,
        // which forwards event 7.
        static constexpr Action kActions[] = {{5, "Ctrl+Shift+N", "the next normals view"},
                                              {6, "Ctrl+Shift+A", "local axes on or off"},
                                              {7, "Ctrl+Shift+R", "render statistics on or off"},
                                              {9, "Ctrl+Shift+C", "take a camera snapshot"},
                                              {10, "Ctrl+Shift+X", "drop the current camera snapshot"}};
        if (id >= Normals && id <= Remove) {
            const Action& action = kActions[id - Normals];
            // The line is said once, on the press, but the event below is forwarded in each state,
            // so the application observer gets holds and releases as well.
            if (state == C::Pressed) Said(std::string(action.keys) + ": " + action.does, event);
            KVREventObserver* application = GetTask()->GetInputManager()->GetObserver(KVRInput::Application);
            if (!application) return false;
            // Carries nothing but the application observer's own event number. It lives on the
            // stack, so it exists only for the length of this call.
            KVRKeymapEvent forwarded(action.event, PString(u""), nullptr);
            application->HandleKeymapEvent(&forwarded, state, mouse, dt);
            return true;
        }
        return false;
    }

    // The close the user asked for since the last call: the words that name it.
    std::optional<std::string> TakeClose() { return std::exchange(close_, std::nullopt); }

private:
    // The user reads the keys; the log also names the binding.
    void Said(const std::string& line, KVRKeymapEvent* event) {
        Report(line);
        InterfaceLog()->OutputString(Pyx::LogClient::LevelDiag, u"(the binding %s)", event->GetKeyMapName().Text());
    }
    void NoteClose(const std::string& by, KVRKeymapEvent* event) {
        InterfaceLog()->OutputString(Pyx::LogClient::LevelDiag, u"%hs: the binding %s", by.c_str(),
                                     event->GetKeyMapName().Text());
        // A second close noted before the next TakeClose replaces the first: one question to the
        // user is enough, and it names the latest cause.
        close_ = by;
    }

    bool altF4Held_ = false;
    std::optional<std::string> close_;
};

// The tools: choosing them, acting on the selection, levels, the camera, and the mouse
// on the plan.
class ToolKeys : public Observer {
public:
    // Ids 1 to 8 belong to the tool digits, so the others start above them. Forward to TurnRight
    // must stay together, since OnKeymapEvent tests them as a range. Click is also used by
    // RulerKeys, which masks it.
    enum : uint32_t { Delete = 10, Flip, Group, LevelUp, LevelDown, Deselect, Forward, Back, TurnLeft, TurnRight, Click };
    static constexpr const char* kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8"};

    ToolKeys(InterfaceInput::Reporter& report, SessionState& state) : Observer(u"UITools", report), state_(state) {
        // All eight keys share one binding name and differ by id, which is the tool's number plus
        // one: key 3 has id 3 and chooses tool 2.
        for (uint32_t tool = 0; tool < 8; ++tool) BindKeys({{tool + 1, u"ID_Tool", kDigits[tool]}});
        BindKeys({{Delete, u"ID_Delete", "delete"},
                  {Flip, u"ID_Flip", "f"},
                  {Group, u"ID_Group", "g"},
                  {LevelUp, u"ID_LevelUp", "page-up"},
                  {LevelDown, u"ID_LevelDown", "page-down"},
                  {Deselect, u"ID_Deselect", "escape"},
                  {Forward, u"ID_WalkForward", "up"},
                  {Back, u"ID_WalkBack", "down"},
                  {TurnLeft, u"ID_TurnLeft", "left"},
                  {TurnRight, u"ID_TurnRight", "right"}});
        // Unlike the keys, the click is bound with restriction 0 instead of kOnly.
        Bind(Click, u"ID_Select", C(0, Pyx::ButtonLeft, kNoButton, kNoButton, kNoButton));
        // The wheel has no key binding; its turns are read in HandleInput, for which the observer
        // registers separately.
        GetTask()->GetInputManager()->GetStdInputHandler()->AddHandleInputObserver(this);
    }
    // The handler holds a plain pointer to this observer, so it has to be taken out before the
    // object goes. If the task or its input manager is already gone, there is no handler left to
    // leave.
    ~ToolKeys() override {
        if (KVRTask* task = GetTask(); task && task->GetInputManager())
            task->GetInputManager()->GetStdInputHandler()->RemoveHandleInputObserver(this);
    }

    // Clicks and walking come first because they need the held and released states too. The other
    // keys act on the press alone, and their remaining states are taken without effect, so holding
    // a key does not repeat it.
    bool OnKeymapEvent(KVRKeymapEvent* event, State state, const KVRMouseState& mouse, float dt) override {
        KVRTask* task = GetTask();
        const uint32_t id = event->GetID();
        if (id == Click) return OnClick(state, mouse);
        if (id >= Forward && id <= TurnRight) return OnWalk(id, state, dt);
        if (state != C::Pressed) return true;
        if (id >= 1 && id <= 8) {
            task->SetToolState(KVRTask::ConvertToolIDToToolStateString(static_cast<int32_t>(id - 1)));
            // The tool named is read back from the task, so the line tells what is really set, not
            // merely what was asked for.
            Report("key " + std::string(kDigits[id - 1]) + ": the tool is " +
                   Pyx::Utf16ToUtf8(KVRTask::ConvertToolIDToToolStateString(task->GetToolStateID()).View()));
            return true;
        }
        KVRWorldManager* world = CurrentWorld();
        switch (id) {
        case Delete:
            Report("key Delete: " + ActOnSelection(SelectionAction::Delete));
            return true;
        case Flip:
            Report("key F: " + ActOnSelection(SelectionAction::Flip));
            return true;
        case Group:
            Report("key G: " + ActOnSelection(SelectionAction::Group));
            return true;
        case LevelUp:
        case LevelDown:
            // The level is changed before the report is built, since LevelWords describes the
            // state after the key.
            id == LevelUp ? task->SetCurrentLevelToLevelAbove() : task->SetCurrentLevelToLevelBelow();
            if (world) Report(std::string("key ") + (id == LevelUp ? "Page Up" : "Page Down") + ": " + LevelWords());
            return true;
        case Deselect:
            if (world) world->GetSelection()->Choose(nullptr);
            Report("key Escape: nothing is selected");
            return true;
        default:
            return false;
        }
    }

    // The wheel zooms the plan.
    void HandleInput(KVRKeystateManager*, const KVRMouseState& mouse, float) override {
        const int32_t steps = mouse.GetRelWheel();
        // Without a turn of the wheel there is nothing to zoom, and no line is written.
        if (steps == 0) return;
        KVRPlanView::Get()->Zoom(steps);
        Report(Format("wheel %+.0f: the plan shows %.1f pixels a metre", steps, KVRPlanView::Get()->GetViewport().scale));
    }

private:
    // Moves or turns the camera on the press and while the key is held. The position is reported
    // only on the release, which gives one line for a walk instead of one for each frame.
    bool OnWalk(uint32_t id, State state, float dt) {
        KVRWorldManager* world = CurrentWorld();
        if (!world) return false;
        KVRCamera& camera = world->GetCamera();
        if (state == C::Released) {
            Report(Format("the camera stands at (%.2f, %.2f) facing %.0f degrees", camera.position.x, camera.position.z,
                          Degrees(camera.yaw)));
            return true;
        }
        // A press steps; holding the key goes on at a walking pace.
        const float amount = state == C::Pressed ? 0.5f : 2.0f * dt;
        if (id == Forward || id == Back) {
            const float sign = id == Forward ? 1.0f : -1.0f;
            // Yaw 0 faces along +z, as sin is 0 and cos is 1 there; a growing yaw turns towards
            // +x.
            camera.position.x += sign * amount * std::sin(camera.yaw);
            camera.position.z += sign * amount * std::cos(camera.yaw);
        } else {
            camera.yaw += (id == TurnRight ? 1.0f : -1.0f) * amount * static_cast<float>(M_PI) / 4.0f;
        }
        return true;
    }

    // The press chooses an object and takes hold of it, movement while held drags or turns it, and
    // the release finishes that with an undo checkpoint. The tool is asked for anew at each event
    // after the press.
    bool OnClick(State state, const KVRMouseState& mouse) {
        KVRWorldManager* world = CurrentWorld();
        if (!world) return false;
        KVRPlanView* plan = KVRPlanView::Get();
        const Pyx::Point at = mouse.GetAbsPos();
        float x = 0, z = 0;
        // Everything below reckons in the plan's world coordinates; the pixel position serves only
        // to find the item and to word the report.
        plan->ToWorld(at, x, z);
        if (state == C::Pressed) {
            const KVRPlanItem* item = plan->ItemAt(at);
            KVRObject* object = nullptr;
            // An object of the home's file becomes a live one the moment the user reaches it.
            if (const std::ptrdiff_t record = plan->RecordIndexOf(item); record >= 0)
                object = CurrentHome() ? CurrentHome()->ReachObject(static_cast<std::size_t>(record)) : nullptr;
            else if (item)
                object = KVRObject::GetObjectByLocalUniqueID(PString(std::u16string_view(item->id)));
            // A click chooses the object as a step naming it does: selected, highlighted,
            // and the one `last` and `paint` work on next.
            ChooseObject(state_, object);
            // Pointer and id are both kept. The id still finds the object when another has taken
            // its place, and comparing with the pointer is how Held notices that.
            held_ = Pyx::CacheSafePointer<KVRObject>(object);
            heldId_ = object ? object->GetLocalUniqueID() : PString(u"");
            last_ = {x, z};
            // A press alone is not yet a drag. That begins with the first movement, so a plain
            // click changes nothing in the home and sets no checkpoint.
            dragging_ = false;
            if (object) {
                Report("click at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + "): selected " +
                       NameOf(object));
            } else {
                Report("click at (" + std::to_string(at.x) + ", " + std::to_string(at.y) + "): nothing there");
            }
            return true;
        }
        KVRStdInputHandler* handler = GetTask()->GetInputManager()->GetStdInputHandler();
        const ToolIDs tool = GetTask()->GetToolStateID();
        KVRObject* object = Held(tool);
        if (!object) {
            // The object left the home mid-drag (deleted, undone): the drag ends with it.
            if (state == C::Released && dragging_) {
                // The input handler must be brought out of its dragging state here as well, or it
                // would stay there after the button is up. No checkpoint is set on this path.
                dragging_ = false;
                handler->SetDraggingInProgress(false);
                handler->SetState(KVRStdInputHandler::InputStateDefault);
            }
            return true;
        }
        // Events at an unchanged position are skipped, so holding the mouse still never starts a
        // drag. With other tools than move and rotate the press only selects.
        if (state == C::Held && (x != last_[0] || z != last_[1]) && (tool == ToolMove || tool == ToolRotate)) {
            if (!dragging_) {
                dragging_ = true;
                handler->SetDraggingInProgress(true);
                handler->SetState(kDraggingState);
                // Only moving needs BeginDrag; turning writes the orientation directly below.
                if (tool == ToolMove) object->BeginDrag(object->GetParticle()->GetPosition(), {}, false, {});
            }
            if (tool == ToolMove) {
                // Hands over the way since the last event, not since the press, which is why last_
                // is brought up to date after each movement.
                object->Drag({x - last_[0], 0.0f, z - last_[1]});
            } else {
                Pyx::Particle* particle = object->GetParticle();
                // Sideways movement turns the object, one radian to the metre: from x = 2.0 to 2.5
                // adds 0.5 radians, about 29 degrees. Movement along z adds nothing. The new
                // orientation is built from the yaw alone.
                const float yaw = particle->GetOrientation().GetEulerAngles().y + (x - last_[0]);
                particle->SetOrientation(Pyx::Quaternion::FromYaw(yaw));
            }
            last_ = {x, z};
        } else if (state == C::Released && dragging_) {
            dragging_ = false;
            // A move is closed before the checkpoint below is set, so the checkpoint comes after
            // the drag's last change. There is one for the whole drag, not one for each movement.
            if (tool == ToolMove) object->EndDrag();
            handler->SetDraggingInProgress(false);
            handler->SetState(KVRStdInputHandler::InputStateDefault);
            if (KVRUndoManager* undo = GetCore()->GetUndoManager()) undo->CheckPoint();
            // Read after the drag has ended, so the report gives the place where the object came
            // to rest.
            const Pyx::Vector3 p = object->GetParticle()->GetGlobalPosition();
            Report(tool == ToolMove ? "dragged " + NameOf(object) + Format(" to (%.2f, %.2f)", p.x, p.z)
                                    : "turned " + NameOf(object) +
                                          Format(" to %.0f degrees",
                                                 Degrees(object->GetParticle()->GetGlobalOrientation().GetEulerAngles().y)));
        }
        return true;
    }

    // The object the press took hold of. A crate that gives way to its component while the
    // user moves or turns it (its download completed mid-drag) hands the drag on to the
    // component, which took the crate's place and turn so far: what the drag does after
    // that is the component's.
    KVRObject* Held(ToolIDs tool) {
        KVRObject* object = PlacedObject(heldId_);
        // The usual case: the object is gone, or it is still the one the press found.
        if (!object || object == held_.Get()) return object;
        held_ = Pyx::CacheSafePointer<KVRObject>(object);
        // The component has not been told of the drag its crate was in, so a move has to begin
        // again on it, from where it stands now. Turning has no such start to repeat.
        if (dragging_ && tool == ToolMove) object->BeginDrag(object->GetParticle()->GetPosition(), {}, false, {});
        return object;
    }

    SessionState& state_;
    Pyx::CacheSafePointer<KVRObject> held_;
    PString heldId_{u""};
    // World x and z of the press or of the last movement handled, the base for the next
    // difference.
    std::array<float, 2> last_{0, 0};
    // True from the first movement after a press until the release.
    bool dragging_ = false;
};

// Undo, redo and save. Every binding allows nothing else held: Ctrl+Shift+Z redoes without
// undoing as well, and Z, Y and S alone are left to whatever else binds them.
class EditKeys : public Observer {
public:
    // Both redo bindings share the name ID_Redo but have ids of their own, so the report can say
    // which keys were used.
    enum : uint32_t { Undo = 1, Redo, RedoShifted, Save };
    explicit EditKeys(InterfaceInput::Reporter& report) : Observer(u"UIEdit", report) {
        BindKeys({{Undo, u"ID_Undo", "z"}, {Redo, u"ID_Redo", "y"}, {Save, u"ID_Save", "s"}}, Pyx::KeyLeftControl);
        BindKeys({{RedoShifted, u"ID_Redo", "z"}}, Pyx::KeyLeftControl, Pyx::KeyLeftShift);
    }

    bool OnKeymapEvent(KVRKeymapEvent* event, State state, const KVRMouseState&, float) override {
        // Only the press acts. Holding Ctrl+Z therefore undoes one step and not one for each
        // frame.
        if (state != C::Pressed) return true;
        switch (event->GetID()) {
        case Undo:
            Report("key Ctrl+Z: " + UndoOrRedo(UndoAction::Undo));
            return true;
        case Redo:
        case RedoShifted:
            Report(std::string(event->GetID() == Redo ? "key Ctrl+Y: " : "key Ctrl+Shift+Z: ") +
                   UndoOrRedo(UndoAction::Redo));
            return true;
        case Save:
            Report("key Ctrl+S: " + SaveTheHomeToItsFile().line);
            return true;
        default:
            return false;
        }
    }
};

// Holds one reference to a keymap event until after the observer that derives from it
// has left every keymap (bases go in the reverse order of their declaration).
struct HeldEvent {
    KVRKeymapEvent* event = nullptr;
    ~HeldEvent() {
        if (event) event->ReleaseReference();
    }
};

// The ruler: while it is the tool, a click measures from the click before.
class RulerKeys : private HeldEvent, public Observer {
public:
    explicit RulerKeys(InterfaceInput::Reporter& report) : Observer(u"UIRuler", report) {
        // Made directly and not through Bind, because it has no keys of its own: it receives the
        // tools' click while that binding is masked. The reference from new is the one HeldEvent
        // releases at the end.
        event = new KVRKeymapEvent(1, PString(u"ID_Measure"), this);
    }

    // Called for each change of tool the program announces. While the ruler is the tool, its event
    // stands in for the tools' Click, so clicks measure and neither select nor drag.
    void ToolChanged(int32_t tool) {
        KVRStdInputHandler* handler = GetTask()->GetInputManager()->GetStdInputHandler();
        const bool ruler = tool == ToolRuler;
        // Acts only on a change to or from the ruler. This keeps the mask from being put on twice,
        // or taken off when it was never on.
        if (ruler == masked_) return;
        masked_ = ruler;
        if (ruler)
            handler->MaskKeyMapping(PString(u"UITools"), ToolKeys::Click, event);
        else
            handler->UnmaskKeyMapping(PString(u"UITools"), ToolKeys::Click, this);
        // A measurement begun but not finished does not carry over to the next time the ruler is
        // chosen.
        from_.reset();
    }

    bool OnKeymapEvent(KVRKeymapEvent*, State state, const KVRMouseState& mouse, float) override {
        if (state != C::Pressed) return true;
        float x = 0, z = 0;
        KVRPlanView::Get()->ToWorld(mouse.GetAbsPos(), x, z);
        // Clicks go in pairs: the first sets the start, the second measures and clears it, and a
        // third starts afresh. From (1, 1) to (4, 5) the sides are 3 and 4, so the line says 5.00
        // m.
        if (!from_) {
            from_ = std::array<float, 2>{x, z};
            Report(Format("ruler: from (%.2f, %.2f)", x, z));
        } else {
            Report(Format("ruler: measured %.2f m", std::hypot(x - (*from_)[0], z - (*from_)[1])));
            from_.reset();
        }
        return true;
    }

private:
    bool masked_ = false;
    std::optional<std::array<float, 2>> from_;
};

// The user interface's view of the window's events: typed text.
class WindowEvents : public Pyx::InputUIExtensionObserver, public KVRUIManagerBase {
public:
    explicit WindowEvents(InterfaceInput::Reporter& report) : report_(report) {}
    // Gathers characters until Return, which reports them as one line. Backspace takes back the
    // last one, Escape drops them all, and other control characters are ignored.
    Pyx::InputEvent::Propagation OnCharEvent(const Pyx::CharEvent& event) override {
        if (event.character == u'\r') {
            // Return alone types nothing the user would read back: only the log notes it.
            if (typed_.empty())
                InterfaceLog()->OutputString(Pyx::LogClient::LevelDiag, u"typed: nothing (Return alone)");
            else
                report_("typed: " + Pyx::Utf16ToUtf8(typed_));
            typed_.clear();
        } else if (event.character == u'\b') {
            if (!typed_.empty()) typed_.pop_back();
        } else if (event.character == u'\x1B') {
            typed_.clear();
        } else if (event.character >= u' ') {
            typed_ += event.character;
        }
        // Returned for each character, so collecting the text keeps no event from whoever listens
        // next.
        return Pyx::InputEvent::Continue;
    }
    // No point counts as covered by the user interface, as there is no panel lying over the plan.
    bool IsOverUI(const Pyx::Point&) override { return false; }
    void SetFocus(bool) override {}

private:
    InterfaceInput::Reporter& report_;
    std::u16string typed_;
};

// What the user sees change.
struct Seen {
    // The defaults are what the first Watch compares with: a window that has the focus and
    // occlusion culling that is on are taken as normal and get no line at the start.
    bool active = true, vertexNormals = false, triangleNormals = false, axes = false, statistics = false,
         occlusion = true, sleeping = false;
    std::size_t snapshots = 0;
};

}  // namespace

struct InterfaceInput::Parts {
    Parts(Reporter r, KVRInput& i, SessionState& s) : report(std::move(r)), input(i), state(s) {}
    // Declared before the observers because they keep references to it. Members are built in this
    // order and destroyed in reverse, so the reporter is there for as long as they are.
    Reporter report;
    KVRInput& input;
    SessionState& state;
    WindowEvents window{report};
    ApplicationKeys application{report};
    ToolKeys tools{report, state};
    EditKeys edits{report};
    RulerKeys ruler{report};
    // What the last completed Watch found.
    Seen seen;

    // The name decides which type the payload is cast to, so each cast must match the type sent
    // under that name. A payload may be null: the message text is then empty, and input and tool
    // changes are passed over.
    void OnEvent(const PString& name, Pyx::EventMsgBase* payload) {
        if (name == KVRAppMsg::InterprocessMessageReceived) {
            auto* message = static_cast<KVRAppMsgInterprocessMessageReceived*>(payload);
            report("message from another process: " + std::string(message ? message->text.Text() : ""));
        } else if (name == KVRAppMsg::RequestExitApplication) {
            // Only reported: whether the program closes is not decided here.
            report("the program is asked to close");
        } else if (name == KVRAppMsg::InputStateChanged) {
            auto* changed = static_cast<KVRAppMsgInputStateChanged*>(payload);
            if (changed)
                InterfaceLog()->OutputString(Pyx::LogClient::LevelDiag, u"the input is now %hs (it was %hs)",
                                             InputStateWords(changed->newState).c_str(),
                                             InputStateWords(changed->previousState).c_str());
        } else if (name == KVRAppMsg::InputReset) {
            report("input reset");
        } else if (name == KVRAppMsg::ToolStateChanged) {
            if (auto* tool = static_cast<KVRAppMsgToolStateChanged*>(payload)) ruler.ToolChanged(tool->toolStateId);
        }
    }
};

namespace {

// One list serves both registering and revoking, so the two cannot drift apart. It holds addresses
// and not copies, so it does not depend on the names being constructed before it. A name added
// here needs its own branch in OnEvent.
const PString* const kHeard[] = {&KVRAppMsg::InterprocessMessageReceived, &KVRAppMsg::RequestExitApplication,
                                 &KVRAppMsg::InputStateChanged, &KVRAppMsg::InputReset, &KVRAppMsg::ToolStateChanged};

// Constructor and destructor each build their own callback, so an interest is revoked with an
// equal callback and not with the same object.
Pyx::EventCallBackExternal Callback(InterfaceInput::Parts* parts) {
    return Pyx::EventCallBackExternal(
        new Pyx::EventCallCppP<InterfaceInput::Parts>(PString(u"InterfaceInput"), parts, &InterfaceInput::Parts::OnEvent));
}

}  // namespace

// False as long as the core, its OS layer or the native window does not exist yet.
bool ProgramOnDisplay() {
    KVRCore* core = GetCore();
    const Pyx::NativeWindow* native = core && core->GetOS() ? core->GetOS()->GetWindow()->GetNative() : nullptr;
    return native && native->IsOnDisplay();
}

InterfaceInput::InterfaceInput(KVRInput& input, Reporter report, SessionState& state)
    : parts_(std::make_unique<Parts>(std::move(report), input, state)) {
    // Parts is complete by now, as the initialiser list built it, so events may arrive as soon as
    // these calls are made. The one WindowEvents object fills both roles.
    input.SetObserverUI(&parts_->window);
    input.SetUIManager(&parts_->window);
    for (const PString* name : kHeard) Pyx::EventSystem::GetSingleton()->ExpressInterest(*name, Callback(parts_.get()), true);
}

InterfaceInput::~InterfaceInput() {
    // The singleton is read directly because it may already be gone at shutdown, in which case
    // there is nothing to revoke.
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        for (const PString* name : kHeard) events->RevokeInterest(*name, Callback(parts_.get()));
    // The input manager may have gone before the user interface.
    if (KVRTask* task = GetTask(); task && task->GetInputManager() == &parts_->input) {
        // Reached only if the task still has this very input manager, so the reference is known to
        // be live. It must forget the window here, before parts_ is destroyed.
        parts_->input.SetObserverUI(nullptr);
        parts_->input.SetUIManager(nullptr);
    }
}

namespace {

// The user asked to close the program (`by` names how): it ends unless unsaved changes
// make it ask, and the user keeps it running.
void Close(const std::string& by, const InterfaceInput::Reporter& report) {
    if (MayLeaveTheHome({by, "the program closes", "before Velmora closes",
                         "closing cancelled: the program keeps running", "The program keeps running."},
                        report))
        GetTask()->Quit();
}

}  // namespace

// Settles a noted close first, then gathers the present state and reports each difference from the
// last call. Changes are told whatever caused them, since it looks at the state itself and not at
// the keys.
void InterfaceInput::Watch() {
    Seen now;
    KVRTask* task = GetTask();
    if (!task || task->IsShuttingdown()) return;
    if (std::optional<std::string> by = parts_->application.TakeClose()) {
        Close(*by, parts_->report);
        // The user may have agreed to close, and then the rest of the state is no longer looked
        // at.
        if (task->IsShuttingdown()) return;
    }
    KVRCore* core = GetCore();
    Pyx::Display* display =
        core && core->GetRenderKernel() ? core->GetRenderKernel()->GetDisplay() : nullptr;
    // Where a source is missing, `now` keeps the default from Seen and not the last value: without
    // a display, for example, the normals views count as off.
    if (core && core->GetOS()) now.active = core->GetOS()->GetWindow()->IsActive();
    if (display) {
        now.vertexNormals = display->GetVertexNormalsMode();
        now.triangleNormals = display->GetTriangleNormalsMode();
        now.axes = display->GetLocalAxesMode();
    }
    if (const Pyx::DebugControl* debug = Pyx::DebugControl::Get()) now.statistics = debug->IsRenderStatsShown();
    now.occlusion = KVRRendererOriginal::Get()->GetOcclusionEnabled();
    if (KVRWorldManager* world = CurrentWorld()) now.snapshots = world->GetHome()->GetCameraSnapshots().size();
    now.sleeping = task && task->IsMainThreadSleeping();

    Seen& was = parts_->seen;
    Reporter& report = parts_->report;
    auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
    if (now.active != was.active) report(now.active ? "the window has the focus" : "the window lost the focus");
    // Vertex normals are named first, so they win when both views are on; "off" is said only when
    // neither is.
    if (now.vertexNormals != was.vertexNormals || now.triangleNormals != was.triangleNormals)
        report(std::string("normals view: ") + (now.vertexNormals     ? "vertex normals"
                                                : now.triangleNormals ? "triangle normals"
                                                                      : "off"));
    if (now.axes != was.axes) report("local axes " + onOff(now.axes));
    if (now.statistics != was.statistics) report("render statistics " + onOff(now.statistics));
    if (now.occlusion != was.occlusion) report("occlusion culling " + onOff(now.occlusion));
    if (now.snapshots != was.snapshots) report("camera snapshots: " + std::to_string(now.snapshots));
    // The program's own state, for the log alone.
    if (now.sleeping != was.sleeping)
        InterfaceLog()->OutputString(Pyx::LogClient::LevelDiag, u"%hs",
                                     now.sleeping ? "no input for 5 s: the program idles"
                                                  : "input again: the program runs at full rate");
    // Replaced only after all comparisons, so each change is told once. Something switched on and
    // off again between two calls leaves no line.
    was = now;
}

}  // namespace velmora::ui
