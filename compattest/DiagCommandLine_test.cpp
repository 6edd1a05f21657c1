#include "compattest/DiagCommandLine.h"

#include <gtest/gtest.h>

namespace velmora::compat {
namespace {

TEST(DiagCommandLine, ModesAndRecordPath) {
    const std::filesystem::path temp = "/tmp/t";
    struct {
        std::vector<std::string> args;
        RunMode mode;
        std::string path;
    } cases[] = {
        {{}, RunMode::Interactive, "/tmp/t/KVRHardwareDiag.txt"},
        // Interactive ignores -file.
        {{"-file", "/x/r.txt"}, RunMode::Interactive, "/tmp/t/KVRHardwareDiag.txt"},
        {{"-configure"}, RunMode::Configure, "KVRHardwareDiag.txt"},
        {{"-configure", "-file", "/Data/My Record.TXT"}, RunMode::Configure, "/Data/My Record.TXT"},
        {{"-CONFIGURE", "-FILE", "/d/R.txt"}, RunMode::Configure, "/d/R.txt"},
        {{"-configure", "-setup"}, RunMode::Setup, "KVRHardwareDiag.txt"},
        {{"-setup", "-file", "/d/r.txt"}, RunMode::Setup, "/d/r.txt"},
        // A switch after the path is a switch, not part of the path.
        {{"-file", "/d/r.txt", "-setup"}, RunMode::Setup, "/d/r.txt"},
        // Switches are whole arguments: never found inside a path.
        {{"-configure", "-file", "/opt/x-setup/r.txt"}, RunMode::Configure, "/opt/x-setup/r.txt"},
        {{"-file", "-setup"}, RunMode::Interactive, "/tmp/t/KVRHardwareDiag.txt"},
        {{"-configure", "-file", "-setup"}, RunMode::Configure, "-setup"},
        {{"/opt/my-setup/KVRDiag", "-configure"}, RunMode::Configure, "KVRHardwareDiag.txt"},
        {{"-setupx", "-configure"}, RunMode::Configure, "KVRHardwareDiag.txt"},
        // -file last: an empty path, reported when the record cannot be written.
        {{"-setup", "-file"}, RunMode::Setup, ""},
    };
    for (const auto& c : cases) {
        DiagCommandLine line = ParseDiagCommandLine(c.args, temp);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(line.mode, c.mode) << joined;
        EXPECT_EQ(line.recordPath, c.path) << joined;
    }
}

}  // namespace
}  // namespace velmora::compat
