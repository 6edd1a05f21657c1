// The real launcher under Xvfb: its window shows the start page of a loopback
// web service through the configured proxy (and directly once OK in OPTIONS
// has taken a configuration without one), a wrapped status text left of START
// and the progress bar moved over the window bus, keeps its fixed size, OPTIONS
// opens the options dialog and its internet page's test button the internet
// test dialog, and a second launcher ends at once.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "launcher/LauncherInternetTest.h"
#include "launcher/LauncherWindows.h"
#include "platform/Process.h"
#include "testing/LoopbackHttp.h"
#include "testing/LoopbackProxy.h"
#include "testing/ScopedFolders.h"

namespace {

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
bool ReadPpm(const std::filesystem::path& file, Picture& out) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> out.width >> out.height >> max) || magic != "P6" || max != 255) return false;
    in.get();
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    return static_cast<bool>(in.read(out.rgb.data(), static_cast<std::streamsize>(out.rgb.size())));
}

TEST(LauncherWindow, ShowsTheStartPageStatusAndProgress) {
    velmora::testing::ScopedFolders folders;
    std::filesystem::path out = folders.root() / "out";
    std::filesystem::create_directories(out);
    std::filesystem::path pageMark = out / "page-served";
    std::atomic<int> requests{0};
    velmora::testing::LoopbackHttp service([&](httplib::Server& s) {
        s.Get("/launcher/start.html", [&](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            EXPECT_EQ(req.get_param_value("channel_code"), "Velmora Australia");
            EXPECT_EQ(req.get_param_value("language"), "en");
            res.set_content("<html><body style=\"background:#2a7fd4;margin:0\"><h1 style=\"color:white\">Velmora</h1>"
                            "</body></html>",
                            "text/html");
            std::ofstream(pageMark, std::ios::app) << "served\n";  // a line per request
        });
    });
    // The start page goes out through the configured proxy, until OK in OPTIONS takes the
    // configuration without one (the session writes it over the first). The page's host is
    // named unlike the proxy's, which the launcher's bypass list names.
    velmora::testing::LoopbackProxy proxy;
    ASSERT_TRUE(proxy.Start());
    std::filesystem::path config = folders.appData() / "Velmora" / "Config" / "config.txt";
    auto configText = [&](bool withProxy) {
        return "version 1.00\nApplicationConfig { OnlineConfig { KVRLauncherURL = \"" +
               service.url("/launcher/start.html", "localhost") + "\"; KVRLauncherPatch = \"" + service.url("/patches/") +
               "\"; EnableProxy = " + (withProxy ? "1" : "0") + "; ProxyServer = \"127.0.0.1\"; ProxyPort = " +
               std::to_string(proxy.Port()) + "; } RenderConfig { WindowSize = 1280, 1024; } }\n";
    };
    std::filesystem::create_directories(folders.appData() / "Velmora" / "Log");
    WriteFile(config, configText(true));
    WriteFile(out / "direct-config.txt", configText(false));

    // The main program's stand-in where the launcher starts "velmora.exe", and a link file.
    std::filesystem::create_directories(folders.app());
    std::filesystem::copy_file(STANDIN_VELMORA, folders.app() / "velmora");
    std::filesystem::path link = folders.documents() / "My Home.kvrlink";
    WriteFile(link, "[KVRLink]\n");
    velmora::platform::Process::Options options;
    options.environment = {{"LAUNCHER", VELMORA_LAUNCHER},
                           {"PLATFORM_CHILD", VELMORA_PLATFORM_CHILD},
                           {"OUT", out.string()},
                           {"PAGE_MARK", pageMark.string()},
                           {"CONFIG", config.string()},
                           {"STANDIN", (folders.app() / "velmora").string()},
                           {"LINK", link.string()},
                           {"LSAN_OPTIONS", "suppressions=" LAUNCHER_LSAN_SUPPRESSIONS}};
    auto session = velmora::platform::Process::Start(
        "/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", "/bin/sh", LAUNCHER_WINDOW_SESSION}, options);
    ASSERT_TRUE(session) << session.status().message;
    auto code = session->Wait(std::chrono::seconds(300));
    if (!code) session->Kill();
    ASSERT_EQ(code, 0) << ReadFile(out / "first.log");
    EXPECT_EQ(ReadFile(out / "errors.txt"), "");
    EXPECT_GE(requests, 2);
    // The first start page came through the proxy; after OK without a proxy it came directly.
    int proxiedPages = 0;
    for (const auto& r : proxy.Requests())
        if (r.target.find("/launcher/start.html") != std::string::npos) {
            ++proxiedPages;
            EXPECT_EQ(r.target.rfind(service.url("/launcher/start.html?", "localhost"), 0), 0u) << r.target;
            EXPECT_FALSE(r.refused);
        }
    EXPECT_EQ(proxiedPages, 1);

    // The second launcher found the first and ended; the first ran on.
    EXPECT_NE(ReadFile(out / "second.txt"), "");
    EXPECT_NE(ReadFile(out / "second.txt"), "124\n");  // not ended by the time-out
    EXPECT_EQ(ReadFile(out / "first.txt"), "alive\n");
    EXPECT_EQ(ReadFile(out / "first-exit.txt"), "0\n");  // closed by WM_CLOSE over the bus

    // A launcher started while the main program runs hands the link file over and ends.
    EXPECT_NE(ReadFile(out / "handover.txt"), "124\n");
    EXPECT_EQ(ReadFile(folders.appData() / "Velmora" / "TempKVRLink.kvrlink"), "[KVRLink]\n");
    // With credentials the launcher waits for the connection, starts velmora and closes
    // (crash dumps are on: the configuration file does not switch them off).
    EXPECT_EQ(ReadFile(out / "autostart.txt"), "0\n") << ReadFile(out / "autostart.log");
    EXPECT_EQ(ReadFile(out / "started.txt"), "cwd=" + folders.app().string() +
                                                 "\narg=-StartKVR\narg=-Demo\narg=-CoreDumps=1\nenv:VELMORA_LOGIN_USERNAME=u\n"
                                                 "env:VELMORA_LOGIN_PASSWORD=p\n");

    Picture shot;
    ASSERT_TRUE(ReadPpm(out / "shot.ppm", shot));
    // The window: everything that is not the black root window.
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            auto p = shot.at(x, y);
            if (p.r > 12 || p.g > 12 || p.b > 12) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GE(right, left);
    EXPECT_EQ(right - left + 1, 630);
    EXPECT_EQ(bottom - top + 1, 708);

    // The start page is the service's blue page, not a blank or error page.
    auto middle = shot.at(left + 315, top + 400);
    EXPECT_NEAR(middle.r, 0x2a, 6);
    EXPECT_NEAR(middle.g, 0x7f, 6);
    EXPECT_NEAR(middle.b, 0xd4, 6);

    // The status form (the bottom 132 rows): dark text of the status line and
    // a progress bar filled in the theme's colour, left of START.
    int formTop = bottom + 1 - 132;
    int text = 0, fill = 0;
    for (int y = formTop; y <= bottom; ++y)
        for (int x = left + 110; x < left + 470; ++x) {
            auto p = shot.at(x, y);
            if (std::max({p.r, p.g, p.b}) < 70) ++text;
            if (p.b > p.r + 80 && p.b > 150) ++fill;
        }
    EXPECT_GT(text, 40);
    EXPECT_GT(fill, 200);
    // The status text (two strings, wrapped) keeps left of START: no text at or right of its left
    // edge above the progress bar's bottom.
    velmora::launcher::StatusFormModel layout(9, {});
    const int startLeft = left + layout.start().rect.x;
    int underStart = 0, wrapped = 0;
    for (int y = formTop; y < formTop + layout.progressRect().y; ++y)
        for (int x = left + layout.statusRect().x; x <= right; ++x) {
            auto p = shot.at(x, y);
            if (std::max({p.r, p.g, p.b}) >= 70) continue;
            if (x >= startLeft - 2) ++underStart;
            else if (y >= formTop + 22) ++wrapped;  // the second line
        }
    EXPECT_EQ(underStart, 0);
    EXPECT_GT(wrapped, 40);

    // The internet test dialog, opened from OPTIONS, after its run against the loopback service:
    // its size, and the verdict drawn below the eight rows (dark text on the dialog's light face).
    using velmora::launcher::InternetTestDialogModel;
    EXPECT_EQ(ReadFile(out / "inettest-exit.txt"), "0\n") << ReadFile(out / "inettest.log");
    Picture dialog;
    ASSERT_TRUE(ReadPpm(out / "inettest.ppm", dialog));
    EXPECT_EQ(dialog.width, InternetTestDialogModel::ClientSize().width);
    EXPECT_EQ(dialog.height, InternetTestDialogModel::ClientSize().height);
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

    // OPTIONS opened the options dialog, on the bus as the internet test finds it, and it was accepted.
    EXPECT_EQ(ReadFile(out / "options-windows.txt"),
              "OPTIONS\nvelmoraLauncherOptionsTabsControl\nvelmoraLauncherInternetSettingsTab\n");
    EXPECT_EQ(ReadFile(out / "options-closed.txt"), "closed\n");
    Picture dialogShot;
    ASSERT_TRUE(ReadPpm(out / "options.ppm", dialogShot));
    ASSERT_EQ(dialogShot.width, shot.width);
    // The dialog is centred over the start page: whatever is not the page's blue below its heading.
    auto blue = [](Picture::Pixel p) { return std::abs(p.r - 0x2a) < 12 && std::abs(p.g - 0x7f) < 12 && std::abs(p.b - 0xd4) < 12; };
    int dl = shot.width, dt = shot.height, dr = -1, db = -1;
    for (int y = top + 100; y < top + 568; ++y)
        for (int x = left; x <= right; ++x)
            if (!blue(dialogShot.at(x, y))) {
                dl = std::min(dl, x), dr = std::max(dr, x);
                dt = std::min(dt, y), db = std::max(db, y);
            }
    ASSERT_GE(dr, dl);
    // Template 131: 327 x 206 dialog units.
    EXPECT_EQ(dr - dl + 1, 490);
    EXPECT_EQ(db - dt + 1, 334);
    // The tab texts: dark text along the tab strip at the notebook's top, over the width of three tabs.
    int tabText = 0, textLeft = dialogShot.width, textRight = -1;
    for (int y = dt + 11; y < dt + 45; ++y)
        for (int x = dl + 10; x < dl + 480; ++x) {
            auto p = dialogShot.at(x, y);
            if (std::max({p.r, p.g, p.b}) < 100) {
                ++tabText;
                textLeft = std::min(textLeft, x), textRight = std::max(textRight, x);
            }
        }
    EXPECT_GT(tabText, 60);
    EXPECT_GT(textRight - textLeft, 200);
}

}  // namespace
