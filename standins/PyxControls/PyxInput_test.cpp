#include "standins/PyxControls/PyxInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/WindowMessages.h"
#include "standins/PyxControls/PyxInputKeys.h"

namespace {

// Records what it sees and answers with a fixed propagation.
struct Watcher : Pyx::InputUIExtensionObserver {
    // The log is borrowed and must outlive the watcher. Several watchers may share one, which is
    // what makes the order between observers visible.
    Watcher(std::string name, std::vector<std::string>* log, Pyx::InputEvent::Propagation answer = Pyx::InputEvent::Continue)
        : name(std::move(name)), log(log), answer(answer) {}
    Pyx::InputEvent::Propagation OnKeyboardEvent(const Pyx::KeyboardEvent& e) override {
        // The key is a byte, which std::to_string widens to int, so key 20 is logged as "20" and
        // not as a character.
        log->push_back(name + " key " + std::to_string(e.key) + (e.IsDown() ? " down" : " up") +
                       (e.IsRepeat() ? " repeat" : ""));
        return answer;
    }
    Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& e) override {
        // The kind is logged as its number, so a move reads "mouse 5". The wheel part appears only
        // for a non-zero step, and button 0 is also what events without a button show.
        log->push_back(name + " mouse " + std::to_string(e.kind) + " b" + std::to_string(e.button) + " at " +
                       std::to_string(e.absX) + "," + std::to_string(e.absY) + " by " + std::to_string(e.relX) + "," +
                       std::to_string(e.relY) + (e.IsDown() ? " down" : "") +
                       (e.relWheel ? " wheel " + std::to_string(e.relWheel) : ""));
        return answer;
    }
    Pyx::InputEvent::Propagation OnCharEvent(const Pyx::CharEvent& e) override {
        log->push_back(name + " char " + std::to_string(static_cast<int>(e.character)));
        return answer;
    }
    // The focus calls return nothing, so a watcher made to stop events cannot stop these.
    void OnInputLostEvent() override { log->push_back(name + " lost"); }
    void OnInputGetEvent() override { log->push_back(name + " got"); }
    std::string name;
    std::vector<std::string>* log;
    Pyx::InputEvent::Propagation answer;
};

class PyxInputTest : public ::testing::Test {
protected:
    // Init must come before Register, as the extension reaches its devices through the input it
    // joined. ASSERT is used because the tests dereference those devices.
    void SetUp() override {
        ASSERT_TRUE(input.Init(&os));
        ui = new Pyx::InputUIExtension;
        ASSERT_TRUE(ui->Register(&input));
    }
    void TearDown() override {
        // Gives up only the fixture's own reference; the input still holds the one it took in
        // Register and lets go of it in Done.
        ui->ReleaseReference();
        input.Done();
    }
    // Declared before the input so that it is destroyed after it, as the input was given a pointer
    // to it.
    Pyx::OS os;
    Pyx::Input input;
    Pyx::InputUIExtension* ui = nullptr;
    std::vector<std::string> log;
};

// Adds the observers out of order, 5 before 1, to show that priority and not the order of adding
// decides who is asked first.
TEST_F(PyxInputTest, EventsWaitForUpdateAndReachObserversByPriority) {
    Watcher late("late", &log), stopper("stopper", &log, Pyx::InputEvent::Stop), first("first", &log);
    ui->AddObserver(&late, 5);
    ui->AddObserver(&first, 1);
    input.PressKey(20);
    EXPECT_TRUE(log.empty());
    input.Update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"first key 20 down", "late key 20 down"}));
    EXPECT_TRUE(ui->GetKeyboard()->IsKeyPressed(20));
    EXPECT_TRUE(ui->GetKeyboard()->IsKeyPressed(Pyx::KeyAny));

    // An answer other than Continue ends the delivery; a press while down is a repeat.
    log.clear();
    ui->AddObserver(&stopper, 3);
    // Key 20 is still down from the first Update, so this press is delivered as a repeat.
    input.PressKey(20);
    input.ReleaseKey(20);
    input.LoseFocus();
    input.Update(0.1f);
    // The stopper at priority 3 sits between the two others and keeps both key events from "late"
    // at 5. The loss of focus still reaches all three.
    EXPECT_EQ(log, (std::vector<std::string>{"first key 20 down repeat", "stopper key 20 down repeat", "first key 20 up",
                                             "stopper key 20 up", "first lost", "stopper lost", "late lost"}));
    EXPECT_FALSE(ui->GetKeyboard()->IsKeyPressed(20));
}

