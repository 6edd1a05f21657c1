// The input manager against a real main task, home model, renderer events and
// the main window on the window-message bus.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRInput_testing.h"
#include "KVR/core/KVRMainWindow.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/Process.h"
#include "platform/WindowMessages.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/PyxControls/PyxInputKeys.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "testing/Deadline.h"
#include "testing/ScopedFolders.h"

namespace {

using namespace velmora::platform;
using kvr_testing::NewEvent;
using kvr_testing::Received;
using kvr_testing::RecordingObserver;
using C = KVRInputCombination;

// Records the application's and the renderer's events as short texts.
class EventLog {
public:
    EventLog() {
        Events()->ProcessQueue();  // nothing left over from earlier tests
        for (const Pyx::PString* name : {&KVRAppMsg::RequestExitApplication, &KVRAppMsg::InterprocessMessageReceived,
                                         &KVRAppMsg::ShuttingDown, &KVRAppMsg::InputReset, &KVRRenderMsg::ScreenResChanging})
            Events()->ExpressInterest(*name, Callback(), true);
    }
    ~EventLog() {
        for (const Pyx::PString* name : {&KVRAppMsg::RequestExitApplication, &KVRAppMsg::InterprocessMessageReceived,
                                         &KVRAppMsg::ShuttingDown, &KVRAppMsg::InputReset, &KVRRenderMsg::ScreenResChanging})
            Events()->RevokeInterest(*name, Callback());
    }
    // Delivers what is queued and answers everything seen since the last call.
    std::vector<std::string> Take() {
        Events()->ProcessQueue();
        return std::exchange(seen_, {});
    }

private:
    static Pyx::EventSystem* Events() { return Pyx::EventSystem::GetSingleton(); }
    Pyx::EventCallBackExternal Callback() {
        return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<EventLog>(Pyx::PString(u"EventLog::On"), this, &EventLog::On));
    }
    void On(const Pyx::PString& name, Pyx::EventMsgBase* payload) {
        std::string text;
        for (char16_t c : name.View())
            text.push_back(static_cast<char>(c));
        text = text.substr(0, text.find('_'));
        if (name == KVRAppMsg::InterprocessMessageReceived)
            text += ":" + std::string(static_cast<KVRAppMsgInterprocessMessageReceived*>(payload)->text.Text());
        if (name == KVRRenderMsg::ScreenResChanging) {
            const auto* r = static_cast<KVRMsgScreenResChanging*>(payload);
            text += ":" + std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->width) + "x" +
                    std::to_string(r->height);
        }
        seen_.push_back(text);
    }
    std::vector<std::string> seen_;
};

// Every message that the input manager's hook lets through to the window.
bool PassedOn(void* user, const Pyx::WindowMessage* m, intptr_t&) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(m->message);
    return false;
}

// Lends the input manager a test's own user interface until the end of the
// scope, so the fixture's input keeps no pointer into a finished test body.
class LentUI {
public:
    LentUI(KVRInput& input, Pyx::InputUIExtensionObserver* observer, KVRUIManagerBase* manager = nullptr)
        : input_(input) {
        input_.SetObserverUI(observer);
        input_.SetUIManager(manager);
    }
    ~LentUI() {
        input_.SetObserverUI(nullptr);
        input_.SetUIManager(nullptr);
    }
    LentUI(const LentUI&) = delete;
    LentUI& operator=(const LentUI&) = delete;

private:
    KVRInput& input_;
};

class InputWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.Create(u"Velmora").ok());
        ASSERT_TRUE(input.Init(&os));
        os.GetWindow()->RegisterWindowHook(&PassedOn, &passedOn);
        exitEvent = NewEvent(3, KVRStdInputHandler::sID_Exit, &ui);
        input.GetStdInputHandler()->AddKeymap(exitEvent, C(0, Pyx::KeyEscape, -1, -1, -1, -1), 10);
    }
    void TearDown() override { input.Done(); }
    int64_t Send(uint32_t message, uint64_t wParam, int64_t lParam) {
        return bus.SendMessage(window.GetHandle(), message, wParam, lParam);
    }

    kvr_testing::InputModel model;
    Pyx::OS& os = model.os;
    KVRWorldManager& world = model.world;
    KVRUndoManager& undo = model.undo;
    KVRConfig& config = model.config;
    kvr_testing::TestTask& task = model.task;
    WindowBus bus;
    KVRMainWindow window{bus, *os.GetWindow()};
    KVRInput input{&task};
    EventLog events;
    std::vector<Received> received;
    RecordingObserver ui{u"UI", &received};
    Pyx::InputUIExtensionObserver uiObserver;
    KVRKeymapEvent* exitEvent = nullptr;
    std::vector<uint32_t> passedOn;
};

