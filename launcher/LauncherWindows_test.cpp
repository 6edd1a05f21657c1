/*
 * These tests drive the window models the way the launcher does, through messages queued on a bus
 * and handled when the owning thread pumps it. A shared fixture connects each model to a window
 * and records the form's hooks as words in a list, so a test can compare both the resulting state
 * and the calls made. Tables of rows cover the status messages, the failed start page and the
 * button pictures. The layout checks use relations between rectangles as well as exact numbers, so
 * they hold for both sizes of the form.
 */
#include "launcher/LauncherWindows.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/LauncherMessages.h"
#include "platform/WindowBus.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

using platform::WindowBus;
using platform::WindowMessage;

// The launcher's windows on a real bus: messages are posted (from another
// thread where the senders are other threads) and run when the owner pumps.
struct Windows {
    velmora::testing::ScopedFolders folders;
    WindowBus bus;
    std::vector<std::string> calls;
    std::u16string address = u"http://start.example/?channel_code=c";
    platform::WindowHandle formHandle = 0;
    // The hooks and the window procedures capture this, so a Windows object must stay where it was
    // built. The last hook reads formHandle when it runs, not when it is made, and by then the
    // constructor has set it.
    StatusFormModel form{9,
                         {[this] { calls.push_back("start"); }, [this] { calls.push_back("options"); },
                          [this] { calls.push_back("update"); }, [this] { calls.push_back("patcher"); },
                          [this] { bus.PostMessage(formHandle, msg::StartUpdate, 0, 0); }}};
    StartPageModel page{[this] { return address; }, "/opt/launcher"};
    ConnectingDialogModel dialog{9};
    platform::WindowHandle pageHandle = 0, dialogHandle = 0;

    Windows() {
        formHandle = *bus.CreateWindow(u"#32770", u"", [this](const WindowMessage& m) -> int64_t {
            return form.OnMessage(m.message, m.wParam, m.lParam);
        });
        pageHandle = *bus.CreateWindow(u"Browser", u"", [this](const WindowMessage& m) -> int64_t {
            return page.OnMessage(m.message, m.wParam, m.lParam);
        });
        // The bool turns into the window procedure's result, so a sender that waits for the answer
        // gets 1 for a handled message.
        dialogHandle = *bus.CreateWindow(u"#32770", u"Connecting", [this](const WindowMessage& m) -> int64_t {
            return dialog.OnMessage(m.message, m.wParam, m.lParam);
        });
    }
    void PostFromWorker(platform::WindowHandle to, uint32_t message, uint64_t w, int64_t l) {
        // The join comes before the pump, so the message is already queued when this thread starts
        // handling. The post is made on another thread, but the model still runs on the test's
        // own.
        std::thread([&] { EXPECT_TRUE(bus.PostMessage(to, message, w, l)); }).join();
        bus.Pump();
    }
};

TEST(LauncherWindowMessages, StatusFormTable) {
    Windows w;
    w.form.InitialUpdate(96);
    EXPECT_EQ(w.form.statusText(), u"Checking for updates...");
    EXPECT_EQ(w.form.options().text, u"OPTIONS");
    EXPECT_EQ(w.form.start().text, u"START");
    EXPECT_FALSE(w.form.start().enabled);
    EXPECT_TRUE(w.form.progressVisible());  // the template shows the bar
    w.bus.Pump();                            // the form's own 0x50E
    EXPECT_EQ(w.calls, std::vector<std::string>{"update"});
    w.calls.clear();

    // The rows build on each other: each starts from the state the one before it left, so moving
    // or inserting a row changes what later rows must expect. The position 250 from the first row,
    // for example, lasts until the row that sets 500.
    struct Step {
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
        std::u16string status;
        bool visible;
        int32_t low, high, position;
        bool start;
        int redraws;  // added by this message
        std::vector<std::string> calls;
    } steps[] = {
        {msg::ProgressPos, 250, 0, u"Checking for updates...", true, 0, 100, 250, false, 1, {}},  // first show redraws
        {msg::ProgressRange, 0, 1000, u"Checking for updates...", true, 0, 1000, 250, false, 0, {}},
        {msg::Status, 999, 0, u"", true, 0, 1000, 250, false, 0, {}},  // string 999 is in no table
        {msg::Status, 16, 0, u"Velmora Launcher", true, 0, 1000, 250, false, 0, {}},
        {msg::Status, 3, 2, u"OPTIONS START", false, 0, 1000, 250, false, 1, {}},
        {msg::Status, 0, 2, u"OPTIONS ", false, 0, 1000, 250, false, 0, {}},
        {msg::Status, 0, 0, u"", false, 0, 1000, 250, false, 0, {}},
        {msg::ProgressPos, 500, 0, u"", true, 0, 1000, 500, false, 1, {}},  // hidden: shown first
        {msg::ShowProgress, 0, 0, u"", false, 0, 1000, 500, false, 1, {}},
        {msg::ShowProgress, 1, 0, u"", true, 0, 1000, 500, false, 1, {}},
        {msg::EnableStart, 1, 0, u"", false, 0, 1000, 500, true, 1, {}},
        {msg::EnableStart, 0, 0, u"", false, 0, 1000, 500, false, 1, {}},
        {msg::PatcherFinished, 0, 0, u"", false, 0, 1000, 500, false, 0, {"patcher"}},
        {msg::StartUpdate, 0, 0, u"", false, 0, 1000, 500, false, 0, {"update"}},
        {msg::Navigate, 0, 0, u"", false, 0, 1000, 500, false, 0, {}},  // not the form's
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message() << std::hex << s.message << " " << s.wParam << " " << s.lParam);
        // The counter runs on through the whole test, so its value before the message is
        // subtracted to get what this row added.
        int redraws = w.form.redraws();
        w.PostFromWorker(w.formHandle, s.message, s.wParam, s.lParam);
        EXPECT_EQ(w.form.statusText(), s.status);
        EXPECT_EQ(w.form.progressVisible(), s.visible);
        EXPECT_EQ(w.form.rangeLow(), s.low);
        EXPECT_EQ(w.form.rangeHigh(), s.high);
        EXPECT_EQ(w.form.position(), s.position);
        EXPECT_EQ(w.form.start().enabled, s.start);
        EXPECT_EQ(w.form.redraws() - redraws, s.redraws);
        EXPECT_EQ(w.calls, s.calls);
        w.calls.clear();
    }
}

