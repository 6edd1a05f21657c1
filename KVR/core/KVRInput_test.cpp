/*
 * Drives a KVRInput through its engine input and checks which cursor it shows, what it passes to
 * the user interface and what state it keeps. A test queues mouse or focus events on the engine,
 * calls Deliver so that the manager and the recording user interface receive them, then reads both
 * sides. Cursor checks compare the platform's current cursor with the manager's own handles, and a
 * change that depends on the mouse position needs Deliver before UpdateCursor. The two table tests
 * run their steps on one manager, so each step starts from the state the previous one left.
 */
#include "KVR/core/KVRInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "KVR/core/KVRCursorResources.h"
#include "KVR/core/KVREventObserver.h"
#include "KVR/core/KVRStdInputHandler.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "testing/ScopedFolders.h"

namespace {

using velmora::platform::Cursors;
using velmora::platform::CursorInfo;

// The user interface: a panel over the left 100 x 100 pixels of the window.
struct TestUI : Pyx::InputUIExtensionObserver, KVRUIManagerBase {
    // The upper bounds are exclusive: (99, 99) is over the panel and (100, 50) is not. Negative
    // positions are outside too.
    bool IsOverUI(const Pyx::Point& p) override { return p.x >= 0 && p.x < 100 && p.y >= 0 && p.y < 100; }
    void SetFocus(bool focus) override { focusCalls.push_back(focus); }
    // Stores a copy of the event as the user interface got it, so tests can read positions after
    // delivery. The answer depends on the reported position, so a mouse reported at (100000,
    // 100000) counts as outside and the event continues.
    Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& e) override {
        mouse.push_back(e);
        return IsOverUI(e.GetAbsPos()) ? Pyx::InputEvent::Stop : Pyx::InputEvent::Continue;
    }
    void OnInputLostEvent() override { ++lost; }
    std::vector<Pyx::MouseEvent> mouse;
    std::vector<bool> focusCalls;
    int lost = 0;
};

// Gives each test a freshly initialised manager, with one TestUI acting both as observer and as
// user interface manager. Members are destroyed in reverse order, so the input goes before the ui
// and os it was given pointers to.
class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal, so the test body is skipped rather than run on a manager
        // without cursors.
        ASSERT_TRUE(input.Init(&os));
        input.SetObserverUI(&ui);
        input.SetUIManager(&ui);
    }
    void TearDown() override { input.Done(); }

    // Runs the engine's input delivery (what Update does first each frame).
    void Deliver() { input.UpdatePyxInput(); }
    // Input is produced on this object; tests see its effect on the manager after the next
    // Deliver.
    Pyx::Input& engine() { return input.GetInput(); }
    bool Shows(int index) const { return Cursors::GetCursor() == input.GetCursorHandle(index); }

    // Declared first so that the folders exist before the input is set up and are still there when
    // it is destroyed.
    velmora::testing::ScopedFolders folders;
    Pyx::OS os;
    TestUI ui;
    KVRInput input{nullptr};
};