TEST_F(InputWindowTest, MainWindowMessages) {
    struct Row {
        const char* what;
        std::function<void()> before;
        std::function<int64_t()> act;  // answers the window's result
        int64_t result;
        std::vector<std::string> events;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"deactivated", [] {}, [&] { return Send(WM_ACTIVATE, WA_INACTIVE, 0); }, 0, {},
         [&] { EXPECT_FALSE(input.GetIsApplicationActive()); }},
        {"activated by a click while the engine window is not the active application",
         [&] { os.GetWindow()->SetActive(false, false); },
         [&] {
             const int64_t r = Send(WM_ACTIVATE, WA_CLICKACTIVE, 0);
             passedOn.clear();
             bus.Pump();  // the posted WM_ACTIVATEAPP
             return r;
         },
         0, {},
         [&] {
             EXPECT_TRUE(input.GetIsApplicationActive());
             EXPECT_EQ(passedOn, std::vector<uint32_t>{WM_ACTIVATEAPP});
         }},
        {"activated while the active application: nothing posted",
         [&] { os.GetWindow()->SetActive(true, true); },
         [&] {
             const int64_t r = Send(WM_ACTIVATE, WA_ACTIVE, 0);
             passedOn.clear();
             bus.Pump();
             return r;
         },
         0, {}, [&] { EXPECT_TRUE(passedOn.empty()); }},
        {"focus lost and regained reset the input", [&] { input.SetExclusiveObserver(input.GetStdInputHandler()); },
         [&] {
             input.SetObserverUI(&uiObserver);
             input.GetInput().PressKey(20);
             input.GetInput().LoseFocus();
             input.GetInput().GainFocus();
             input.UpdatePyxInput();
             input.ClearExclusiveObserver();
             return int64_t{0};
         },
         0, {"InputReset", "InputReset"}, [&] { EXPECT_FALSE(input.GetInputUI()->GetKeyboard()->IsKeyPressed(20)); }},
        {"close before start-up ends the task", [] {},
         [&] {
             const int64_t r = Send(WM_CLOSE, 0, 0);
             input.Update(0.1f);
             return r;
         },
         0, {"RequestExitApplication", "ShuttingDown"},
         [&] {
             EXPECT_TRUE(task.quitRequested.load());
             EXPECT_TRUE(received.empty());
         }},
        {"close after start-up: one simulated ID_Exit release",
         [&] {
             task.quitRequested = false;
             task.initState = KVRTask::kInitStateInitialised;
         },
         [&] {
             const int64_t r = Send(WM_CLOSE, 0, 0);
             input.Update(0.1f);
             input.Update(0.1f);
             return r;
         },
         0, {"RequestExitApplication"},
         [&] {
             EXPECT_EQ(received, (std::vector<Received>{{"UI", 3, C::Released}}));
             EXPECT_FALSE(task.quitRequested.load());
         }},
        {"session end without unsaved changes may go ahead", [] {},
         [&] { return Send(WM_QUERYENDSESSION, 0, 0); }, 1, {}, [] {}},
        {"session end with unsaved changes is refused and the program asked to exit",
         [&] { undo.RecordChange(); }, [&] { return Send(WM_QUERYENDSESSION, 0, 0); }, 0,
         {"RequestExitApplication"}, [] {}},
        {"and asked again, refused again", [] {}, [&] { return Send(WM_QUERYENDSESSION, 0, 0); }, 0,
         {"RequestExitApplication"}, [] {}},
        {"changes in a home that may not be saved do not hold the session",
         [&] { world.GetHome()->SetRestriction(KVRHome::RestrictionSave); }, [&] { return Send(WM_QUERYENDSESSION, 0, 0); }, 1, {},
         [&] { world.GetHome()->SetRestriction(KVRHome::RestrictionNone); }},
        {"text from another process, up to its first NUL",
         [] {},
         [&] {
             bus.PostCopyData(window.GetHandle(), 0, 7, std::string("open home\0junk", 14));
             bus.Pump();
             return int64_t{0};
         },
         0, {"InterprocessMessageReceived:open home"}, [] {}},
        {"an empty copy sends nothing",
         [] {},
         [&] {
             passedOn.clear();
             bus.PostCopyData(window.GetHandle(), 0, 7, "");
             bus.Pump();
             return int64_t{0};
         },
         0, {}, [&] { EXPECT_TRUE(passedOn.empty()); }},  // consumed all the same
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        received.clear();
        row.before();
        EXPECT_EQ(row.act(), row.result);
        EXPECT_EQ(events.Take(), row.events);
        row.check();
    }
}

