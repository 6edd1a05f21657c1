#include "KVR/core/KVRKeystateManager.h"

#include <gtest/gtest.h>

#include <functional>

#include "KVR/core/KVRInput_testing.h"

namespace {

using kvr_testing::InputRig;

TEST(KVRKeystateManagerTest, DownAndPressedStatesOverFrames) {
    InputRig rig;
    KVRKeystateManager& k = *rig.keys;

    // Pressed and released within one frame: not down, but pressed in that frame.
    rig.Frame("+k20 -k20");
    EXPECT_FALSE(k.IsKeyDown(20));
    EXPECT_TRUE(k.WasKeyPressed(20));
    EXPECT_TRUE(k.WasKeyPressed(Pyx::KeyAny));
    rig.EndFrame();

    // Held from an earlier frame: down, not pressed; an auto-repeat does not count.
    rig.Frame("+k7");
    rig.EndFrame();
    rig.Frame("+k7");
    EXPECT_TRUE(k.IsKeyDown(7));
    EXPECT_TRUE(k.IsKeyDown(Pyx::KeyAny));
    EXPECT_FALSE(k.WasKeyPressed(7));
    EXPECT_FALSE(k.WasKeyPressed(Pyx::KeyAny));
    rig.EndFrame();

    // Buttons: a double click carries the down bit but changes no button state.
    rig.input.QueueMouseEvent(Pyx::MouseDoubleClick, 3, 0);
    rig.Frame("+b1");
    EXPECT_TRUE(k.IsButtonDown(1));
    EXPECT_TRUE(k.WasButtonPressed(3));
    EXPECT_FALSE(k.IsButtonDown(3));
    EXPECT_TRUE(k.IsAnyMouseButtonDown());
    rig.EndFrame();
    EXPECT_FALSE(k.WasButtonPressed(1));

    k.ResetAll();
    EXPECT_FALSE(k.IsAnyKeyDown());
    EXPECT_FALSE(k.IsAnyButtonDown());

    // The devices still hold key 7 and button 1 down.
    k.RefreshStates();
    EXPECT_TRUE(k.IsKeyDown(7));
    EXPECT_TRUE(k.IsButtonDown(1));
}

TEST(KVRKeystateManagerTest, SimulatedEscapeCountsAsPressedUntilSwitchedOff) {
    InputRig rig;
    rig.keys->SimulateEscKeyPress(true);
    for (int frame = 0; frame < 3; ++frame) {
        rig.Frame("");
        EXPECT_TRUE(rig.keys->WasKeyPressed(Pyx::KeyEscape));
        EXPECT_FALSE(rig.keys->IsKeyDown(Pyx::KeyEscape));
        rig.EndFrame();
    }
    rig.keys->ResetAll();  // keeps the flag
    EXPECT_TRUE(rig.keys->WasKeyPressed(Pyx::KeyEscape));
    rig.keys->SimulateEscKeyPress(false);
    EXPECT_FALSE(rig.keys->WasKeyPressed(Pyx::KeyEscape));
}

TEST(KVRKeystateManagerTest, CodesOutsideTheStateArraysAreIgnored) {
    InputRig rig;
    KVRKeystateManager& k = *rig.keys;
    Pyx::KeyboardEvent stray;
    stray.flags = Pyx::InputEvent::FlagDown;
    stray.key = 200;
    k.OnKeyboardEvent(stray);
    Pyx::MouseEvent far;
    far.flags = Pyx::InputEvent::FlagDown;
    far.kind = Pyx::MouseButtonDown;
    far.button = 40;
    k.OnMouseEvent(far);

    EXPECT_FALSE(k.WasKeyPressed(Pyx::KeyAny));  // the stray event was not recorded
    EXPECT_FALSE(k.IsAnyKeyDown());
    EXPECT_FALSE(k.IsAnyButtonDown());
    for (int code : {-1, 108, 200, 254, 256})
        EXPECT_FALSE(k.IsKeyDown(code) || k.WasKeyPressed(code)) << code;
    for (int code : {-1, 32, 40, 255})
        EXPECT_FALSE(k.IsButtonDown(code) || k.WasButtonPressed(code)) << code;
}

TEST(KVRMouseStateTest, AccumulatesMotionAndWheelUntilCleared) {
    InputRig rig;
    KVRMouseState state;
    struct : Pyx::InputUIExtensionObserver {
        KVRMouseState* state;
        Pyx::InputEvent::Propagation OnMouseEvent(Pyx::MouseEvent& e) override {
            state->UpdateState(e);
            return Pyx::InputEvent::Continue;
        }
    } feed;
    feed.state = &state;
    rig.ui->AddObserver(&feed, 2);
    rig.input.MoveMouseTo(10, 10);
    rig.input.MoveMouse(5, -3);
    rig.input.TurnWheel(2);
    rig.input.TurnWheel(-5);
    rig.input.Update(0.1f);
    EXPECT_EQ(state.GetAbsPos(), (Pyx::Point{15, 7}));
    EXPECT_EQ(state.GetRelPos(), (Pyx::Point{15, 7}));
    EXPECT_EQ(state.GetAbsWheel(), -3);
    EXPECT_EQ(state.GetRelWheel(), -3);
    EXPECT_EQ(state.GetLastEventKind(), Pyx::MouseWheel);
    state.Clear();
    EXPECT_EQ(state.GetRelPos(), (Pyx::Point{}));
    EXPECT_EQ(state.GetRelWheel(), 0);
    EXPECT_EQ(state.GetAbsPos(), (Pyx::Point{15, 7}));
}

// A state set by hand (a tool handing an observer a made-up mouse) goes on like one
// the events built: the next event replaces the absolute values and adds to the relative
// ones, and Clear zeroes only the relative ones.
TEST(KVRMouseStateTest, SetValuesGoOnWithTheNextEvent) {
    Pyx::MouseEvent move;
    move.kind = Pyx::MouseMove;
    move.absX = 30, move.absY = 40, move.relX = 5, move.relY = -3, move.absWheel = 2, move.relWheel = -1;
    struct Row {
        const char* what;
        std::function<void(KVRMouseState&)> set;
        Pyx::Point abs, rel;    // read back after the set
        int absWheel, relWheel;
        Pyx::Point relAfter;    // after the event
        int relWheelAfter;
    } rows[] = {
        {"absolute position", [](KVRMouseState& m) { m.SetAbsPos({7, 8}); }, {7, 8}, {}, 0, 0, {5, -3}, -1},
        {"relative motion", [](KVRMouseState& m) { m.SetRelPos({100, 1}); }, {}, {100, 1}, 0, 0, {105, -2}, -1},
        {"absolute wheel", [](KVRMouseState& m) { m.SetAbsWheel(4); }, {}, {}, 4, 0, {5, -3}, -1},
        {"relative wheel", [](KVRMouseState& m) { m.SetRelWheel(10); }, {}, {}, 0, 10, {5, -3}, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KVRMouseState state;
        r.set(state);
        EXPECT_EQ(state.GetAbsPos(), r.abs);
        EXPECT_EQ(state.GetRelPos(), r.rel);
        EXPECT_EQ(state.GetAbsWheel(), r.absWheel);
        EXPECT_EQ(state.GetRelWheel(), r.relWheel);
        state.UpdateState(move);
        EXPECT_EQ(state.GetAbsPos(), (Pyx::Point{30, 40}));
        EXPECT_EQ(state.GetAbsWheel(), 2);
        EXPECT_EQ(state.GetRelPos(), r.relAfter);
        EXPECT_EQ(state.GetRelWheel(), r.relWheelAfter);
        state.Clear();
        EXPECT_EQ(state.GetRelPos(), (Pyx::Point{}));
        EXPECT_EQ(state.GetRelWheel(), 0);
        EXPECT_EQ(state.GetAbsPos(), (Pyx::Point{30, 40}));
    }
}

}  // namespace
