/*
 * Turns an options file into a running server: its lines fill the OS options, which then drive the
 * log, the connection and the loading of a baker build, in that order. A stage that fails returns
 * its own exit code, 2 to 4; 0 follows once RunServer returns.
 */
#include "Lumen/Lumenhost/LumenhostMain.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace lmhost {

int Run(int argc, char** argv) {
    std::string optionsPath;
    // The last -options= argument wins; 9 is the length of that prefix.
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], "-options=", 9) == 0) optionsPath = argv[k] + 9;
    std::ifstream in(optionsPath, std::ios::binary);
    if (optionsPath.empty() || !in) return 2;
    Pyx::OS os;
    std::string line;
    while (std::getline(in, line)) {
        // The stream is binary, so lines ending in CRLF still carry their carriage return here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) os.GetOptions().ProcessRaw(Pyx::W(line));
    }
    // "-logfile" names the server's own log, beside the caller's.
    Pyx::Log::Init(os.GetOptions());
    std::u16string connection;
    os.GetOptions().Get(u"lmIPCConnection", connection, u"");

    lmif::lmIPCManager manager(&os, true, connection);
    if (!manager.Initialize()) return 3;
    lmif::LightmapAPIDLL api;
    if (!api.Load(&os)) {
        // The connection is opened before the baker build is loaded so that this failure can be
        // recorded on it.
        manager.SetDLLLoadFailed();
        return 4;
    }
    {
        lmif::lmIPCServer server(&os, &api, manager.GetInterface());
        manager.RunServer(&server);  // joins the command thread before it returns
    }
    return 0;
}

}  // namespace lmhost
