/*
 * Switches the task's dialog-box mode on and off and reads back what that did to the present
 * parameters, the device, the display and the renderer's resources. The fixture builds a Direct3D
 * 9 kernel, makes it full screen with an active window and hands it to the task. The renderer's
 * resources are one shared object, so they are reset before and after each test. Present
 * parameters are written as format, multisample type, flags and interval, so {21, 4, 0, 1} becomes
 * {22, 0, 1, 0} while the mode is on.
 */
#include <gtest/gtest.h>

#include "KVR/core/KVRProgram_testing.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxGfx/PyxDisplay.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

// A full-screen Direct3D 9 display whose window is active, as the dialog-box mode needs.
class DialogBoxModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KVRRenderResources::Get()->ResetForTesting();
        // The options choose the graphics API, so they must be in place before the kernel is
        // initialised from this OS object.
        os.GetOptions().Init(u"Tarnwick", u"-render=DirectX9 -windowed");
        ASSERT_TRUE(kernel.Init(&os, nullptr));
        ASSERT_TRUE(Display()->SetFullscreenMode({1280, 800, 32, 60}));
        os.GetWindow()->SetActive(true, true);
        program.task->renderKernel = &kernel;
        // Known values written straight into the device; the task remembers them on its first
        // switch.
        Parameters() = Pyx::D3DPresentParameters{21, 4, 0, 1};
    }
    // The kernel is declared after the program and so destroyed before it; clearing the pointer
    // keeps the task from holding a dead kernel.
    void TearDown() override {
        program.task->renderKernel = nullptr;
        KVRRenderResources::Get()->ResetForTesting();
    }
    Pyx::Display* Display() { return kernel.GetDisplay(); }
    Pyx::D3D9Device* Device() { return Display()->GetD3D9Device(); }
    Pyx::D3DPresentParameters& Parameters() { return Device()->GetPresentParameters(); }
    KVRTask& Task() { return *program.task; }

    kvr_testing::Program program;
    Pyx::OS os;
    Pyx::RenderKernel kernel{nullptr, 8.0f, true};
};

TEST_F(DialogBoxModeTest, EnableTwiceChangesTheDeviceOnceAndDisableRestores) {
    Task().SetDialogBoxMode(true, false);
    EXPECT_TRUE(Task().IsDialogBoxModeOn());
    EXPECT_EQ(Parameters(), (Pyx::D3DPresentParameters{22, 0, 1, 0}));
    EXPECT_TRUE(Device()->GetDialogBoxMode());
    EXPECT_FALSE(KVRRenderResources::Get()->IsSunLayerEnabled());
    EXPECT_TRUE(KVRRenderResources::Get()->GetDialogsInUse());

    Task().SetDialogBoxMode(true, false);  // already on: nothing changes
    EXPECT_TRUE(Task().IsDialogBoxModeOn());
    // The second enable returns before it touches the device, so both the call count and the list
    // of applied parameters stay at one.
    EXPECT_EQ(Device()->GetDialogBoxModeCalls(), 1u);
    EXPECT_EQ(Display()->GetAppliedParameters().size(), 1u);

    Task().SetDialogBoxMode(false, false);
    EXPECT_FALSE(Task().IsDialogBoxModeOn());
    EXPECT_EQ(Parameters(), (Pyx::D3DPresentParameters{21, 4, 0, 1}));
    EXPECT_FALSE(Device()->GetDialogBoxMode());
    EXPECT_EQ(Display()->GetPresentationInterval(), 1u);
    EXPECT_TRUE(KVRRenderResources::Get()->IsSunLayerEnabled());

    Task().SetDialogBoxMode(false, false);  // already off: nothing to undo
    EXPECT_EQ(Device()->GetDialogBoxModeCalls(), 2u);
}

TEST_F(DialogBoxModeTest, FormatsAndIntervals) {
    struct Case {
        uint32_t format, dialogFormat, interval, engineInterval;
    };
    // The interval 3 is not one of Direct3D's listed values and so ends as 255; formats 22 and 23
    // need no replacement.
    const Case cases[] = {{21, 22, 1, 1}, {31, 22, 2, 2}, {25, 23, 4, 3}, {26, 23, 8, 4},
                          {29, 23, 0x80000000u, 0}, {22, 22, 3, 255}, {23, 23, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TearDown();
        // A task remembers the parameters only once, so each case needs a new task; with the old
        // one, every case would be restored to the first case's values.
        program.task = std::make_unique<kvr_testing::TestTask>();
        program.task->core = &program.core;
        SetUp();
        Parameters() = Pyx::D3DPresentParameters{c.format, 2, 0, c.interval};
        Task().SetDialogBoxMode(true, false);
        EXPECT_EQ(Parameters().BackBufferFormat, c.dialogFormat);
        Task().SetDialogBoxMode(false, false);
        EXPECT_EQ(Parameters(), (Pyx::D3DPresentParameters{c.format, 2, 0, c.interval}));
        EXPECT_EQ(Display()->GetPresentationInterval(), c.engineInterval);
    }
}

// Any non-zero result counts as a failure. The task then undoes its own changes, so the parameters
// end as they began and the sun layer is back on.
TEST_F(DialogBoxModeTest, AFailedSwitchIsUndone) {
    Device()->SetDialogBoxModeFailure(-2005530516);
    Task().SetDialogBoxMode(true, false);
    EXPECT_FALSE(Task().IsDialogBoxModeOn());
    EXPECT_EQ(Parameters(), (Pyx::D3DPresentParameters{21, 4, 0, 1}));
    EXPECT_TRUE(KVRRenderResources::Get()->IsSunLayerEnabled());
    Device()->SetDialogBoxModeFailure(0);
    Task().SetDialogBoxMode(true, false);  // a later enable works
    EXPECT_TRUE(Task().IsDialogBoxModeOn());
}

TEST_F(DialogBoxModeTest, OnlyAnActiveExclusiveDirect3DDisplay) {
    os.GetWindow()->SetActive(false, false);
    Task().SetDialogBoxMode(true, false);
    EXPECT_FALSE(Task().IsDialogBoxModeOn());
    os.GetWindow()->SetActive(true, true);
    ASSERT_TRUE(Display()->SetWindowArea({0, 0, 800, 600}));  // windowed
    Task().SetDialogBoxMode(true, false);
    EXPECT_FALSE(Task().IsDialogBoxModeOn());
    // An inactive window and a windowed display both stop the switch before it reaches the device.
    EXPECT_EQ(Device()->GetDialogBoxModeCalls(), 0u);

    // OpenGL: the reset of the mode happens, nothing of Direct3D.
    Pyx::OS glOs;
    glOs.GetOptions().Init(u"Tarnwick", u"-windowed");
    Pyx::RenderKernel gl{nullptr, 8.0f, true};
    ASSERT_TRUE(gl.Init(&glOs, nullptr));
    ASSERT_TRUE(gl.GetDisplay()->SetFullscreenMode({1024, 768, 32, 60}));
    glOs.GetWindow()->SetActive(true, true);
    // A deliberately wrong area, so that the full-screen area expected below can only come from
    // the reset.
    glOs.GetWindow()->SetArea({5, 5, 10, 10});
    program.task->renderKernel = &gl;
    Task().SetDialogBoxMode(true, true);
    EXPECT_EQ(glOs.GetWindow()->GetArea(), (Pyx::Rect{0, 0, 1024, 768}));
    EXPECT_FALSE(Task().IsDialogBoxModeOn());
    // The task returns at the API check, before it marks dialogs as in use.
    EXPECT_FALSE(KVRRenderResources::Get()->GetDialogsInUse());
}

}  // namespace
