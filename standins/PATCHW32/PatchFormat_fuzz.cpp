// Fuzzes the patch format: any bytes as a patch, every entry decoded.
#include <cstdint>
#include <string>
#include <vector>

#include "PatchFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::patchlib;
    std::vector<FileChange> changes;
    std::string error;
    if (!ParsePatch(std::string_view(reinterpret_cast<const char*>(data), size), changes, error)) return 0;
    for (const auto& c : changes) {
        if (c.newSize > (1u << 20)) continue;  // keeps each run's memory small
        uint64_t total = 0;
        DecodeEntry(c, "old contents", [&](std::string_view p) { total += p.size(); return total <= (1u << 20); },
                    nullptr, error);
    }
    return 0;
}