TEST_F(InputWindowTest, CopiedTextIsBounded) {
    const std::string big(100 * 1024, 'x');
    const KVRCopyData copy{0, static_cast<uint32_t>(big.size()), big.data()};
    intptr_t result = 0;
    EXPECT_TRUE(os.GetWindow()->Dispatch(
        Pyx::WindowMessage{window.GetHandle(), WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&copy)}, result));
    const auto seen = events.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), std::string("InterprocessMessageReceived:").size() + 64 * 1024);
}

TEST_F(InputWindowTest, WindowSizeAndPlacement) {
    os.GetWindow()->SetArea(Pyx::Rect{40, 30, 1280, 720});
    const struct {
        const char* what;
        bool cover;
        Pyx::Rect saved;
        uint64_t how;
        int width, height;
        std::vector<std::string> events;
    } rows[] = {
        {"restored: the saved size, within 1024x768 to 2560x1600", false, {0, 0, 900, 700}, SIZE_RESTORED, 800, 600,
         {"ScreenResChanging:40,30,1024x768"}},
        {"restored without a saved size: the new size, capped at 2560x1600 and at the 1920x1080 screen", false, {},
         SIZE_RESTORED, 3000, 2000, {"ScreenResChanging:0,0,1920x1080"}},
        {"restored: a saved size larger than the screen, no larger than the screen and on it", false,
         {0, 0, 2560, 1440}, SIZE_RESTORED, 800, 600, {"ScreenResChanging:0,0,1920x1080"}},
        {"restored without a saved size: a size that fits stays", false, {}, SIZE_RESTORED, 900, 700,
         {"ScreenResChanging:40,30,900x700"}},
        {"restored to the saved width: the new size", false, {0, 0, 800, 700}, SIZE_RESTORED, 800, 600,
         {"ScreenResChanging:40,30,800x600"}},
        {"maximised", false, {}, SIZE_MAXIMIZED, 1920, 1050, {"ScreenResChanging:40,30,1920x1050"}},
        {"maximised larger than the screen: no larger than the screen", false, {}, SIZE_MAXIMIZED, 2400, 1300,
         {"ScreenResChanging:40,30,1920x1080"}},
        {"maximised to cover the screen: the whole monitor", true, {}, SIZE_MAXIMIZED, 1920, 1050,
         {"ScreenResChanging:0,0,1920x1080"}},
        {"minimised: nothing", false, {}, SIZE_MINIMIZED, 100, 20, {}},
        {"an empty size: nothing", false, {}, SIZE_RESTORED, 0, 600, {}},
    };
    for (const auto& row : rows) {
        config.GetOptions().CoverScreen = row.cover;
        config.GetOptions().WindowPosition = row.saved;
        Send(WM_SIZE, row.how, MakeLParam(static_cast<uint16_t>(row.width), static_cast<uint16_t>(row.height)));
        EXPECT_EQ(events.Take(), row.events) << row.what;
    }

    // Covering the screen switches the display window's host state while maximised.
    config.GetOptions().CoverScreen = true;
    KVRWindowPos pos{window.GetHandle(), 0, 0, 1920, 1080, 0};
    bus.ShowWindow(window.GetHandle(), SW_SHOWMAXIMIZED);
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<int64_t>(&pos));
    EXPECT_TRUE(os.GetWindow()->GetHostState());
    bus.ShowWindow(window.GetHandle(), SW_SHOWNORMAL);
    pos.flags = kSwpNoSize;
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<int64_t>(&pos));
    EXPECT_TRUE(os.GetWindow()->GetHostState());  // a move without resizing changes nothing
    pos.flags = 0;
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<int64_t>(&pos));
    EXPECT_FALSE(os.GetWindow()->GetHostState());
}

