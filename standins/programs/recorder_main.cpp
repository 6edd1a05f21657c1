// Stand-in for the outside programs the main program starts on its way out ("KVRPatch",
// which retries or applies an update, and "Kickstand", which restarts the launcher) and
// for the launcher's uploader ("KVRSend", given an error-log bundle folder): it
// records how it was started under its own name (StandinRecord.h), whatever the file it
// was started from is called (a copy run as a run-once program keeps it), and ends with
// exit code 0. Built without a name ("recorder") it records the file name it was started
// by, so one build can stand in for any program a test links to it.
#include "StandinRecord.h"

int main(int argc, char** argv) {
    std::ofstream out;
    #ifdef STANDIN_PROGRAM
    RecordStart(argc, argv, out, true, STANDIN_PROGRAM);
#else
    RecordStart(argc, argv, out, true);
#endif
    return 0;
}
