// Problem codes: their titles, the mapping of a run's test results to the
// problems listed for the user, and the sound of each problem link.
//
//   code  title                                             severity  raised by test
//    1    "Windows version not supported"                       1      0
//    2    "Cannot detect internet connection"                   2      1
//    3    "Low System Memory (RAM)"                             2      3
//    4    "Insufficient Hard-Disk Space (<1Gb)"                 1      4, setup mode only
//    5    "Desktop colour depth may affect performance"         1      7
//    6    "OpenGL failure"                                      0      5
//    7    "DirectX needs updating"                       1 Failed/2 Warning  6, setup mode only
//    8    "3D video drivers need updating"                      2      9
//    9    "3D video card not supported"                         2      8, 13, 14
//   10    "Low Video memory"                                    2      11
//   11    "Low AGP memory"                                      2      10
//   12    "Stencil buffer below the minimum requirement"        3      12
//   13..17 combiners, vertex/pixel shaders, bump, environment   3      15, 16, 17, 18, 19 and 20
//   18    "Vertex buffers not supported "                       2      21
//   19    "CPU: SSE not found"                                  1      2
//
// Severity 1 is blocking. Every result but Passed maps (Not Run, Failed,
// Warning, Cannot Run) -- except for slots the table has no test for, which
// never ran and raise nothing. A DirectX result other than Passed closes the
// gate for the graphics tests 8..21 in every mode. A code already listed is not
// listed again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compattest/DiagTypes.h"

namespace velmora::compat {

class TestTable;

// The title of codes 1..19; any other code as "0x%04u" (code 20 gives "0x0020").
std::string GetProblemTitle(int32_t code);


// The problems of the latest run, in the order they are listed (no code twice).
std::vector<Problem> MapResultsToProblems(const TestTable& table, RunMode mode);

// The sound of a clicked problem link (157.. per code), 0 for none.
int ProblemSoundId(int32_t code);

// The wizard's other sounds.
constexpr int kSoundFinish = 152, kSoundNext = 153, kSoundCancel = 156, kSoundBack = 160;

}  // namespace velmora::compat
