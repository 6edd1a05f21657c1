#include "KVR/core/KVRKeystateManager.h"

#include <gtest/gtest.h>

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

}  // namespace
