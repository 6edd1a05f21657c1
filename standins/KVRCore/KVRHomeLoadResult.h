// What loading a home file came to: one type from the home model's reader through the home
// manager to the user interface.
//
// The outcomes 0 to 3 keep the numbers of the home model's load codes (0 loaded, 1 refused,
// 2 loaded with assets missing, 3 failed); a merged room, which those codes count as 0, has
// an outcome of its own, so that no caller takes a merge for a load.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

enum class KVRHomeLoad : int32_t {
    // The file is the current home now.
    Loaded = 0,
    // Refused before the file was read: the missing parts of a home are downloading.
    Busy = 1,
    // The file is the current home now, but some of its objects' assets are missing
    // (KVRHome::GetMissingAssets); a load after their download answers Loaded.
    PartsMissing = 2,
    // Not loaded: the home is as it was; the result's cause says why.
    Failed = 3,
    // A room file (loaded with merging on): its room's objects joined the current home,
    // which keeps its file name.
    MergedRoom = 4,
};

struct KVRHomeLoadResult {
    KVRHomeLoad outcome = KVRHomeLoad::Failed;
    // Busy and Failed: why, in words ("it is not a home file"); empty otherwise.
    std::string cause;

    KVRHomeLoadResult() = default;
    KVRHomeLoadResult(KVRHomeLoad outcome, std::string cause = {}) : outcome(outcome), cause(std::move(cause)) {}

    // The file became the current home (with or without its missing parts).
    bool HomeLoaded() const { return outcome == KVRHomeLoad::Loaded || outcome == KVRHomeLoad::PartsMissing; }
    friend bool operator==(const KVRHomeLoadResult& result, KVRHomeLoad outcome) { return result.outcome == outcome; }
};

inline const char* KVRHomeLoadName(KVRHomeLoad outcome) {
    switch (outcome) {
    case KVRHomeLoad::Loaded: return "loaded";
    case KVRHomeLoad::Busy: return "busy";
    case KVRHomeLoad::PartsMissing: return "loaded with parts missing";
    case KVRHomeLoad::Failed: return "failed";
    case KVRHomeLoad::MergedRoom: return "merged a room";
    }
    return "unknown";
}

inline std::ostream& operator<<(std::ostream& out, KVRHomeLoad outcome) { return out << KVRHomeLoadName(outcome); }
inline std::ostream& operator<<(std::ostream& out, const KVRHomeLoadResult& result) {
    out << result.outcome;
    return result.cause.empty() ? out : out << ": " << result.cause;
}
