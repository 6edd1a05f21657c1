// Fixwright: the patch applier the launcher starts for one downloaded patch.
#include <string>
#include <vector>

#include "patcher/Fixwright.h"
#include "platform/KnownFolders.h"

int main(int argc, char** argv) {
    using namespace velmora;
    std::vector<std::string> args(argv, argv + argc);
    platform::WindowBus bus;
    patcher::FixwrightContext context;
    context.bus = &bus;
    if (auto app = platform::GetKnownFolder(platform::KnownFolder::Application)) context.programFolder = *app;
    if (auto common = platform::GetKnownFolder(platform::KnownFolder::CommonAppData)) context.commonAppData = *common;
    try {
        return patcher::RunFixwright(args, context);
    } catch (...) {
        return 3;  // never an abort: the launcher watches the process and reads no core
    }
}
