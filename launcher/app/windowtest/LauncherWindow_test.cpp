// The real launcher under Xvfb. One session (window_session.sh) runs the program several times
// over one X server, once for this whole process (this program is one CTest test), and each case
// below checks one behaviour in what it left: the start page through the configured proxy and
// directly once OK in OPTIONS took a configuration without one, the fixed size, the wrapped status
// text left of START and the progress bar moved over the window bus, OPTIONS on the bus, a second
// launcher ending at once, the link-file hand-over, the start with credentials, the internet test
// dialog centred on the launcher, the launcher's own page when the start page cannot be reached,
// and nothing written under the home folder. A second X server hosts this program itself, which
// builds OPTIONS and the internet test dialog and compares every control with what its text needs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/notebook.h>
#include <wx/wx.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/LauncherInternetTest.h"
#include "launcher/LauncherOptions.h"
#include "launcher/LauncherWindows.h"
#include "launcher/OptionsActions.h"
#include "launcher/app/InternetTestDialog.h"
#include "launcher/app/LauncherFrame.h"
#include "launcher/app/LauncherOptionsView.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/LoopbackHttp.h"
#include "testing/LoopbackProxy.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"
#include "testing/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    struct Pixel {
        int r, g, b;
    };
    Pixel at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

// A binary PPM ("P6", maximum 255) as ImageMagick writes it.
bool ReadPpm(const fs::path& file, Picture& out) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> out.width >> out.height >> max) || magic != "P6" || max != 255) return false;
    in.get();
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    return static_cast<bool>(in.read(out.rgb.data(), static_cast<std::streamsize>(out.rgb.size())));
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The box round every pixel of `shot` inside `within` for which `take` holds.
template <typename Take>
Box BoxOf(const Picture& shot, Box within, Take take) {
    Box box{within.right + 1, within.bottom + 1, -1, -1};
    for (int y = within.top; y <= within.bottom; ++y)
        for (int x = within.left; x <= within.right; ++x)
            if (take(shot.at(x, y))) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// A loopback port that nothing listens on.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Runs `arguments` on a private X server with a 1280 x 1024 screen; the exit code, or nullopt
// when it did not end before the test's deadline (the test runner's limit less a margin).
std::optional<int> UnderXvfb(const std::vector<std::string>& arguments,
                             std::vector<std::pair<std::string, std::string>> environment) {
    return velmora::testing::RunUnderXvfb(arguments.front(), {arguments.begin() + 1, arguments.end()},
                                          std::move(environment), velmora::testing::Deadline::OfThisTest().Left());
}

// What one session of the program left behind.
struct Session {
    velmora::testing::ScopedFolders folders;
    fs::path out = folders.root() / "out";
    fs::path home = folders.root() / "home";
    fs::path pageMark = out / "page-served";
    fs::path directMark = out / "page-served-directly";
    std::atomic<int> requests{0};
    velmora::testing::LoopbackProxy proxy;
    // The start page requests that came through the proxy so far (the proxy records one before
    // it forwards it: each reaches the service after it is counted here).
    int ProxiedPages() const {
        int proxied = 0;
        for (const auto& r : proxy.Requests()) proxied += r.target.find("/launcher/start.html") != std::string::npos;
        return proxied;
    }
    velmora::testing::LoopbackHttp service{[this](httplib::Server& s) {
        s.Get("/launcher/start.html", [this](const httplib::Request& req, httplib::Response& res) {
            // More requests than came through the proxy: one came directly (after OK).
            const int served = ++requests, proxied = ProxiedPages();
            if (served > proxied) std::ofstream(directMark, std::ios::app) << "served directly\n";
            EXPECT_EQ(req.get_param_value("channel_code"), "Velmora Australia");
            EXPECT_EQ(req.get_param_value("language"), "en");
            res.set_content("<html><body style=\"background:#2a7fd4;margin:0\"><h1 style=\"color:white\">Velmora</h1>"
                            "</body></html>",
                            "text/html");
            // A line per request: how many the service had served then, and how many of them the
            // proxy had passed on.
            std::ofstream(pageMark, std::ios::app) << "served " << served << ", through the proxy " << proxied
                                                   << (fs::exists(pageMark.string() + ".ok") ? ", after OK" : "") << "\n";
        });
    }};
    std::optional<int> exitCode;
    Picture shot;
    Box window;  // the launcher's frame in `shot`

    void Run() {
        fs::create_directories(out);
        fs::create_directories(home);
        ASSERT_TRUE(proxy.Start());
        // The start page goes out through the configured proxy, until OK in OPTIONS takes the
        // configuration without one (the session writes it over the first). The page's host is
        // named unlike the proxy's, which the launcher's bypass list names. That configuration
        // stores no window size, as on a first start: OK takes the default size, 1024x768,
        // which the 1280 x 1024 screen (a display listing its own size alone) offers too.
        fs::path config = folders.appData() / "Velmora" / "Config" / "config.txt";
        auto configText = [&](const std::string& page, bool withProxy) {
            return "version 1.00\nApplicationConfig { OnlineConfig { KVRLauncherURL = \"" + page +
                   "\"; KVRLauncherPatch = \"" + service.url("/patches/") + "\"; EnableProxy = " + (withProxy ? "1" : "0") +
                   "; ProxyServer = \"127.0.0.1\"; ProxyPort = " + std::to_string(proxy.Port()) + "; }" +
                   (withProxy ? " RenderConfig { WindowSize = 1280, 1024; }" : "") + " }\n";
        };
        const std::string page = service.url("/launcher/start.html", "localhost");
        fs::create_directories(folders.appData() / "Velmora" / "Log");
        WriteFile(config, configText(page, true));
        WriteFile(out / "direct-config.txt", configText(page, false));
        WriteFile(out / "offline-config.txt",
                  configText("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/launcher/start.html", false));

        // The main program's stand-in where the launcher starts "velmora.exe", and a link file.
        fs::create_directories(folders.app());
        fs::copy_file(STANDIN_VELMORA, folders.app() / "velmora");
        fs::path link = folders.documents() / "My Home.kvrlink";
        WriteFile(link, "[KVRLink]\n");
        exitCode = UnderXvfb({"/bin/sh", LAUNCHER_WINDOW_SESSION},
                             {{"LAUNCHER", VELMORA_LAUNCHER},
                               {"PLATFORM_CHILD", VELMORA_PLATFORM_CHILD},
                               {"OUT", out.string()},
                               {"PAGE_MARK", pageMark.string()},
                               {"DIRECT_PAGE_MARK", directMark.string()},
                               {"CONFIG", config.string()},
                               {"STANDIN", (folders.app() / "velmora").string()},
                               {"LINK", link.string()},
                               {"LAUNCHER_HOME", home.string()},
                               {"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS}});

        if (ReadPpm(out / "shot.ppm", shot))
            window = BoxOf(shot, {0, 0, shot.width - 1, shot.height - 1},
                           [](Picture::Pixel p) { return p.r > 12 || p.g > 12 || p.b > 12; });  // not the black root
    }
};

class LauncherWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new Session;
        session_->Run();
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(s().exitCode, 0) << ReadFile(s().out / "first.log");
        EXPECT_EQ(ReadFile(s().out / "errors.txt"), "");
    }
    static Session& s() { return *session_; }
    static Session* session_;
};
Session* LauncherWindow::session_ = nullptr;

TEST_F(LauncherWindow, ShowsTheStartPageThroughTheConfiguredProxyAndDirectlyAfterOk) {
    // The first start page came through the proxy; after OK without a proxy it came directly.
    // On a busy machine the first page may be asked for through the proxy twice; what counts is
    // that the page before OK came through the proxy and the one after it did not, so proxied
    // requests are counted apart from those that reached the service directly.
    // The session went on after OK once the page asked for then had come directly (within its
    // deadline); the count is read after that.
    int proxiedPages = 0;
    for (const auto& r : s().proxy.Requests())
        if (r.target.find("/launcher/start.html") != std::string::npos) {
            ++proxiedPages;
            EXPECT_EQ(r.target.rfind(s().service.url("/launcher/start.html?", "localhost"), 0), 0u) << r.target;
            EXPECT_FALSE(r.refused);
        }
    EXPECT_GE(proxiedPages, 1) << "the first start page came through the proxy";
    EXPECT_GE(s().requests - proxiedPages, 1) << "after OK the start page came directly; the requests served:\n"
                                              << ReadFile(s().pageMark);
    // The service's blue page, not a blank or error page.
    ASSERT_GE(s().window.right, s().window.left);
    auto middle = s().shot.at(s().window.left + 315, s().window.top + 400);
    EXPECT_NEAR(middle.r, 0x2a, 6);
    EXPECT_NEAR(middle.g, 0x7f, 6);
    EXPECT_NEAR(middle.b, 0xd4, 6);
}

TEST_F(LauncherWindow, KeepsItsFixedSize) {
    EXPECT_EQ(s().window.width(), 630);
    EXPECT_EQ(s().window.height(), 708);
}

TEST_F(LauncherWindow, ShowsTheWrappedStatusTextLeftOfStartAndTheProgress) {
    const Picture& shot = s().shot;
    const Box& w = s().window;
    ASSERT_EQ(w.height(), 708);
    // The status form (the bottom 132 rows): dark text of the status line and a progress bar filled
    // in the theme's colour, left of START.
    int formTop = w.bottom + 1 - 132;
    int text = 0, fill = 0;
    for (int y = formTop; y <= w.bottom; ++y)
        for (int x = w.left + 110; x < w.left + 470; ++x) {
            auto p = shot.at(x, y);
            if (std::max({p.r, p.g, p.b}) < 70) ++text;
            if (p.b > p.r + 80 && p.b > 150) ++fill;
        }
    EXPECT_GT(text, 40);
    EXPECT_GT(fill, 200);
    // The status text (two strings, wrapped) keeps left of START: no text at or right of its left
    // edge above the progress bar's bottom.
    velmora::launcher::StatusFormModel layout(9, {});
    const int startLeft = w.left + layout.start().rect.x;
    int underStart = 0, wrapped = 0;
    for (int y = formTop; y < formTop + layout.progressRect().y; ++y)
        for (int x = w.left + layout.statusRect().x; x <= w.right; ++x) {
            auto p = shot.at(x, y);
            if (std::max({p.r, p.g, p.b}) >= 70) continue;
            if (x >= startLeft - 2) ++underStart;
            else if (y >= formTop + 22) ++wrapped;  // the second line
        }
    EXPECT_EQ(underStart, 0);
    EXPECT_GT(wrapped, 40);
}

TEST_F(LauncherWindow, OptionsOpensOnTheBusCentredOnTheLauncher) {
    // On the bus as the internet test finds it, and accepted.
    EXPECT_EQ(ReadFile(s().out / "options-windows.txt"),
              "OPTIONS\nvelmoraLauncherOptionsTabsControl\nvelmoraLauncherInternetSettingsTab\n");
    EXPECT_EQ(ReadFile(s().out / "options-closed.txt"), "closed\n");
    Picture shot;
    ASSERT_TRUE(ReadPpm(s().out / "options.ppm", shot));
    const Box& w = s().window;
    // The dialog over the start page: whatever is not the page's blue below its heading. At least
    // template 131's 327 x 206 dialog units, centred on the launcher.
    auto blue = [](Picture::Pixel p) { return std::abs(p.r - 0x2a) < 12 && std::abs(p.g - 0x7f) < 12 && std::abs(p.b - 0xd4) < 12; };
    Box dialog = BoxOf(shot, {w.left, w.top + 100, w.right, w.top + 567}, [&](Picture::Pixel p) { return !blue(p); });
    ASSERT_GE(dialog.right, dialog.left);
    EXPECT_GE(dialog.width(), 490);
    EXPECT_GE(dialog.height(), 334);
    EXPECT_NEAR(dialog.left + dialog.width() / 2, w.left + w.width() / 2, 2);
    EXPECT_NEAR(dialog.top + dialog.height() / 2, w.top + w.height() / 2, 2);
    // The tab texts: dark text along the tab strip at the notebook's top, over the width of three tabs.
    Box tabText = BoxOf(shot, {dialog.left + 10, dialog.top + 11, dialog.left + 480, dialog.top + 44},
                        [](Picture::Pixel p) { return std::max({p.r, p.g, p.b}) < 100; });
    EXPECT_GT(tabText.right - tabText.left, 200);
}

TEST_F(LauncherWindow, ASecondLauncherEndsAndTheFirstClosesOnWmClose) {
    EXPECT_NE(ReadFile(s().out / "second.txt"), "");
    EXPECT_NE(ReadFile(s().out / "second.txt"), "124\n");  // not ended by the time-out
    EXPECT_EQ(ReadFile(s().out / "first.txt"), "alive\n");
    EXPECT_EQ(ReadFile(s().out / "first-exit.txt"), "0\n");  // also with its options dialog open
}

TEST_F(LauncherWindow, HandsALinkFileToTheRunningMainProgram) {
    EXPECT_NE(ReadFile(s().out / "handover.txt"), "124\n");
    EXPECT_EQ(ReadFile(s().folders.appData() / "Velmora" / "TempKVRLink.kvrlink"), "[KVRLink]\n");
}

TEST_F(LauncherWindow, WithCredentialsStartsVelmoraOnceConnected) {
    // Crash dumps are on: the configuration file does not switch them off.
    EXPECT_EQ(ReadFile(s().out / "autostart.txt"), "0\n") << ReadFile(s().out / "autostart.log");
    EXPECT_EQ(ReadFile(s().out / "started.txt"), "cwd=" + s().folders.app().string() +
                                                    "\narg=-StartKVR\narg=-Demo\narg=-CoreDumps=1\nenv:VELMORA_LOGIN_USERNAME=u\n"
                                                    "env:VELMORA_LOGIN_PASSWORD=p\n");
}

TEST_F(LauncherWindow, InternetTestShowsItsVerdictCentredOnTheLauncher) {
    using velmora::launcher::InternetTestDialogModel;
    EXPECT_EQ(ReadFile(s().out / "inettest-exit.txt"), "0\n") << ReadFile(s().out / "inettest.log");
    Picture dialog;
    ASSERT_TRUE(ReadPpm(s().out / "inettest.ppm", dialog));
    EXPECT_GE(dialog.width, InternetTestDialogModel::ClientSize().width);
    EXPECT_GE(dialog.height, InternetTestDialogModel::ClientSize().height);
    // The verdict drawn below the eight rows: dark text on the dialog's light face.
    int verdictLeft = InternetTestDialogModel::GroupBox().x + 10;
    int verdictTop = InternetTestDialogModel::GroupBox().y + 25 + 8 * 25;
    int verdictBottom = InternetTestDialogModel::MoreButton().y - 5;
    int dark = 0, light = 0;
    for (int y = verdictTop; y < std::min(verdictBottom, dialog.height); ++y)
        for (int x = verdictLeft; x < std::min(verdictLeft + 500, dialog.width); ++x) {
            auto p = dialog.at(x, y);
            if (std::max({p.r, p.g, p.b}) < 90) ++dark;
            if (std::min({p.r, p.g, p.b}) > 150) ++light;
        }
    EXPECT_GT(dark, 150);
    EXPECT_GT(light, dark);
    // Its window's centre is the launcher's.
    int tx, ty, tw, th, fx, fy, fw, fh;
    std::istringstream test(ReadFile(s().out / "inettest-place.txt")), frame(ReadFile(s().out / "frame-place.txt"));
    ASSERT_TRUE(test >> tx >> ty >> tw >> th) << ReadFile(s().out / "inettest-place.txt");
    ASSERT_TRUE(frame >> fx >> fy >> fw >> fh) << ReadFile(s().out / "frame-place.txt");
    EXPECT_EQ(tw, dialog.width);
    EXPECT_NEAR(tx + tw / 2, fx + fw / 2, 2);
    EXPECT_NEAR(ty + th / 2, fy + fh / 2, 2);
}

TEST_F(LauncherWindow, ShowsItsOwnPageWhenTheStartPageCannotBeReached) {
    Picture shot;
    ASSERT_TRUE(ReadPpm(s().out / "offline.ppm", shot));
    const Box& w = s().window;
    ASSERT_EQ(w.width(), 630);
    // The page area: the launcher's own page's background, with its dark heading and text at the
    // top (not the web engine's bare error text on white).
    auto page = shot.at(w.left + 315, w.top + 440);
    EXPECT_EQ(page.r, 238);
    EXPECT_EQ(page.g, 242);
    EXPECT_EQ(page.b, 248);
    Box text = BoxOf(shot, {w.left, w.top, w.right, w.top + 300}, [](Picture::Pixel p) { return std::max({p.r, p.g, p.b}) < 90; });
    ASSERT_GE(text.right, text.left);
    EXPECT_GT(text.width(), 300);
    EXPECT_LT(text.top, w.top + 100);
}

TEST_F(LauncherWindow, LeavesNothingUnderTheHomeFolder) {
    // Every launcher of the session ran with this empty folder as its home: the web engine's data
    // and cache went to the launcher's own folders.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(s().home)) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory(s().folders.appData() / "Velmora" / "Launcher" / "Cache"));
}

// --- Controls and the room their texts need, measured in this process under a display ---

// Checks every control of `parent`'s children: at least the size its text needs in this toolkit
// (wx's best size holds the text's extent and the control's own frame), inside `parent`, not over
// another control, and within (below the caption of) the group box it lies in.
void CheckControls(wxWindow* parent, const std::string& where) {
    std::vector<wxWindow*> controls, groups;
    for (wxWindow* child : parent->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) continue;
        (dynamic_cast<wxStaticBox*>(child) ? groups : controls).push_back(child);
    }
    const wxRect inside(wxPoint(0, 0), parent->GetClientSize());
    for (wxWindow* c : controls) {
        const wxString label = c->GetLabel();
        SCOPED_TRACE(where + ": \"" + std::string(label.utf8_str()) + "\" (" + std::to_string(c->GetId()) + ")");
        const wxRect r = c->GetRect();
        if (!label.empty() && !dynamic_cast<wxTextCtrl*>(c) && !dynamic_cast<wxChoice*>(c)) {
            wxSize need = c->GetBestSize();
            EXPECT_GE(r.width, need.x);
            EXPECT_GE(r.height, need.y);
            wxSize text = c->GetTextExtent(label);
            EXPECT_GE(c->GetClientSize().x, text.x);
            EXPECT_GE(c->GetClientSize().y, text.y);
        }
        EXPECT_TRUE(inside.Contains(r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        for (wxWindow* other : controls)
            if (other != c) EXPECT_FALSE(r.Intersects(other->GetRect())) << "over " << other->GetId();
        for (wxWindow* g : groups) {
            const wxRect box = g->GetRect();
            if (!box.Contains(wxPoint(r.x + r.width / 2, r.y + r.height / 2))) continue;
            int top = 0, other = 0;
            static_cast<wxStaticBox*>(g)->GetBordersForSizer(&top, &other);
            EXPECT_TRUE(box.Contains(r)) << "out of group " << g->GetId();
            EXPECT_GE(r.y, box.y + top) << "on the caption of group " << g->GetId();
        }
    }
    for (wxWindow* g : groups) EXPECT_TRUE(inside.Contains(g->GetRect())) << where << ": group " << g->GetId();
}

void LetTheToolkitRun() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs in this program under a display of its own (the case below starts it); disabled otherwise.
TEST(InDisplay, DISABLED_DialogsFitTheirTexts) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    velmora::testing::ScopedFolders folders;
    int argc = 1;
    char name[] = "LauncherWindow";
    char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    {
        velmora::platform::WindowBus bus;
        std::u16string systemProxy;
        // A saved size the display does not list: only the display's modes are offered, and
        // none is chosen.
        velmora::launcher::OptionsDialog options(9, velmora::launcher::UnwiredOptionsActions(nullptr), systemProxy);
        options.values = {3, u"proxy.example:8080", u"1920x1200", 0, true, true};
        options.displayModes = {u"1024x768", u"1280x1024"};
        options.Open(&bus);
        {
            std::unique_ptr<wxDialog> window = velmora::launcher::view::MakeOptionsDialogWindow(nullptr, options, bus);
            window->Show();
            LetTheToolkitRun();
            auto* tabs = dynamic_cast<wxNotebook*>(window->FindWindow(velmora::launcher::OptionsDialog::kTabs));
            ASSERT_NE(tabs, nullptr);
            CheckControls(window.get(), "OPTIONS");
            for (size_t i = 0; i < tabs->GetPageCount(); ++i) {
                tabs->ChangeSelection(i);
                LetTheToolkitRun();
                wxWindow* page = tabs->GetPage(i);
                // The page has all the room its controls took.
                EXPECT_GE(page->GetSize().x, page->GetMinSize().x) << i;
                EXPECT_GE(page->GetSize().y, page->GetMinSize().y) << i;
                CheckControls(page, "OPTIONS page " + std::to_string(i));
            }
            auto* resolution = dynamic_cast<wxChoice*>(window->FindWindow(velmora::launcher::OptionsDisplayPage::kResolution));
            ASSERT_NE(resolution, nullptr);
            EXPECT_EQ(resolution->GetCount(), 2u);
            EXPECT_EQ(resolution->GetSelection(), wxNOT_FOUND);
            window->Hide();
        }
        options.Close();

        // The internet test against loopback ports that nothing answers.
        velmora::launcher::InternetTestSettings settings;
        settings.serverHost = u"127.0.0.1";
        settings.serverPort = ClosedPort();
        settings.publicHosts = {"127.0.0.1"};
        settings.publicPort = static_cast<uint16_t>(ClosedPort());
        settings.webPort = static_cast<uint16_t>(ClosedPort());
        settings.connectTimeout = std::chrono::milliseconds(500);
        settings.receiveTimeout = std::chrono::milliseconds(500);
        std::unique_ptr<wxDialog> test =
            velmora::launcher::view::MakeInternetTestDialogWindow(nullptr, bus, LAUNCHER_PICTURES, settings, 0, u"");
        test->Show();
        LetTheToolkitRun();
        CheckControls(test.get(), "internet test");
        test->Hide();
        test.reset();

        velmora::launcher::ConnectingDialogModel connecting(9);
        std::unique_ptr<wxDialog> wait = velmora::launcher::view::MakeConnectingDialogWindow(nullptr, connecting);
        wait->Show();
        LetTheToolkitRun();
        CheckControls(wait.get(), "connecting dialog");
        wait->Hide();
    }
    wxEntryCleanup();
}

// This program again, under a display of its own: the case above (its report goes to this output).
TEST(LauncherControls, OptionsTheInternetTestAndTheConnectingDialogFitTheirTexts) {
    EXPECT_EQ(UnderXvfb({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                         "--gtest_filter=InDisplay.DISABLED_*"},
                        {{"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS}}),
              0);
}

}  // namespace
