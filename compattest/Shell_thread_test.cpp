#include <gtest/gtest.h>

#include <mutex>

#include "compattest/Shell.h"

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
        std::mutex mutex;
        std::vector<std::string> unopened;
        {
            DesktopShell shell(
                [&](const std::string& target) {
                    std::lock_guard<std::mutex> lock(mutex);
                    unopened.push_back(target);
                },
                c.opener);
            shell.Open("http://www.velmora.example/tech-support/");
            // The shell's end waits for its watchers, which are done once the opener has ended.
            for (int i = 0; i < 200 && c.reported; ++i) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!unopened.empty()) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ(unopened, c.reported ? std::vector<std::string>{"http://www.velmora.example/tech-support/"}
                                       : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace velmora::compat
