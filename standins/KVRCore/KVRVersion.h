// A version of the home model's kind: major, minor and build numbers.
#pragma once

#include <cstdint>

struct KVRVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    bool operator==(const KVRVersion&) const = default;
};
