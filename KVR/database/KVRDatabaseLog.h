// The database's log channels, one per unit, fetched once by name.
#pragma once

#include "Pyx/PyxBasis/PyxLog.h"

namespace KVRDatabaseLog {

// Level 1 line on the named channel (the channel is made on first use).
template <class... Args>
void Error(const char16_t* channel, const char16_t* fmt, Args... args) {
    Pyx::Log::GetClient(channel)->OutputString(Pyx::LogClient::LevelError, fmt, args...);
}

}  // namespace KVRDatabaseLog