TEST_F(InputManagerTest, AnimatedCursorsComeFromFilesThatAreRemovedAgain) {
    for (int index : {15, 16}) {
        const auto info = Cursors::Describe(input.GetCursorHandle(index));
        ASSERT_TRUE(info) << index;
        EXPECT_EQ(info->source, CursorInfo::Source::AnimatedFile) << index;
    }
    EXPECT_EQ(Cursors::Describe(input.GetCursorHandle(15))->animation.frames, 12u);
    EXPECT_EQ(Cursors::Describe(input.GetCursorHandle(3))->resourceId, 136u);
    EXPECT_EQ(Cursors::GetClassCursor(), 0u);
    // The cursors are still loaded at this point, so their temporary files are needed just while
    // loading.
    EXPECT_TRUE(std::filesystem::is_empty(folders.runtime() / "tmp"));

    // A missing or unreadable animated cursor leaves the static one of its index.
    KVRCursorResources::OverrideAnimatedCursor(150, std::nullopt);
    // The length is passed explicitly because the data contains null bytes; without it the string
    // would end after five characters instead of 12.
    KVRCursorResources::OverrideAnimatedCursor(151, std::string("RIFF\x04\0\0\0ACON", 12));
    Pyx::OS otherOs;
    // The fixture's manager already loaded its cursors in SetUp, so the overrides need a second
    // one, initialised while they are in place.
    KVRInput other(nullptr);
    ASSERT_TRUE(other.Init(&otherOs));
    // Restoring before the checks is fine because the choice between animated and static cursor
    // was made during Init.
    KVRCursorResources::RestoreAnimatedCursors();
    EXPECT_EQ(Cursors::Describe(other.GetCursorHandle(16))->resourceId, 141u);
    EXPECT_EQ(Cursors::Describe(other.GetCursorHandle(15))->resourceId, 129u);
    EXPECT_TRUE(std::filesystem::is_empty(folders.runtime() / "tmp"));
}

// Follows one manager through the rules that decide between wait, requested, hidden and user
// interface cursors. The steps depend on their order: cursor 11, for example, is requested over
// the panel and appears one step later, when the mouse leaves it.
TEST_F(InputManagerTest, CursorModel) {
    struct Step {
        const char* what;
        std::function<void()> act;
        int shows;  // cursor index, or -1 for no cursor
    } steps[] = {
        {"the wait cursor shows from the start", [] {}, KVRInput::CursorWait},
        {"a request waits behind the wait flag", [&] { input.SetCursor(3, false); input.UpdateCursor(); }, 15},
        {"clearing the flag alone keeps the wait cursor", [&] { input.SetWaitCursor(false); }, 15},
        {"now a request shows", [&] { input.SetCursor(3, false); input.UpdateCursor(); }, 3},
        {"an index of 19 or more asks for 0", [&] { input.SetCursor(25, false); input.UpdateCursor(); }, 0},
        {"a locked cursor ignores requests", [&] {
             input.LockMouseCursor(true);
             // Even a forced request is ignored under the lock: UpdateCursor runs before the
             // unlock, and cursor 0 from the previous step is still showing afterwards.
             input.SetCursor(4, true);
             input.UpdateCursor();
             input.LockMouseCursor(false);
         }, 0},
        {"hidden", [&] { input.ShowCursor(false); }, -1},
        {"requests while hidden show nothing", [&] { input.SetCursor(5, false); input.UpdateCursor(); }, -1},
        {"shown again with cursor 0", [&] { input.ShowCursor(true); }, 0},
        {"forced", [&] { input.SetCursor(6, true); input.UpdateCursor(); }, 6},
        {"over the user interface its cursor shows", [&] {
             input.SetUICursor(9);
             // (50, 50) lies inside the panel. Deliver tells the manager about the move, and
             // UpdateCursor then picks 9 over the forced cursor 6.
             engine().MoveMouseTo(50, 50);
             Deliver();
             input.UpdateCursor();
         }, 9},
        {"a request over it is kept for later", [&] { input.SetCursor(11, false); input.UpdateCursor(); }, 9},
        {"leaving the user interface shows it", [&] {
             // x = 500 is outside the panel, so the request for 11 made while over it now takes
             // effect.
             engine().MoveMouseTo(500, 50);
             Deliver();
             input.UpdateCursor();
         }, 11},
        {"the wait flag wins outside the user interface", [&] { input.SetWaitCursor(true); }, 15},
    };
    for (const Step& s : steps) {
        s.act();
        if (s.shows < 0)
            EXPECT_EQ(Cursors::GetCursor(), 0u) << s.what;
        else
            EXPECT_TRUE(Shows(s.shows)) << s.what << ": showing handle " << Cursors::GetCursor();
    }
}