TEST(LauncherWindowMessages, ClicksAndLayout) {
    Windows w;
    w.form.ClickStart();  // disabled: the click does nothing
    w.form.ClickOptions();
    w.PostFromWorker(w.formHandle, msg::EnableStart, 1, 0);
    w.form.ClickStart();
    EXPECT_EQ(w.calls, (std::vector<std::string>{"options", "start"}));

    // The status text keeps left of START and within the form in both layouts, above the
    // progress bar while that shows, and takes the rows below when it is hidden.
    auto textKeepsToItsArea = [&] {
        // Both passes set the bar by message, so the check does not depend on what an earlier call
        // left. The ASSERT below ends only this lambda when it fails, not the whole test.
        for (bool bar : {true, false}) {
            w.PostFromWorker(w.formHandle, msg::ShowProgress, bar ? 1 : 0, 0);
            ASSERT_EQ(w.form.progressVisible(), bar);
            PixelRect text = w.form.statusTextRect(), start = w.form.start().rect;
            EXPECT_EQ(text.x, w.form.statusRect().x);
            EXPECT_EQ(text.y, w.form.statusRect().y);
            EXPECT_LT(text.x + text.width, start.x);
            // The text is 323 pixels wide in the smaller layout, from 157 to 480. In the larger
            // one it is 360, from 116 to 476, because START at 482 cuts the 373 of the status
            // line.
            EXPECT_GT(text.width, 250);
            EXPECT_LE(text.x + text.width, FrameLayout::kWidth);
            if (bar) {
                EXPECT_LT(text.y + text.height, w.form.progressRect().y);
            } else {
                // Hiding the bar must free its rows: the text then ends at 126 in both layouts,
                // while the bar's rectangle ends at 70 in the smaller and at 68 in the larger.
                EXPECT_GT(text.y + text.height, w.form.progressRect().y + w.form.progressRect().height);
            }
            EXPECT_LE(text.y + text.height, FrameLayout::kFormHeight);
            // The tightest case is the larger layout with the bar showing: it starts at 40, the
            // text ends 3 above it and begins at 4, which leaves 33.
            EXPECT_GE(text.height, 30);  // two lines at least
        }
    };
    w.form.InitialUpdate(96);
    EXPECT_EQ(w.form.start().fontHeight, 32);
    EXPECT_EQ(w.form.options().fontHeight, 16);
    // This is the template's 5, 28, 68, 17 in pixels with the fractions dropped: 28 * 13 / 8 is
    // 45.5 and becomes 45, and 17 * 13 / 8 is 27.625 and becomes 27.
    EXPECT_EQ(w.form.options().rect, (PixelRect{7, 45, 102, 27}));
    textKeepsToItsArea();
    // The same form is laid out a second time. The larger layout sets all four rectangles, so none
    // of the smaller one's values remain.
    w.form.InitialUpdate(120);
    EXPECT_EQ(w.form.options().rect, (PixelRect{98, 74, 102, 27}));
    EXPECT_EQ(w.form.start().rect, (PixelRect{482, 34, 120, 71}));
    EXPECT_EQ(w.form.statusRect(), (PixelRect{116, 4, 373, 66}));
    EXPECT_EQ(w.form.progressRect(), (PixelRect{116, 40, 373, 28}));
    textKeepsToItsArea();
}

