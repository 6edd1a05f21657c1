#include <gtest/gtest.h>

#include <mutex>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "compattest/Shell.h"

#include "compattest/Opener_testing.h"

namespace velmora::compat {
namespace {

// A link that no program opens is reported, whether the opener is missing or ends with a
// failure (xdg-open on a machine without a desktop or a browser); one that opens is not.
TEST(DesktopShell, ReportsWhatNoProgramOpened) {
    struct Case {
        const char* opener;
        bool reported;
    };
    const Case cases[] = {{"/bin/true", false}, {"/bin/false", true}, {"/nonexistent/xdg-open", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        Pyx::CheckedMutex mutex;
        std::vector<std::string> unopened;
        {
            DesktopShell shell(
                [&](const std::string& target) {
                    Pyx::MutexLock lock(mutex);
                    unopened.push_back(target);
                },
                c.opener);
            shell.Open("http://www.velmora.example/tech-support/");
            // The shell's end waits for its watchers, which are done once the opener has ended.
            for (int i = 0; i < 200 && c.reported; ++i) {
                {
                    Pyx::MutexLock lock(mutex);
                    if (!unopened.empty()) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(unopened, c.reported ? std::vector<std::string>{"http://www.velmora.example/tech-support/"}
                                       : std::vector<std::string>{});
    }
}

// The opener is handed one argument, and only a web address or a local file that is
// there: anything else (a missing file, a relative path, an option, another scheme)
// never reaches it and is reported as not opened.
TEST(DesktopShell, HandsTheOpenerOnlyCheckedTargets) {
    testing::RecordingOpener opener;
    const std::string page = (opener.dir.path() / "help page.html").string();
    velmora::testing::WriteFile(page, "<html></html>");
    struct Case {
        std::string target;
        bool opened;
    };
    const Case cases[] = {
        {"file://" + page, true},
        {page, true},
        {"https://www.velmora.example/tech-support/", true},
        {"file://" + (opener.dir.path() / "support" / "index.html").string(), false},
        {"file://" + opener.dir.path().string(), false},  // a folder
        {"support/index.html", false},
        {"--help", false},
        {"javascript:alert(1)", false},
        {"http://www.velmora.example/a b", false},
        {"http://www.velmora.example/\nx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove(opener.record);
        std::vector<std::string> unopened;
        {
            DesktopShell shell([&](const std::string& target) { unopened.push_back(target); }, opener.program);
            shell.Open(c.target);
        }
        // The shell does not wait for the opener: its record is awaited.
        EXPECT_EQ(c.opened ? opener.Recorded() : velmora::testing::ReadFile(opener.record),
                  c.opened ? "1: " + c.target + "|\n" : "");
        EXPECT_EQ(unopened, c.opened ? std::vector<std::string>{} : std::vector<std::string>{c.target});
        EXPECT_EQ(CheckOpenTarget(c.target).empty(), c.opened);
    }
}

}  // namespace
}  // namespace velmora::compat