// The lock, focus and default-cursor states as the user interface sets and reads them,
// with what each one changes.
TEST_F(InputManagerTest, LockFocusAndDefaultCursorStates) {
    Pyx::MouseDevice* mouse = input.GetInputUI()->GetMouse();
    // Clears the flag so that later rows can show other cursors. The wait cursor itself stays up,
    // as the first row expects.
    input.SetWaitCursor(false);
    struct Row {
        const char* what;
        std::function<void()> act;
        bool mouseLocked, cursorLocked, focus;
        int defaultCursor;
        int shows;  // cursor index, or -1 for no cursor
    } rows[] = {
        {"at the start the wait cursor stays until another shows", [] {}, false, false, false, 0, 15},
        {"a locked mouse hides the cursor", [&] { input.LockMouse(true); }, true, false, false, 0, -1},
        {"the user interface sees a locked mouse far away", [&] {
             // (40, 40) would be over the panel, but the lock replaces the position the user
             // interface receives, so the manager does not count the cursor as over it.
             engine().MoveMouseTo(40, 40);
             Deliver();
             EXPECT_EQ(ui.mouse.back().GetAbsPos(), (Pyx::Point{100000, 100000}));
             EXPECT_FALSE(input.IsCursorOverUI());
         }, true, false, false, 0, -1},
        {"unlocked, cursor 0 shows again", [&] { input.LockMouse(false); }, false, false, false, 0, 0},
        {"a locked cursor keeps its cursor", [&] {
             input.LockMouseCursor(true);
             input.SetCursor(4, true);
             input.UpdateCursor();
         }, false, true, false, 0, 0},
        {"unlocked, requests show again", [&] {
             input.LockMouseCursor(false);
             // Asks for 4 again rather than relying on the request made under the lock.
             input.SetCursor(4, true);
             input.UpdateCursor();
         }, false, false, false, 0, 4},
        {"the user interface takes input focus", [&] { input.SetUIInputFocus(true); }, false, false, true, 0, 4},
        {"and gives it back", [&] { input.SetUIInputFocus(false); }, false, false, false, 0, 4},
        {"a default cursor is kept without showing it", [&] { input.SetDefaultCursor(7); }, false, false, false, 7, 4},
        {"a default cursor of 19 or more becomes 0", [&] { input.SetDefaultCursor(19); }, false, false, false, 0, 4},
        {"so does a negative one", [&] { input.SetDefaultCursor(-2); }, false, false, false, 0, 4},
    };
    for (const Row& r : rows) {
        // Set before the action runs, so failures of the checks inside an action also name their
        // row.
        SCOPED_TRACE(r.what);
        r.act();
        EXPECT_EQ(input.IsMouseLocked(), r.mouseLocked);
        // The manager's answer and the device's own lock must agree after every row.
        EXPECT_EQ(mouse->IsLocked(), r.mouseLocked);
        EXPECT_EQ(input.IsMouseCursorLocked(), r.cursorLocked);
        EXPECT_EQ(input.GetUIInputFocus(), r.focus);
        EXPECT_EQ(input.GetDefaultCursor(), r.defaultCursor);
        if (r.shows < 0)
            EXPECT_EQ(Cursors::GetCursor(), 0u);
        else
            EXPECT_TRUE(Shows(r.shows)) << "showing handle " << Cursors::GetCursor();
    }

    // Without a mouse device there is nothing to lock.
    KVRInput bare(nullptr);
    // This manager was not initialised, so the call must be harmless and leave the state unlocked.
    bare.LockMouse(true);
    EXPECT_FALSE(bare.IsMouseLocked());
}

TEST_F(InputManagerTest, MouseEventsWithoutUserInterfaceManagerChangeNothing) {
    // The ui stays registered as observer, yet it must receive nothing: the manager's absence
    // stops the event before the key states, the last mouse state and the observer.
    input.SetUIManager(nullptr);
    engine().MoveMouseTo(300, 300);
    engine().PressButton(0);
    Deliver();
    EXPECT_FALSE(input.GetKeystateManager()->IsButtonDown(0));
    EXPECT_EQ(input.GetLastMouseState().GetAbsPos(), (Pyx::Point{}));
    EXPECT_FALSE(input.HandledInputSinceLastCall());
    EXPECT_TRUE(ui.mouse.empty());
}

