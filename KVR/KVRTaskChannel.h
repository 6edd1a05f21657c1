// The main program's log channel "KVRTask": its errors at level 1. The life-cycle lines
// ("Init complete", "Shutting down") go out at level 1 too, so that a log kept to errors
// only still shows where each run began and ended.
#pragma once

#include "Pyx/PyxBasis/PyxLog.h"

inline Pyx::LogClient* KVRTaskChannel() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}
