/*
 * Drives the task's window and resolution changes on a display with a given list of video modes,
 * and checks the sizes chosen, the window's place and what is announced. The fixture listens for
 * the screen-resolution event and records each payload, so a test can tell a change from a call
 * that did nothing. The last mode in the list acts as the screen's own, which decides what fits.
 * Tests with a table of cases call SetUp again for each case, so that no size, suffix or
 * announcement carries over.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "KVR/core/KVRInput.h"
#include "KVR/core/KVRProgram_testing.h"
#include "KVR/commands/KVRCommands_testing.h"
#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/KVRRendererOriginal/KVRRenderResources.h"
#include "standins/PyxControls/PyxInputDevices.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/PyxGfx/PyxDisplay.h"

namespace {

using Pyx::PString;

struct Announced {
    int32_t width, height;
    bool fullScreen;
    // Lets whole lists of announcements be compared in one expectation.
    bool operator==(const Announced&) const = default;
};

class DisplayModesTest : public ::testing::Test {
public:
    void SetUp() override {
        // Table tests call SetUp once more for each case, on top of the framework's own call; the
        // flag makes the earlier rig go first and keeps TearDown from running twice on one rig.
        if (up) TearDown();
        up = true;
        rig.Make();
        // Borrowed pointers into the rig, fetched again on each set-up because the rig has just
        // been made anew.
        program = rig.program.get();
        input = rig.input.get();
        KVRRenderResources::Get()->ResetForTesting();
        program->task->renderKernel = &program->kernel;
        Display()->SetVideoModes({{1024, 768, 32, 60}, {1280, 800, 32, 60}, {1600, 900, 32, 60}, {1920, 1080, 32, 60}});
        Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRRenderMsg::ScreenResChanged, Callback(), true);
        // Cleared last, so that nothing announced during set-up is counted as the test's own.
        announced.clear();
    }
    void TearDown() override {
        if (!up) return;
        up = false;
        // The event system is a singleton that outlives the fixture, so the interest has to be
        // withdrawn before this object goes.
        Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRRenderMsg::ScreenResChanged, Callback());
        rig.End();
    }
    void OnChanged(const PString&, Pyx::EventMsgBase* payload) {
        // The cast holds because this callback is registered for ScreenResChanged alone, and the
        // task sends that message with this payload type.
        auto* p = static_cast<KVRMsgScreenResChanged*>(payload);
        announced.push_back({p->width, p->height, p->fullScreen});
    }
    // Each call builds a new callback object with the same name, target and method, so registering
    // and revoking pass equal callbacks, not the same one.
    Pyx::EventCallBackExternal Callback() {
        return Pyx::EventCallBackExternal(
            new Pyx::EventCallCppP<DisplayModesTest>(PString(u"DisplayModesTest"), this, &DisplayModesTest::OnChanged));
    }
    Pyx::Display* Display() { return program->kernel.GetDisplay(); }
    kvr_testing::TestTask& Task() { return *program->task; }

    bool up = false;
    kvr_testing::CommandsRig rig;
    kvr_testing::Program* program = nullptr;
    KVRInput* input = nullptr;
    std::vector<Announced> announced;
};

// A framed window adds 8 pixels across and 28 down (borders and caption).
TEST_F(DisplayModesTest, SelectWindowAreaFitsTheFramedWindowOnTheScreen) {
    struct Case {
        const char* name;
        Pyx::Size window;
        Pyx::Size screen;
        // Empty when no size fits and the call must return false.
        std::optional<Pyx::Rect> area;
    };
    // The fourth case takes three steps of 12: 1044 is 1072 when framed and fits in 1080, while
    // 1056 would need 1084. The last stops at a height of 600, which is 628 framed and too much
    // for 620.
    const Case cases[] = {
        {"fits at once", {1024, 768}, {1920, 1080}, Pyx::Rect{0, 0, 1024, 768}},
        {"width rounded up to a multiple of 4", {1022, 700}, {1920, 1080}, Pyx::Rect{0, 0, 1024, 700}},
        {"second pass shrinks both below 768", {1024, 768}, {1366, 768}, Pyx::Rect{0, 0, 988, 732}},
        {"first pass shrinks both above 768", {1920, 1080}, {1920, 1080}, Pyx::Rect{0, 0, 1884, 1044}},
        {"too low even for 600", {1024, 768}, {1366, 620}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A single mode is also the last one, so it becomes the screen the window has to fit.
        Display()->SetVideoModes({{static_cast<uint32_t>(c.screen.width), static_cast<uint32_t>(c.screen.height), 32, 60}});
        ASSERT_TRUE(Display()->SetWindowArea({0, 0, c.window.width, c.window.height}));
        Pyx::Rect area{-1, -1, -1, -1};
        EXPECT_EQ(Task().SelectWindowArea(area), c.area.has_value());
        if (c.area) {
            EXPECT_EQ(area, *c.area);
        }
    }
    Task().renderKernel = nullptr;
    Pyx::Rect area;
    EXPECT_FALSE(Task().SelectWindowArea(area));
}

TEST_F(DisplayModesTest, ResolutionsStepThroughTheTable) {
    struct Case {
        const char* name;
        const char16_t* suffix;
        bool fullScreen;
        bool up;
        std::vector<Announced> announced;
        const char16_t* suffixAfter;
    };
    const Case cases[] = {
        {"up in a window", u"-1024", false, true, {{1280, 800, false}}, u"-1280"},
        {"down in full screen", u"-1280", true, false, {{1024, 768, true}}, u"-1024"},
        {"up at the top changes nothing", u"-1600", false, true, {}, u"-1600"},
        {"down at the bottom changes nothing", u"-1024", false, false, {}, u"-1024"},
        {"unknown suffix only logs", u"-800", false, true, {}, u"-800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.fullScreen)
            ASSERT_TRUE(Display()->SetFullscreenMode({1280, 800, 32, 60}));
        else
            ASSERT_TRUE(Display()->SetWindowArea({10, 20, 1024, 768}));
        // Set by hand because the display was sized directly above, without the task hearing of
        // it.
        Task().resolutionSuffix = PString(c.suffix);
        Task().SelectNextMode(c.up);
        EXPECT_EQ(announced, c.announced);
        EXPECT_EQ(Task().GetResolutionSuffix(), PString(c.suffixAfter));
        // Cases that announce nothing have no new size to compare.
        if (!c.announced.empty()) {
            const Announced& a = c.announced.front();
            EXPECT_EQ(Task().GetWindowSize(), (Pyx::Size{a.width, a.height}));
            EXPECT_EQ(KVRRenderResources::Get()->GetMainViewPortRect(), (Pyx::Rect{0, 0, a.width, a.height}));
            // A change of resolution keeps the kind of display: a window stays a window and full
            // screen stays full screen.
            EXPECT_EQ(Display()->GetCurrentScreenMode(), c.fullScreen ? 2 : 0);
            if (!c.fullScreen) {
                EXPECT_EQ(Display()->GetWindow()->GetArea().left, 10) << "the window keeps its place";
            }
        }
    }
    EXPECT_EQ(KVRTask::ResolutionSuffixForWidth(1152), PString(u"-1024"));
    EXPECT_EQ(KVRTask::ResolutionSuffixForWidth(1600), PString(u"-1600"));
}

// A window that grows keeps its place while the screen holds it, and otherwise moves
// only as far as its frame must to stay on the screen (8 pixels across, 28 down).
TEST_F(DisplayModesTest, AWindowThatGrowsStaysOnTheScreen) {
    struct Case {
        const char* name;
        std::vector<Pyx::VideoMode> modes;  // the last is the screen's own
        Pyx::Rect start;
        int32_t index;
        Pyx::Rect placed;
    };
    // In the second case 1600 by 900 is 1608 by 928 when framed, so on a 1920 by 1080 screen the
    // window may start no further than (312, 152). In the first the frame is larger than the
    // screen, which leaves (0, 0).
    const Case cases[] = {
        {"as large as the screen: its top left", {{1024, 768, 32, 60}, {1280, 800, 32, 60}}, {124, 16, 1024, 768}, 1,
         {0, 0, 1280, 800}},
        {"moved back just enough", {{1024, 768, 32, 60}, {1600, 900, 32, 60}, {1920, 1080, 32, 60}},
         {700, 300, 1024, 768}, 2, {312, 152, 1600, 900}},
        {"room enough: it stays", {{1024, 768, 32, 60}, {1280, 800, 32, 60}, {1920, 1080, 32, 60}},
         {10, 20, 1024, 768}, 1, {10, 20, 1280, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Display()->SetVideoModes(c.modes);
        ASSERT_TRUE(Display()->SetWindowArea(c.start));
        // The suffix must differ from that of the requested index, or SetResolution would return
        // without doing anything.
        Task().resolutionSuffix = PString(u"-1024");
        Task().SetResolution(c.index);
        EXPECT_EQ(Display()->GetWindow()->GetArea(), c.placed);
    }
}

TEST_F(DisplayModesTest, ToggleBetweenWindowAndFullScreen) {
    // As large as the screen, so the way back from full screen has to shrink it to make room for
    // the frame.
    ASSERT_TRUE(Display()->SetWindowArea({0, 0, 1920, 1080}));
    Task().ToggleWindowedMode();
    EXPECT_EQ(Display()->GetCurrentScreenMode(), 2);
    EXPECT_EQ(announced, (std::vector<Announced>{{1920, 1080, true}}));
    EXPECT_EQ(Task().GetWindowSize(), (Pyx::Size{1920, 1080}));
    ASSERT_NE(input->GetInput().GetMouse(), nullptr);
    EXPECT_EQ(input->GetInput().GetMouse()->GetBoundings(), (Pyx::MouseDevice::Bounds{0, 0, 1919, 1079}));

    Task().ToggleWindowedMode();
    EXPECT_EQ(Display()->GetCurrentScreenMode(), 0);
    EXPECT_EQ(announced.back(), (Announced{1884, 1044, false}));
    // The framed window is 1892 by 1072, which leaves 28 by 8 pixels, shared equally between the
    // sides.
    EXPECT_EQ(Display()->GetWindow()->GetArea(), (Pyx::Rect{14, 4, 1884, 1044})) << "centred on the screen";

    // Without a default mode the toggle logs an error and returns before it changes anything, so
    // the count of announcements stays at two.
    Display()->SetVideoModes({});  // the display cannot say its modes
    Task().ToggleWindowedMode();
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_EQ(Display()->GetCurrentScreenMode(), 0);
}

TEST_F(DisplayModesTest, WindowAreaLosesTheFrameOnlyInAWindow) {
    Display()->GetWindow()->SetArea({100, 50, 800, 600});
    ASSERT_TRUE(Display()->SetWindowArea({100, 50, 800, 600}));
    Pyx::Rect area;
    KVRTask::GetWindowArea(area);
    // The frame takes 3 pixels left, right and below and 22 above: 800 - 6 is 794 and 600 - 25 is
    // 575.
    EXPECT_EQ(area, (Pyx::Rect{103, 72, 794, 575}));
    ASSERT_TRUE(Display()->SetFullscreenMode({1024, 768, 32, 60}));
    KVRTask::GetWindowArea(area);
    EXPECT_EQ(area, (Pyx::Rect{0, 0, 1024, 768}));
}

}  // namespace