TEST_F(InputManagerTest, LosingFocusResetsInputAndDropsTheNextMouseEvent) {
    engine().MoveMouseTo(300, 300);
    engine().PressButton(1);
    Deliver();
    EXPECT_TRUE(input.GetKeystateManager()->IsButtonDown(1));

    // The button is still held here and no release is sent, so the two button checks below pass
    // only if losing focus itself clears the key states and the device.
    engine().LoseFocus();
    engine().MoveMouse(10, 0);  // dropped whole
    engine().MoveMouse(5, 0);
    Deliver();
    EXPECT_EQ(ui.lost, 1);
    EXPECT_FALSE(input.GetKeystateManager()->IsButtonDown(1));
    EXPECT_FALSE(input.GetInputUI()->GetMouse()->IsButtonPressed(1));
    ASSERT_EQ(ui.mouse.size(), 3u);  // the move and the press, then only the last move
    EXPECT_EQ(ui.mouse.back().relX, 5);
    // Relative movement adds up over both deliveries: 300 from the first move plus 5 from the
    // last. Had the dropped move counted, x would be 315.
    EXPECT_EQ(input.GetLastMouseState().GetRelPos(), (Pyx::Point{300 + 5, 300}));
}

TEST_F(InputManagerTest, WithAnExclusiveObserverTheUserInterfaceSeesTheMouseFarAway) {
    KVREventObserver exclusive;
    // From here the user interface gets the same far position as with a locked mouse, and no
    // relative movement although the mouse moved, while the manager's own state keeps (40, 40).
    input.SetExclusiveObserver(&exclusive);
    engine().MoveMouseTo(40, 40);
    Deliver();
    ASSERT_EQ(ui.mouse.size(), 1u);
    EXPECT_EQ(ui.mouse[0].GetAbsPos(), (Pyx::Point{100000, 100000}));
    EXPECT_EQ(ui.mouse[0].GetRelPos(), (Pyx::Point{}));
    EXPECT_FALSE(input.IsCursorOverUI());
    EXPECT_EQ(input.GetLastMouseState().GetAbsPos(), (Pyx::Point{40, 40}));  // the program sees the real one
    input.ClearExclusiveObserver();
    EXPECT_EQ(input.GetExclusiveObserver(), nullptr);
}

TEST_F(InputManagerTest, DraggingCapturesTheMouseAndEndingRestoresIt) {
    Pyx::MouseDevice* mouse = input.GetInputUI()->GetMouse();
    engine().MoveMouseTo(300, 200);
    engine().QueueMouseEvent(Pyx::MouseDragBegin, 0, 0);
    Deliver();
    EXPECT_TRUE(os.GetWindow()->HasCapture());
    // The wide bounds let the position leave the window during the drag instead of stopping at its
    // edge.
    EXPECT_EQ(mouse->GetBoundings(), (Pyx::MouseDevice::Bounds{-10000, -10000, 20000, 20000}));

    engine().MoveMouse(-900, 0);  // beyond the window while dragging
    engine().QueueMouseEvent(Pyx::MouseDragEnd, 0, 0);
    Deliver();
    EXPECT_FALSE(os.GetWindow()->HasCapture());
    // 300 - 900 = -600: the move was queued before the drag ended, so it was applied under the
    // wide bounds, and ending the drag does not pull the position back.
    EXPECT_EQ(mouse->GetPosition(), (Pyx::Point{-600, 200}));

    // A drag that does not capture changes neither.
    engine().QueueMouseEvent(Pyx::MouseDragBegin, 0, Pyx::MouseFlagNoCapture);
    Deliver();
    EXPECT_FALSE(os.GetWindow()->HasCapture());
}

}  // namespace