TEST_F(PyxInputTest, MouseMovesWithinItsBoundsAndButtonsKeepState) {
    Watcher w("w", &log);
    ui->AddObserver(&w, 1);
    Pyx::MouseDevice* mouse = ui->GetMouse();
    mouse->SetBoundings(0, 0, 99, 49);
    input.MoveMouseTo(90, 40);
    // From (90, 40) the sum would be (120, 70); the bounds hold it at (99, 49), so the event
    // reports a motion of 9,9 and not 30,30.
    input.MoveMouse(30, 30);  // clamped to (99, 49)
    input.PressButton(1);
    input.TurnWheel(3);
    input.Update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"w mouse 5 b0 at 90,40 by 90,40", "w mouse 5 b0 at 99,49 by 9,9",
                                             "w mouse 1 b1 at 99,49 by 0,0 down", "w mouse 4 b0 at 99,49 by 0,0 wheel 3"}));
    EXPECT_TRUE(mouse->IsButtonPressed(1));
    // Code 32 is the first one past the last button, 31, and must answer false instead of reading
    // beyond the array.
    EXPECT_FALSE(mouse->IsButtonPressed(32));

    // Button 1 was never released by an event, so only Reset can have cleared it.
    ui->Reset();
    EXPECT_FALSE(mouse->IsButtonPressed(1));
    EXPECT_TRUE(mouse->Request(Pyx::MouseDevice::RequestLock, 1));
    EXPECT_TRUE(mouse->IsLocked());
    // Any request other than 9 is unknown to the mouse and is refused.
    EXPECT_FALSE(mouse->Request(3, 1));
}

TEST_F(PyxInputTest, DevicesAreEnumeratedByClass) {
    const auto mice = input.EnumerateDevices(Pyx::InputDevice::ClassMouse, 0);
    ASSERT_EQ(mice.size(), 1u);
    EXPECT_EQ(input.GetDevice(mice[0].id), input.GetMouse());
    // Class 0 asks for both devices, the keyboard and the mouse.
    EXPECT_EQ(input.EnumerateDevices(0, 0).size(), 2u);
    EXPECT_EQ(input.GetDevice(99), nullptr);
    EXPECT_FALSE(ui->Register(&input));  // once only

    Pyx::Input other;
    // The failure is a static switch that serves one Init: the first call on the new input fails
    // and the second succeeds.
    Pyx::Input::FailNextInit(true);
    EXPECT_FALSE(other.Init(&os));
    EXPECT_TRUE(other.Init(&os));
}

