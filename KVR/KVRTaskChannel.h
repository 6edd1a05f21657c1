// The main program's log channel "KVRTask" (level 1 errors, level 2 information).
#pragma once

#include "Pyx/PyxBasis/PyxLog.h"

inline Pyx::LogClient* KVRTaskChannel() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRTask");
    return client;
}
