// Render options: the render section of the user's "config.txt" (ApplicationConfig /
// RenderConfig) turned into one line of engine options before the renderer starts.
//
// Build reads the file directly (safe mode reads and writes nothing and passes every
// default). A file that cannot be parsed, or that does not hold exactly one
// ApplicationConfig, adds no option at all. Otherwise RenderAPI is checked: a value that
// is not a list of the known interfaces ("DirectX9", "OpenGL", each at most once) is
// logged and replaced by the default "DirectX9,OpenGL", so nothing in the file can add
// options of its own to the line. When the previous run crashed in start-up, the order
// of the two interfaces is swapped and the user is told. The interface order is written
// back to the file (atomically) on every start that gets that far. With the engine option
// "OverrideConfig", engine options override the file's values ("Render" is checked as
// RenderAPI is).
//
// CheckStartupCrash reads the previous run's log ("KVRLog.txt" of the log folder): the
// run crashed in start-up when, before any "KVRTask - Init complete", a "Critical
// Shutdown ..." line is followed by an "Exception @" line that does not name the
// program's folder (the fault lay in a module elsewhere; letter case ignored). The
// answer is taken once per process and kept: the program entry asks before this run's
// log is opened, which empties the file, and Build uses the kept answer.
#pragma once

#include <string>

#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {
class Options;
}

// 8-bit text of the given length (negative: up to its terminator) interned into `target`.
// A null text gives the empty text and true; otherwise false when the text could not be
// converted (target then holds no text).
bool KVRAssignAnsiText(Pyx::PString& target, const char* text, int length);

class KVRRenderOptions {
public:
    static void Build(Pyx::Options& options);
    static bool CheckStartupCrash();

    // The text Build hands to the engine (no text when it adds nothing).
    static std::u16string BuildLine(const Pyx::Options& options, bool& built);

    // Tests: the next CheckStartupCrash reads the log again.
    static void ForgetStartupCrash();
};
