// The command line of KVRDiag.
//
//   KVRDiag [-setup | -configure] [-file <record path>]
//
// Switches are whole arguments, compared without regard to ASCII case, so a
// switch inside the program's path or inside the record path is never taken
// for one. "-setup" anywhere chooses setup mode (also together with
// "-configure"); else "-configure" chooses configure mode; else the run is
// interactive. The record path is the argument after "-file", kept as written
// (case included; the argument vector has already ended it at its closing
// quote); "-file" as the last argument gives an empty path, which the run
// reports as a record it cannot save. Without "-file" the record is
// "KVRHardwareDiag.txt" in the current folder. An interactive run always writes
// its record to the user's private folder of the program, whatever "-file" says.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "compattest/DiagTypes.h"

namespace velmora::compat {

struct DiagCommandLine {
    RunMode mode = RunMode::Interactive;
    std::string recordPath;
};

// `arguments` without the program name; `privateFolder` is where an interactive
// run keeps its record.
DiagCommandLine ParseDiagCommandLine(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& privateFolder);

}  // namespace velmora::compat