// Another process of the user posts every message whose parameter the main
// window's procedures would read as an address, with an address that would
// crash, and then floods the window: the address-carrying ones never reach a
// procedure, the copy arrives as bytes, and the queue stays within its bounds.
TEST_F(InputWindowTest, AddressesAndAFloodFromAnotherProcess) {
    config.GetOptions().CoverScreen = true;
    bus.ShowWindow(window.GetHandle(), SW_SHOWMAXIMIZED);  // a WM_WINDOWPOSCHANGING would be read
    char handle[16];
    std::snprintf(handle, sizeof handle, "%08X", window.GetHandle());
    const std::string address = std::to_string(0x41414141);
    auto run = [](std::vector<std::string> args) {
        auto p = Process::Start(VELMORA_PLATFORM_CHILD, args);
        return p.ok() ? p->Wait(velmora::testing::Deadline::OfThisTest().Left()) : -1;
    };
    for (uint32_t message : {WM_WINDOWPOSCHANGING, WM_CREATE, WM_SETTEXT, WM_COPYDATA})
        EXPECT_EQ(run({"post", handle, std::to_string(message), address, address}), 0) << message;
    constexpr size_t kFlood = 600;  // 37.5 MiB of copies
    EXPECT_EQ(run({"flood", handle, std::to_string(WM_COPYDATA), std::to_string(kFlood), "65536"}), 0);

    // Everything sent is either queued or dropped; wait (bounded) until it is.
    WindowBus::QueueLoad load;
    for (int i = 0; i < 6000 && load.messages + load.dropped < kFlood + 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        load = bus.Queued();
    }
    EXPECT_EQ(load.messages + load.dropped, kFlood + 1);  // the empty copy, and the flood
    EXPECT_LE(load.bytes, WindowBus::kMaxQueuedBytes);
    EXPECT_GT(load.dropped, 0u);
    passedOn.clear();
    size_t ran = 0;  // each frame's pump takes its share of the flood
    for (size_t now = 0; bus.Queued().messages > 0; ran += now) {
        now = bus.Pump();
        ASSERT_LE(now, WindowBus::kMaxArrivedPerPump);
    }
    EXPECT_EQ(ran, load.messages);
    EXPECT_TRUE(passedOn.empty());  // no WM_WINDOWPOSCHANGING, WM_CREATE or WM_SETTEXT got through
    EXPECT_FALSE(os.GetWindow()->GetHostState());
    const auto seen = events.Take();
    EXPECT_EQ(seen.size(), load.messages - 1);  // one text per copy that was queued; the empty one sends nothing
    for (const auto& text : seen) EXPECT_EQ(text, "InterprocessMessageReceived:" + std::string(65536, 'Z'));

    // The window works on: the next message from outside arrives.
    EXPECT_EQ(run({"post", handle, std::to_string(WM_USER + 7), "1", "2"}), 0);
    for (int i = 0; i < 600 && passedOn.empty(); ++i) {
        bus.WaitMessage(std::chrono::milliseconds(100));
        bus.Pump();
    }
    EXPECT_EQ(passedOn, std::vector<uint32_t>{WM_USER + 7});
}

}  // namespace

