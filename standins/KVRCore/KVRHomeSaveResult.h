// What saving a home came to: one type from the home model's writer through the home
// manager to the user interface.
//
// The values keep the numbers of the home model's save codes (0 written, 1 and 3 failed),
// which callers outside the program still meet as numbers.
#pragma once

#include <cstdint>
#include <ostream>

enum class KVRHomeSaveResult : int32_t {
    // The file is written whole.
    Saved = 0,
    // Not written, and the file named is as it was: the save was refused (no home, no file
    // name, other home work under way, a folder that may not be written) or the writing
    // failed. The user has been told why where a write was tried.
    Failed = 1,
    // Not written: the home model stopped the save part-way (its own failure code). The
    // user is told "APP_ERROR_ERROR218".
    Stopped = 3,
};

inline const char* KVRHomeSaveName(KVRHomeSaveResult result) {
    switch (result) {
    case KVRHomeSaveResult::Saved: return "saved";
    case KVRHomeSaveResult::Failed: return "failed";
    case KVRHomeSaveResult::Stopped: return "stopped";
    }
    return "unknown";
}

inline std::ostream& operator<<(std::ostream& out, KVRHomeSaveResult result) { return out << KVRHomeSaveName(result); }
