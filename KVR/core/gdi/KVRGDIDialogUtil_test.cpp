/*
 * Drives the dialog utility without a real dialog: a render kernel supplies the frame, while
 * WindowPaintState supplies window surfaces and counts paints and validations. Paint messages are
 * handed straight to the hook. The utility is a process-wide singleton, so the fixture lowers its
 * flag after each test, and Util opens its protected members.
 */
#include "KVRGDIDialogUtil.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/WindowPaint.h"
#include "standins/KVRCore/CDib.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxGfx/PyxRenderKernel.h"

namespace {

namespace gdi = velmora::platform;

// Opens the protected parts to the test.
struct Util : KVRGDIDialogUtil {
    using KVRGDIDialogUtil::PaintCallback;
    using KVRGDIDialogUtil::WindowHook;
    // Naming the member through Util satisfies the access rule for protected members, yet the
    // expression's type is a pointer to a member of KVRGDIDialogUtil. It can therefore be applied
    // to the singleton, which is not a Util.
    static void Save() { (s_singleInstance.*(&Util::SaveBackBuffer))(); }
    static CDib& Buffer() { return *(s_singleInstance.*(&Util::backBuffer)); }
    static void SetFlag(bool on) { s_singleInstance.*(&Util::fullScreenDialog) = on; }
};

class GdiDialog : public ::testing::Test {
protected:
    void SetUp() override {
        os.GetOptions().Init(u"Velmora", u"-windowed");
        kernel.Init(&os, nullptr);
        core.SetRenderKernel(&kernel);
        // Surfaces and counts are static and would otherwise carry over from an earlier test.
        gdi::WindowPaintState::Reset();
    }
    void TearDown() override {
        Util::SetFlag(false);
        gdi::WindowPaintState::Reset();
    }
    Pyx::OS os;
    Pyx::RenderKernel kernel{nullptr, 8.0f, true};
    KVRCore core;
};

TEST_F(GdiDialog, HookConsumesOnlyPaint) {
    const uint32_t window = 0x1234;
    gdi::WindowPaintState::SetSurface(window, {40, 30});
    struct Case {
        uint32_t message;
        bool consumed;
    } cases[] = {{15, true}, {0x0014, false}, {0x0005, false}, {0x0201, false}, {0, false}, {0x4A, false}};
    for (const Case& c : cases) {
        intptr_t result = 0;
        Pyx::WindowMessage message{window, c.message, 0, 0};
        EXPECT_EQ(Util::WindowHook(nullptr, &message, result), c.consumed) << c.message;
    }
    intptr_t result = 0;
    EXPECT_FALSE(Util::WindowHook(nullptr, nullptr, result));
    // With no dialog up, the paint only validated the window.
    EXPECT_EQ(gdi::WindowPaintState::ValidateCount(window), 1u);
    EXPECT_EQ(gdi::WindowPaintState::PaintCount(window), 0u);
    EXPECT_FALSE(gdi::WindowPaintState::IsInvalid(window));
    EXPECT_FALSE(KVRGDIDialogUtil::Get()->IsFullScreenDialogActive());
}

TEST_F(GdiDialog, BackBufferFollowsTheDisplayAndPaintsTheWindow) {
    Pyx::Display* display = kernel.GetDisplay();
    // Going from 64 x 48 to 32 x 20 makes SaveBackBuffer remake the bitmap; the second 32 x 20
    // takes the path that keeps it and reads the frame again.
    for (Pyx::Size size : {Pyx::Size{64, 48}, Pyx::Size{32, 20}, Pyx::Size{32, 20}}) {
        ASSERT_TRUE(display->SetWindowArea({0, 0, size.width, size.height}));
        Util::Save();
        ASSERT_EQ(Util::Buffer().GetWidth(), size.width);
        ASSERT_EQ(Util::Buffer().GetHeight(), size.height);
        // The last pixel, index 32 * 20 - 1 = 639 at the smaller size, shows that the read reached
        // the end of the buffer.
        EXPECT_EQ(Util::Buffer().GetBits()[size.width * size.height - 1], Pyx::Display::kFrameColour);
    }
    // While a dialog is up the hook paints the saved frame into the window.
    const uint32_t window = 77;
    // The surface is larger than the saved 32 x 20 frame, so the copy must leave a margin that can
    // be checked.
    gdi::WindowPaintState::SetSurface(window, {50, 30});
    Util::SetFlag(true);
    intptr_t result = 0;
    Pyx::WindowMessage paint{window, 15, 0, 0};
    EXPECT_TRUE(Util::WindowHook(nullptr, &paint, result));
    EXPECT_EQ(gdi::WindowPaintState::PaintCount(window), 1u);
    EXPECT_EQ(gdi::WindowPaintState::ValidateCount(window), 0u);
    const auto& pixels = gdi::WindowPaintState::GetSurface(window)->GetPixels();
    EXPECT_EQ(pixels[0], Pyx::Display::kFrameColour);
    // Surface rows are 50 pixels wide: 19 * 50 + 31 = 981 is the frame's bottom right pixel, and
    // 20 * 50 = 1000 begins the first row under it.
    EXPECT_EQ(pixels[19 * 50 + 31], Pyx::Display::kFrameColour);  // inside the 32 x 20 frame
    EXPECT_EQ(pixels[20 * 50 + 0], 0xFFFFFFFFu);                   // below it, untouched
    // A window without a surface gets no paint context: nothing is drawn.
    Pyx::WindowMessage elsewhere{999, 15, 0, 0};
    EXPECT_TRUE(Util::WindowHook(nullptr, &elsewhere, result));
}

// A dialog put up and taken down by the user interface: the frame is kept at the start,
// the window painted from it while the dialog is up and only validated afterwards.
TEST_F(GdiDialog, ADialogKeepsTheFrameUntilItEnds) {
    KVRGDIDialogUtil* util = KVRGDIDialogUtil::Get();
    ASSERT_TRUE(kernel.GetDisplay()->SetWindowArea({0, 0, 16, 8}));
    const uint32_t window = 78;
    gdi::WindowPaintState::SetSurface(window, {16, 8});
    intptr_t result = 0;
    Pyx::WindowMessage paint{window, 15, 0, 0};
    util->BeginFullScreenDialog();
    EXPECT_TRUE(util->IsFullScreenDialogActive());
    EXPECT_EQ(Util::Buffer().GetWidth(), 16);
    Util::WindowHook(nullptr, &paint, result);
    util->EndFullScreenDialog();
    EXPECT_FALSE(util->IsFullScreenDialogActive());
    // The same message now takes the validating path, which gives one paint and one validation in
    // all.
    Util::WindowHook(nullptr, &paint, result);
    EXPECT_EQ(gdi::WindowPaintState::PaintCount(window), 1u);
    EXPECT_EQ(gdi::WindowPaintState::ValidateCount(window), 1u);
}

TEST_F(GdiDialog, WithoutDisplayTheBufferStaysAsItWas) {
    // With no kernel there is no display, so SaveBackBuffer returns before it touches the bitmap.
    core.SetRenderKernel(nullptr);
    const int32_t width = Util::Buffer().GetWidth();
    Util::Save();
    EXPECT_EQ(Util::Buffer().GetWidth(), width);
}

}  // namespace