namespace {

// An observer that records the frames it is asked in, under a name, and whether
// the key it watches went down in that frame.
struct SlotObserver : KVREventObserver {
    SlotObserver(std::string name, std::vector<std::string>* log, bool handles) : name(std::move(name)), log(log), handles(handles) {}
    bool HandleInput(KVRKeystateManager* keys, const KVRMouseState&, float) override {
        log->push_back(name + (keys->WasKeyPressed(20) ? "+" : "-"));
        return handles;
    }
    std::string name;
    std::vector<std::string>* log;
    bool handles;
};

TEST_F(InputWindowTest, ObserversAskedEachFrame) {
    task.initState = KVRTask::kInitStateInitialised;
    task.timeSinceAppStartSec = 1;
    std::vector<std::string> log;
    SlotObserver app("app", &log, false), appHandles("app", &log, true), tool("tool", &log, false),
        second("second", &log, true), third("third", &log, true), exclusive("exclusive", &log, false);
    const struct {
        const char* what;
        std::function<void()> setUp;
        std::vector<std::string> asked;
    } rows[] = {
        {"slots in order until one handles it", [] {}, {"app+", "tool+", "second+"}},
        {"slot 0 handling it stops the rest", [&] { input.AddObserver(&appHandles, KVRInput::Application); },
         {"app+"}},
        {"an exclusive observer alone", [&] { input.SetExclusiveObserver(&exclusive); }, {"app+", "exclusive+"}},
        {"the user interface's focus keeps everyone but slot 0", [&] { input.SetUIInputFocus(true); }, {"app+"}},
        {"empty slots are passed over", [&] { input.RemoveObserver(&tool); }, {"app+", "second+"}},
        {"its exclusive input clears the frame's events first", [&] { input.AddUIExclusiveInput(); },
         {"app+", "tool-", "second-"}},
    };
    for (const auto& row : rows) {
        input.AddObserver(&app, KVRInput::Application);
        input.AddObserver(&tool, KVRInput::Tool);
        input.AddObserver(&second, KVRInput::Secondary);
        input.AddObserver(&third, KVRInput::Tertiary);
        row.setUp();
        log.clear();
        input.GetInput().PressKey(20);
        input.Update(0.1f);
        input.GetInput().ReleaseKey(20);
        input.Update(0.1f);
        log.resize(row.asked.size());  // the release frame is not of interest
        EXPECT_EQ(log, row.asked) << row.what;
        input.ClearExclusiveObserver();
        input.SetUIInputFocus(false);
    }
    input.ReleaseUIExclusiveInput();
}

// A slow frame (an idle program, a busy machine) brings a whole key stroke at once: the
// keys held together are still seen held together, whichever is let go first, and a key
// that was not held with its modifier does not count as the combination.
TEST_F(InputWindowTest, AKeyStrokeWithinOneFrameKeepsItsModifiers) {
    task.initState = KVRTask::kInitStateInitialised;
    task.timeSinceAppStartSec = 1;
    const int32_t q = Pyx::KeyCodeFromVirtualKey('Q');
    input.GetStdInputHandler()->AddKeymap(NewEvent(7, u"ID_Quit", &ui),
                                          C(1, Pyx::KeyLeftControl, q, -1, -1, -1, -1), 10);
    const Received pressed{"UI", 7, C::Pressed}, released{"UI", 7, C::Released};
    struct Stroke {
        std::string name;
        std::vector<std::pair<int32_t, bool>> keys;  // in the order they come, down or up
        std::vector<Received> seen;
    } strokes[] = {
        {"Q let go first", {{Pyx::KeyLeftControl, true}, {q, true}, {q, false}, {Pyx::KeyLeftControl, false}},
         {pressed, released}},
        {"Ctrl let go first", {{Pyx::KeyLeftControl, true}, {q, true}, {Pyx::KeyLeftControl, false}, {q, false}},
         {pressed, released}},
        {"Q before Ctrl", {{q, true}, {q, false}, {Pyx::KeyLeftControl, true}, {Pyx::KeyLeftControl, false}}, {}},
    };
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        received.clear();
        for (const auto& [key, down] : stroke.keys) down ? input.GetInput().PressKey(key) : input.GetInput().ReleaseKey(key);
        input.Update(0.5f);
        input.Update(0.5f);
        std::erase_if(received, [](const Received& r) { return r.id != 7; });
        EXPECT_EQ(received, stroke.seen);
    }
}

