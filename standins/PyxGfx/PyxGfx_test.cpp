#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxWindow_testing.h"
#include "standins/PyxAssets/PyxResourceDatabase.h"
#include "standins/PyxGfx/PyxCanvas.h"
#include "standins/PyxGfx/PyxRenderKernel.h"
#include "testing/TempDir.h"

namespace {

// Takes the first mode of the display's list, so the full-screen case below expects that mode's
// width, 1024. The list must not be empty.
struct Picker : Pyx::DisplaySelector {
    bool SelectVideoMode(const Pyx::Options&, const std::vector<Pyx::VideoMode>& modes, Pyx::VideoMode& chosen) override {
        chosen = modes.front();
        return true;
    }
};

TEST(RenderKernel, InitFollowsTheRenderOptions) {
    struct {
        const char16_t* options;
        int32_t api;
        int32_t screenMode;
        int32_t width;
    } cases[] = {
        {u"-render=DirectX9,OpenGL -width=1280 -height=800 -windowed", Pyx::DisplayDescriptor::ApiDirect3D9, 0, 1280},
        {u"-render=OpenGL,DirectX9 -width=1600 -height=900 -windowed", Pyx::DisplayDescriptor::ApiOpenGL, 0, 1600},
        {u"-render=DirectX9 -width=0 -height=0 -windowed", Pyx::DisplayDescriptor::ApiDirect3D9, 0, 1024},
        {u"-render=DirectX9 -width=1280 -height=800", Pyx::DisplayDescriptor::ApiDirect3D9, 2, 1024},
    };
    // The third case asks for 0 x 0, which is refused as a window area, so Init falls back to 1024
    // x 768. The fourth lacks "windowed", so the picker's mode replaces the 1280 x 800 window.
    for (const auto& c : cases) {
        Pyx::OS os;
        os.GetOptions().ProcessRaw(c.options);
        Pyx::RenderKernel kernel(nullptr, 8.0f, true);
        Picker picker;
        ASSERT_TRUE(kernel.Init(&os, &picker)) << Pyx::N(c.options);
        Pyx::Display* d = kernel.GetDisplay();
        EXPECT_EQ(d->GetDescriptor()->GetApiType(), c.api) << Pyx::N(c.options);
        EXPECT_EQ(d->GetCurrentScreenMode(), c.screenMode) << Pyx::N(c.options);
        EXPECT_EQ(d->GetWindowSize().width, c.width) << Pyx::N(c.options);
    }
    Pyx::OS os;
    Pyx::RenderKernel kernel(nullptr, 8.0f, true);
    // The switch holds for one Init: the first call uses it up and fails, the second succeeds on
    // the same kernel, even without a selector.
    Pyx::RenderKernel::FailNextInit(true);
    EXPECT_FALSE(kernel.Init(&os, nullptr));
    EXPECT_TRUE(kernel.Init(&os, nullptr));
}

TEST(Display, ModesAreaAndReadBack) {
    Pyx::Window w;
    Pyx::Display d(&w, Pyx::DisplayDescriptor::ApiDirect3D9);
    EXPECT_FALSE(d.SetFullscreenMode({800, 600, 32, 60}));
    EXPECT_TRUE(d.SetFullscreenMode({1280, 800, 32, 0}));
    EXPECT_EQ(d.GetCurrentScreenMode(), 2);
    EXPECT_EQ(d.GetWindowSize(), (Pyx::Size{1280, 800}));
    EXPECT_FALSE(d.SetWindowArea({10, 10, 0, 5}));
    // An accepted area also ends full-screen mode, so the screen mode goes from 2 back to 0.
    EXPECT_TRUE(d.SetWindowArea({10, 20, 4, 3}));
    EXPECT_EQ(d.GetCurrentScreenMode(), 0);
    std::vector<uint32_t> px(12, 0);
    EXPECT_TRUE(d.ReadBack({0, 0, 4, 3}, px.data(), true));
    EXPECT_EQ(px[11], Pyx::Display::kFrameColour);
    // Asks for columns 1 to 4, while a target 4 wide ends at column 3.
    EXPECT_FALSE(d.ReadBack({1, 0, 4, 3}, px.data(), true)) << "outside the target";
    EXPECT_FALSE(d.SetMultiSample(3));
    EXPECT_TRUE(d.SetMultiSample(4));
}

// The display's frame and the window's kept picture are as large as the window;
// when the window shrinks they give the memory of the larger picture back.
TEST(Display, PicturesGiveMemoryBackWhenTheWindowShrinks) {
    // Declared before the native window and so destroyed after it; the link between them is
    // therefore cut at the end of the test.
    Pyx::Window w;
    Pyx::testing::QuietNativeWindow screen;
    w.SetNative(&screen);
    Pyx::Display d(&w, Pyx::DisplayDescriptor::ApiOpenGL);
    for (const Pyx::Size size : {Pyx::Size{4096, 4096}, Pyx::Size{1024, 768}, Pyx::Size{1024, 768}, Pyx::Size{640, 480}}) {
        ASSERT_TRUE(d.SetWindowArea({0, 0, size.width, size.height}));
        d.Present();
        const std::size_t pixels = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
        // Capacity is compared, not size: a vector merely resized downwards would keep room for
        // 16777216 pixels where 1024 x 768 needs 786432.
        EXPECT_EQ(d.GetFrame().capacity(), pixels) << size.width << " x " << size.height;
        EXPECT_EQ(w.GetPresented().capacity(), pixels) << size.width << " x " << size.height;
        EXPECT_EQ(w.GetPresentedSize(), size);
    }
    w.SetNative(nullptr);
}

TEST(Canvas, UpdateCopiesTheRegionClipped) {
    Pyx::Canvas canvas(u"slide.jpg", 2, true);
    ASSERT_EQ(Pyx::Canvas::Live().back(), &canvas);
    ASSERT_TRUE(canvas.Create({256, 256}, {0, 0, 3, 2}));
    std::vector<uint32_t> picture{1, 2, 3, 9, 4, 5, 6, 9};  // 3 x 2, stride 4
    Pyx::RectList region;
    region.Append(0, 0, 3, 2);
    region.Append(-5, -5, 100, 100);  // clipped, never out of bounds
    EXPECT_TRUE(canvas.Update(region, region, picture.data(), 4, {3, 2}));
    EXPECT_EQ(canvas.GetPixels(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(canvas.Update(region, region, picture.data(), 2, {3, 2})) << "stride below the width";
}

TEST(MovieCanvas, PlaysForItsLengthAsTheKernelUpdates) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "intro.avi", "RIFF");
    Pyx::ResourceDatabase slides(Pyx::PString(u"Slides"), Pyx::W(dir.path().string()));
    Pyx::MovieCanvas movie(u"intro.avi", 3, true);
    EXPECT_FALSE(movie.Play(-1.0f));
    EXPECT_FALSE(movie.Open(&slides, u"missing.avi", 0));
    ASSERT_TRUE(movie.Open(&slides, u"intro.avi", 0));
    ASSERT_TRUE(movie.Play(-1.0f));
    // Set after Play, the length still counts for the running movie: 0.6 is below 1.0, the second
    // update brings 1.2 and ends it. The movie is never handed to the kernel; Update reaches it
    // through MoviePlayer.
    Pyx::MoviePlayer::SetLength(1.0f);
    Pyx::OS os;
    Pyx::RenderKernel kernel(nullptr, 8.0f, true);
    ASSERT_TRUE(kernel.Init(&os, nullptr));
    kernel.Update(0.6f);
    EXPECT_TRUE(movie.GetPlayer()->IsPlaying());
    kernel.Update(0.6f);
    EXPECT_FALSE(movie.GetPlayer()->IsPlaying());
    Pyx::MoviePlayer::SetLength(5.0f);
}

}  // namespace
