// Fixwright, the patch applier: applies one downloaded patch for the launcher
// and reports to the launcher's status form over the window-message bus.
//
// Arguments (after the program's own path): the switch "-p" (a patch of the
// main program) or "-lp" (a patch of the launcher), the patch file's path, and
// optionally the status form's window handle in decimal. First, before the
// arguments are looked at, cacls (by absolute path, from the program folder) is
// started to give the product's users modify rights on the product's folder
// under the common application data (never everyone). Then:
//   with "-p" or "-lp" and write access, a patch of the current folder that an
//   earlier run left unfinished (its journal, PatchJournal.h) is finished first;
//   a journal that cannot be used is set aside and the user is told to check the
//   installation (a message box); a patch that is already in place (the same
//   patch run again after a kill) succeeds
//   fewer than two arguments after the path          exit 1
//   the current folder is not writable (a uniquely
//   named file cannot be made and removed there)     "-lp": message box;
//                                                    else status 0x500 (102, 101);
//                                                    exit 5
//   "-p": an "exe" patch is started and left running; an "rtp" patch goes to
//   the patch library (progress 0x501/0x502); exit 0 or 3 (failure; a library
//   error also shows string 22 with its code)
//   "-lp": Kickstand is started with the patch path and "velmoraLauncher.exe";
//   exit 0, 4 for an empty path, 6 when Kickstand cannot start
//   any other switch                                  exit 2
// Once a window handle is known, 0x50B (finished) is posted at every exit; an
// exception of the file system's after that ends the run with exit 3.
// Paths travel as single arguments; a patch path longer than 511 bytes, not
// valid UTF-8 or holding a double quote is refused (exit 3). Positions below 0 are posted as 0.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/WindowBus.h"
#include "standins/PATCHW32/PatchFiles.h"

namespace velmora::patcher {

struct FixwrightContext {
    platform::WindowBus* bus = nullptr;
    std::filesystem::path programFolder;  // where cacls and Kickstand lie
    std::filesystem::path commonAppData;  // empty: no grant
    patchlib::PatchFiles* files = nullptr;  // null: the real file system
};

// `args` as the program got them, its own path first.
int RunFixwright(const std::vector<std::string>& args, FixwrightContext& context);

// The string table (English, United States): ids 22, 101, 102, 300.
std::u16string FixwrightString(int id);

}  // namespace velmora::patcher