// A slow frame brings a click, a drag, or a click and at once a drag: the binding of the left
// button sees each press where it happened, a drag's moves held, and every release, as it
// would over frames of their own.
TEST_F(InputWindowTest, AClickAndADragWithinOneFrameAreEachSeen) {
    struct NoUI : Pyx::InputUIExtensionObserver, KVRUIManagerBase {
        bool IsOverUI(const Pyx::Point&) override { return false; }
        void SetFocus(bool) override {}
    } none;
    LentUI lent(input, &none, &none);
    // Each binding it receives as "<state>@x,y" (0 pressed, 1 held, 2 released).
    struct Pointer : KVRStdInputObserver {
        Pointer() : KVRStdInputObserver(Pyx::PString(u"Pointer")) {}
        bool OnKeymapEvent(KVRKeymapEvent*, C::InputCombinationState state, const KVRMouseState& mouse, float) override {
            seen.push_back(std::to_string(state) + "@" + std::to_string(mouse.GetAbsPos().x) + "," +
                           std::to_string(mouse.GetAbsPos().y));
            return true;
        }
        std::vector<std::string> seen;
    } pointer;
    task.initState = KVRTask::kInitStateInitialised;
    task.timeSinceAppStartSec = 1;
    input.GetStdInputHandler()->AddKeymap(NewEvent(9, u"ID_Select", &pointer), C(0, Pyx::ButtonLeft, -1, -1, -1), 10);
    Pyx::Input& engine = input.GetInput();
    const std::function<void()> press = [&] { engine.PressButton(Pyx::ButtonLeft); },
                                release = [&] { engine.ReleaseButton(Pyx::ButtonLeft); };
    const auto to = [&](int32_t x) { return std::function<void()>([&engine, x] { engine.MoveMouseTo(x, 100); }); };
    const struct {
        const char* what;
        std::vector<std::function<void()>> acts;  // all within one frame
        std::vector<std::string> seen;
    } strokes[] = {
        {"a click", {to(100), press, release}, {"0@100,100", "2@100,100"}},
        {"a drag", {to(100), press, to(140), to(180), release}, {"0@100,100", "1@180,100", "2@180,100"}},
        {"a click, then at once a drag",
         {to(100), press, release, press, to(140), to(180), release},
         {"0@100,100", "2@100,100", "0@100,100", "1@180,100", "2@180,100"}},
        {"a double click", {to(100), press, release, press, release}, {"0@100,100", "2@100,100", "0@100,100", "2@100,100"}},
        {"moves alone", {to(100), to(140), to(180)}, {}},
    };
    for (const auto& stroke : strokes) {
        SCOPED_TRACE(stroke.what);
        pointer.seen.clear();
        for (const auto& act : stroke.acts) act();
        input.Update(0.5f);
        input.Update(0.5f);
        EXPECT_EQ(pointer.seen, stroke.seen);
    }
}

TEST_F(InputWindowTest, KeyboardEvents) {
    struct KeyUI : Pyx::InputUIExtensionObserver {
        Pyx::InputEvent::Propagation OnKeyboardEvent(const Pyx::KeyboardEvent& e) override {
            keys.push_back((e.IsDown() ? "+" : "-") + std::to_string(e.key));
            return Pyx::InputEvent::Continue;
        }
        std::vector<std::string> keys;
    } keyUI;
    LentUI lent(input, &keyUI);
    KVRKeystateManager* keys = input.GetKeystateManager();

    // In the first second nothing is recorded or passed on.
    input.GetInput().PressKey(20);
    input.UpdatePyxInput();
    EXPECT_FALSE(keys->IsKeyDown(20));
    EXPECT_TRUE(keyUI.keys.empty());

    task.timeSinceAppStartSec = 1;
    input.GetInput().PressKey(Pyx::KeyRightShift);
    input.GetInput().PressKey(Pyx::KeyLeftShift);
    input.UpdatePyxInput();
    EXPECT_FALSE(input.HandledInputSinceLastCall());  // modifiers alone are no activity
    input.GetInput().ReleaseKey(Pyx::KeyLeftShift);   // releases the right one too
    input.GetInput().PressKey(21);
    input.UpdatePyxInput();
    EXPECT_FALSE(keys->IsKeyDown(Pyx::KeyRightShift));
    EXPECT_TRUE(input.HandledInputSinceLastCall());
    EXPECT_TRUE(input.HandledInputSinceLastCall());  // key 21 is still down

    // While the standard input handler is exclusive, releasing Escape stays with the program.
    input.SetExclusiveObserver(input.GetStdInputHandler());
    input.GetInput().PressKey(Pyx::KeyEscape);
    input.GetInput().ReleaseKey(Pyx::KeyEscape);
    input.UpdatePyxInput();
    input.ClearExclusiveObserver();
    EXPECT_EQ(keyUI.keys, (std::vector<std::string>{"+55", "+43", "-43", "+21", "+1"}));
    EXPECT_EQ(events.Take(), std::vector<std::string>{});
}