// The window's messages that no hook consumed become the devices' events, in order.
TEST_F(PyxInputTest, WindowMessagesBecomeEvents) {
    namespace w = velmora::platform;
    using Msg = Pyx::WindowMessage;
    // The cases share one mouse, so their order matters: each expected motion starts where the
    // previous case left the position. The click ends at (12, 23), hence the drag's first move to
    // (10, 20) is by -2,-3. That click moved only 2 and 3 pixels and begins no drag, while 5
    // pixels down to (10, 25) does. The wheel message carries the point (500, 500), yet the mouse
    // stays at (0, 0). Its high word holds -2 * WHEEL_DELTA, which gives -2 steps.
    struct Case {
        const char* what;
        std::vector<Msg> messages;
        std::vector<std::string> seen;
    } cases[] = {
        {"a key with its repeat, and its release",
         {{0, w::WM_KEYDOWN, 'A', 0}, {0, w::WM_KEYDOWN, 'A', w::kKeyWasDown}, {0, w::WM_KEYUP, 'A', 0}},
         {"w key 44 down", "w key 44 down repeat", "w key 44 up"}},
        {"the generic and the right Shift; a key without a code",
         {{0, w::WM_KEYDOWN, w::VK_SHIFT, 0}, {0, w::WM_KEYDOWN, w::VK_RSHIFT, 0}, {0, w::WM_KEYDOWN, 0xE7, 0}},
         {"w key 43 down", "w key 55 down"}},
        {"text", {{0, w::WM_CHAR, u'h', 0}, {0, w::WM_CHAR, u'\r', 0}}, {"w char 104", "w char 13"}},
        {"a click: moved there, pressed and released where it was pressed",
         {{0, w::WM_LBUTTONDOWN, 0, w::PointLParam(10, 20)}, {0, w::WM_MOUSEMOVE, 0, w::PointLParam(12, 23)},
          {0, w::WM_LBUTTONUP, 0, w::PointLParam(12, 23)}},
         {"w mouse 5 b0 at 10,20 by 10,20", "w mouse 1 b0 at 10,20 by 0,0 down", "w mouse 5 b0 at 12,23 by 2,3",
          "w mouse 2 b0 at 12,23 by 0,0"}},
        {"a drag: begun once the mouse went more than 4 pixels, ended after the release",
         {{0, w::WM_RBUTTONDOWN, 0, w::PointLParam(10, 20)}, {0, w::WM_MOUSEMOVE, 0, w::PointLParam(10, 25)},
          {0, w::WM_MOUSEMOVE, 0, w::PointLParam(10, 30)}, {0, w::WM_RBUTTONUP, 0, w::PointLParam(10, 30)}},
         {"w mouse 5 b0 at 10,20 by -2,-3", "w mouse 1 b1 at 10,20 by 0,0 down", "w mouse 5 b0 at 10,25 by 0,5",
          "w mouse 6 b1 at 10,25 by 0,0", "w mouse 5 b0 at 10,30 by 0,5", "w mouse 2 b1 at 10,30 by 0,0",
          "w mouse 7 b1 at 10,30 by 0,0"}},
        {"a double click and an extra button; the wheel, back two steps",
         {{0, w::WM_LBUTTONDBLCLK, 0, 0}, {0, w::WM_XBUTTONDOWN, uint64_t{w::XBUTTON2} << 16, 0},
          {0, w::WM_MOUSEWHEEL, uint64_t{static_cast<uint16_t>(-2 * w::WHEEL_DELTA)} << 16, w::PointLParam(500, 500)}},
         {"w mouse 5 b0 at 0,0 by -10,-30", "w mouse 1 b0 at 0,0 by 0,0 down", "w mouse 3 b0 at 0,0 by 0,0 down",
          "w mouse 1 b4 at 0,0 by 0,0 down",
          "w mouse 4 b0 at 0,0 by 0,0 wheel -2"}},
        {"focus lost and gained", {{0, w::WM_KILLFOCUS, 0, 0}, {0, w::WM_SETFOCUS, 0, 0}}, {"w lost", "w got"}},
    };
    Watcher watcher("w", &log);
    ui->AddObserver(&watcher, 1);
    for (const Case& c : cases) {
        log.clear();
        intptr_t result = 0;
        for (const Msg& m : c.messages) os.GetWindow()->Dispatch(m, result);
        input.Update(0.0f);
        EXPECT_EQ(log, c.seen) << c.what;
        // Some cases leave keys or buttons down, such as both Shift keys. Releasing them here
        // keeps a later press from being marked as a repeat, and it adds nothing to the log.
        ui->Reset();
    }

    // A message a hook consumes does not reach the input; after Done none does.
    log.clear();
    intptr_t result = 0;
    auto consume = [](void*, const Msg*, intptr_t&) { return true; };
    os.GetWindow()->RegisterWindowHook(consume, nullptr);
    os.GetWindow()->Dispatch(Msg{0, w::WM_KEYDOWN, 'A', 0}, result);
    // The hook has to go before the next message, so that it is Done and not the hook that keeps
    // that one from the input.
    os.GetWindow()->ClearWindowHook(consume, nullptr);
    input.Done();
    os.GetWindow()->Dispatch(Msg{0, w::WM_KEYDOWN, 'A', 0}, result);
    ASSERT_TRUE(input.Init(&os));
    // Done released the extension, so it may join again; on an input it already belongs to,
    // Register answers false. The fixture's reference kept it alive in between.
    ASSERT_TRUE(ui->Register(&input));
    input.Update(0.0f);
    EXPECT_TRUE(log.empty());
}

// The codes the program fixes sit where it expects them, and no two keys share a code,
// a virtual key or a name.
TEST(PyxInputKeys, FixedCodesAndOneKeyPerCode) {
    namespace w = velmora::platform;
    // The last pair is the generic Control key, which shares code 30 with the left one.
    for (auto [vk, code] : {std::pair{w::VK_ESCAPE, 1}, std::pair{w::VK_LCONTROL, 30}, std::pair{w::VK_RCONTROL, 92},
                            std::pair{w::VK_LSHIFT, 43}, std::pair{w::VK_RSHIFT, 55}, std::pair{w::VK_LMENU, 57},
                            std::pair{w::VK_RMENU, 93}, std::pair{w::VK_CONTROL, 30}})
        EXPECT_EQ(Pyx::KeyCodeFromVirtualKey(vk), code) << vk;
    for (int32_t code = 1; code < Pyx::kKeyCodeCount; ++code) {
        const uint32_t vk = Pyx::VirtualKeyFromKeyCode(code);
        // Codes without a row in the table, such as 105, answer 0 and are passed over.
        if (vk == 0) continue;
        // If two rows shared a virtual key, the search would stop at the first and give the later
        // row's code back wrongly. The name check below catches a shared name in the same way.
        EXPECT_EQ(Pyx::KeyCodeFromVirtualKey(vk), code);
        EXPECT_EQ(Pyx::VirtualKeyFromName(Pyx::VirtualKeyName(vk)), vk) << code;
    }
    // Matches the alias "ctrl" whatever the case of its letters; the main table only has
    // "left-ctrl" and "right-ctrl".
    EXPECT_EQ(Pyx::VirtualKeyFromName("Ctrl"), w::VK_LCONTROL);
    EXPECT_EQ(Pyx::VirtualKeyFromName("no-such-key"), 0u);
}

}  // namespace
