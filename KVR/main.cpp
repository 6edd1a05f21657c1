// The main program's process entry: the arguments as UTF-16 text, AppMain under the
// engine's exception handler with the user interface's loader, its result as the exit
// code. This file puts the program together: it is the one place below interface/ that
// names the user interface.
#include <csignal>
#include <string>
#include <vector>

#include "KVR/KVRAppMain.h"
#include "Pyx/PyxBasis/PyxExceptionHandler.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "interface/InterfaceTask.h"
#include "platform/FileVersion.h"

// The main program's file version.
VELMORA_FILE_VERSION(5, 0, 0, 5038);

namespace {

int Run(void* argument) { return AppMain(*static_cast<std::vector<std::u16string>*>(argument), &velmora::ui::InterfaceTask::Load); }

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) then makes a write fail with EFBIG, which the writer
    // reports (a save fails with its cause and the earlier file stays), instead of ending
    // the program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(Pyx::Utf8ToUtf16(argv[i]));
    return Pyx::ExceptionHandler::Main(Run, &arguments);
}