TEST_F(InputWindowTest, OverTheUserInterfaceHeldButtonsDropBindings) {
    struct PanelUI : Pyx::InputUIExtensionObserver, KVRUIManagerBase {
        bool IsOverUI(const Pyx::Point& p) override { return p.x < 100; }
        void SetFocus(bool) override {}
        Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& e) override {
            return IsOverUI(e.GetAbsPos()) ? Pyx::InputEvent::Stop : Pyx::InputEvent::Continue;
        }
    } panel;
    LentUI lent(input, &panel, &panel);
    task.initState = KVRTask::kInitStateInitialised;
    task.timeSinceAppStartSec = 1;
    input.GetStdInputHandler()->AddKeymap(NewEvent(8, u"ID_Pan", &ui), C(0, 20, -1, -1, -1, -1), 10);

    input.GetInput().MoveMouseTo(50, 50);
    input.GetInput().PressButton(0);
    input.GetInput().PressKey(20);
    input.Update(0.1f);
    ASSERT_TRUE(input.IsCursorOverUI());
    input.GetInput().ReleaseKey(20);
    input.Update(0.1f);
    KVRStdInputHandler::KeymapIndexCache pan(Pyx::PString(u"ID_Pan"));
    input.GetStdInputHandler()->SimulateKeymapEvent(pan, C::Held, KVRMouseState(), 0.1f);
    EXPECT_EQ(received, (std::vector<Received>{{"UI", 8, C::Released}, {"UI", 8, C::Held}}));
}

// The picking line is the home model's, through the last mouse position.
TEST_F(InputWindowTest, MouseLineComesFromTheWorldThroughTheMousePosition) {
    struct NoUI : Pyx::InputUIExtensionObserver, KVRUIManagerBase {
        bool IsOverUI(const Pyx::Point&) override { return false; }
        void SetFocus(bool) override {}
    } none;
    LentUI lent(input, &none, &none);
    world.GetCamera().position = Pyx::Vector3{2.0f, 1.5f, -4.0f};
    world.GetCamera().yaw = 0.5f;
    world.GetCamera().view = Pyx::Size{1920, 1080};
    for (const Pyx::Point at : {Pyx::Point{512, 384}, Pyx::Point{10, 700}}) {
        input.GetInput().MoveMouseTo(at.x, at.y);
        input.UpdatePyxInput();
        const Pyx::Line line = input.GetMouseLine();
        const Pyx::Line expected = world.GetMouseLine(at);
        EXPECT_EQ((std::array{line.start.x, line.start.y, line.start.z, line.end.x, line.end.y, line.end.z}),
                  (std::array{expected.start.x, expected.start.y, expected.start.z, expected.end.x, expected.end.y,
                              expected.end.z}));
        EXPECT_GT(line.end.z - line.start.z, 100.0f) << "a line through the scene ahead";
    }
}

TEST_F(InputWindowTest, TheStandardHandlerTakesItsSlotBackFromAnInactiveTool) {
    KVREventObserver tool;
    tool.Activate();
    input.AddObserver(&tool, KVRInput::Tool);
    KVRAppMsgToolStateChanged changed(1);
    Pyx::EventObsolescence* const noKey = nullptr;
    Pyx::EventSystem::GetSingleton()->SendEvent(changed, Pyx::EventScheduleImmediate, nullptr, noKey, nullptr);
    EXPECT_EQ(input.GetObserver(KVRInput::Tool), &tool);
    tool.Deactivate();
    Pyx::EventSystem::GetSingleton()->SendEvent(changed, Pyx::EventScheduleImmediate, nullptr, noKey, nullptr);
    EXPECT_EQ(input.GetObserver(KVRInput::Tool), input.GetStdInputHandler());
}

}  // namespace
