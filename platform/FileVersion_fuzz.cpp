// Fuzzes the ELF section walk of the file-version reader over arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = [&](uint64_t offset, size_t length, void* out) {
        if (offset > size || length > size - offset) return false;
        std::memcpy(out, data + offset, length);
        return true;
    };
    (void)velmora::platform::ParseFileVersion(read, size);
    return 0;
}
