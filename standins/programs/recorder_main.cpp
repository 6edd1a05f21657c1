// Stand-in for the outside programs the main program starts on its way out ("KVRPatch",
// which retries or applies an update, and "Kickstand", which restarts the launcher): it
// records how it was started (StandinRecord.h) and ends with exit code 0.
#include "StandinRecord.h"

int main(int argc, char** argv) {
    std::ofstream out;
    RecordStart(argc, argv, out, true);
    return 0;
}
