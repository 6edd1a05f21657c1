/*
 * Turns the argument list into a run mode and a record path in one pass: the loop only notes which
 * switches occur and the mode is settled afterwards, so the order of the mode switches does not
 * matter.
 */
#include "compattest/DiagCommandLine.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::compat {

namespace {
bool IsSwitch(const std::string& argument, const char* name) { return Pyx::EqualNoCase(argument, name); }
}  // namespace

DiagCommandLine ParseDiagCommandLine(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& privateFolder) {
    DiagCommandLine line;
    line.recordPath = "KVRHardwareDiag.txt";
    bool setup = false, configure = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // An argument that matches no switch is skipped without an error.
        if (IsSwitch(a, "-setup")) {
            setup = true;
        } else if (IsSwitch(a, "-configure")) {
            configure = true;
        } else if (IsSwitch(a, "-file")) {
            line.recordPath = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
            ++i;  // the path is never a switch
        }
    }
    if (setup) {
        line.mode = RunMode::Setup;
    } else if (!configure) {
        line.mode = RunMode::Interactive;
        // Overwrites whatever -file stored, since the mode is known only after the loop.
        line.recordPath = (privateFolder / "KVRHardwareDiag.txt").string();
    } else {
        line.mode = RunMode::Configure;
    }
    return line;
}

}  // namespace velmora::compat
