// Lumenhost: the lightmap server. Started by the bridge's out-of-process back
// end as `Lumenhost -options="<file>"`; the options file names the connection
// ("lmIPCConnection") and the baker-build options. Run opens the connection's
// named objects, loads a baker build (state 4 and exit code 4 when there is
// none) and handles messages until the client shuts it down, goes away or
// sends what cannot be trusted; its result is the program's exit code.
#pragma once

namespace lmhost {

int Run(int argc, char** argv);

}  // namespace lmhost