TEST(LauncherWindowMessages, StartPageAndConnectingDialog) {
    Windows w;
    w.page.InitialUpdate();
    EXPECT_EQ(w.page.url(), u"http://start.example/?channel_code=c");
    // The page holds a function that reads this member, not a copy of the address, so the new
    // value shows up at the next navigation.
    w.address = u"http://start.example/bare.html";
    w.PostFromWorker(w.pageHandle, msg::Navigate, 0, 0);
    EXPECT_EQ(w.page.url(), u"http://start.example/bare.html");
    EXPECT_EQ(w.page.navigations(), 2);
    EXPECT_TRUE(w.page.bypassCache());

    EXPECT_EQ(w.dialog.title(), u"Connecting to internet");
    EXPECT_EQ(w.dialog.text(), u"Trying to establish internet connection, please wait...");
    EXPECT_EQ(w.dialog.cancelText(), u"Cancel");
    // SendMessage waits for the window procedure's answer, so it runs on another thread while this
    // one pumps. The loop below stops once 42 has arrived, or after 500 waits of up to 20
    // milliseconds, about ten seconds.
    std::thread sender([&] { EXPECT_EQ(w.bus.SendMessage(w.dialogHandle, msg::ConnectProgress, 42, 0), 1); });
    for (int i = 0; i < 500 && w.dialog.progress() != 42; ++i) {
        w.bus.WaitMessage(std::chrono::milliseconds(20));
        w.bus.Pump();
    }
    sender.join();
    EXPECT_EQ(w.dialog.progress(), 42);
    w.PostFromWorker(w.dialogHandle, platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(w.dialog.closed());
}

// A start page that cannot be shown: the installation's error page when its folder has one, else
// the launcher's own page naming the address; the next navigation shows the address again.
TEST(LauncherWindowMessages, StartPageThatCannotBeReached) {
    velmora::testing::ScopedFolders folders;
    // This folder exists but gets no LauncherError.html, which is what leads the model to its own
    // page.
    std::filesystem::create_directories(folders.app());
    struct Case {
        const char* what;
        std::filesystem::path folder;
        std::u16string address;
        std::u16string url;      // what shows after the failure
        std::u16string saying;   // in the launcher's own page; empty: no such page
    };
    const std::filesystem::path withPage = folders.root() / "installed";
    std::filesystem::create_directories(withPage);
    velmora::testing::WriteFile(withPage / "LauncherError.html", "<html></html>");
    const Case cases[] = {
        {"the installation's page", withPage, u"http://start.example/", Pyx::W((withPage / "LauncherError.html").string()), u""},
        {"the launcher's own page", folders.app(), u"http://start.example/?a=1&b=2", u"http://start.example/?a=1&b=2",
         u"The page at http://start.example/?a=1&amp;b=2 could not be loaded. Please check your internet connection."},
        {"an address that is no markup", folders.app(), u"http://x/<b>", u"http://x/<b>", u"The page at http://x/&lt;b&gt; could"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The page's function refers to this local, so it is declared first and outlives the page.
        std::u16string address = c.address;
        StartPageModel page{[&] { return address; }, c.folder};
        page.InitialUpdate();
        page.NavigateError();
        EXPECT_EQ(page.url(), c.url);
        // One navigation is the initial one and the other is the failure, which counts the same
        // whether a file or the launcher's own page is shown.
        EXPECT_EQ(page.navigations(), 2);
        if (c.saying.empty()) {
            EXPECT_EQ(page.ownPage(), u"");
            continue;
        }
        EXPECT_NE(page.ownPage().find(u"<h2 style=\"margin:0 0 16px\">The Velmora start page cannot be reached.</h2>"),
                  std::u16string::npos);
        EXPECT_NE(page.ownPage().find(c.saying), std::u16string::npos) << Pyx::N(page.ownPage());
        page.OnMessage(msg::Navigate, 0, 0);
        EXPECT_EQ(page.ownPage(), u"");
        EXPECT_EQ(page.url(), c.address);
    }
}

TEST(PictureButtons, PictureAndTextColour) {
    // Empty braces for the pictures mean that all three optional ones exist, by their defaults.
    // Picture and colour are decided apart: a button both focused and disabled shows the Focused
    // picture but has the disabled text colour.
    struct Case {
        ButtonState state;
        ButtonPictures pictures;
        ButtonPicture picture;
        uint32_t colour;
    } cases[] = {
        {{true, true, false}, {}, ButtonPicture::Down, 0xFFFFFF},
        {{true, true, false}, {false, true, true}, ButtonPicture::Focused, 0xFFFFFF},
        {{false, true, true}, {}, ButtonPicture::Focused, 0x646464},
        {{false, false, true}, {}, ButtonPicture::Disabled, 0x646464},
        {{false, false, true}, {true, true, false}, ButtonPicture::Up, 0x646464},
        {{false, false, false}, {}, ButtonPicture::Up, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PickButtonPicture(c.state, c.pictures), c.picture);
        EXPECT_EQ(ButtonTextColour(c.state, 0xFFFFFF), c.colour);
    }
}

}  // namespace
}  // namespace velmora::launcher
