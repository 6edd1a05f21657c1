// GUIDs: random version-4 identifiers and their text.
//
// A Guid has the original platform's layout: a 32-bit part, two 16-bit parts
// and eight bytes. NewGuid fills it from the system's random source with the
// version (4) and variant (10xx) bits set. GuidText writes the parts in order
// as lower-case hexadecimal, 8-4-4-4-12, 36 characters without braces; the nil
// GUID is "00000000-0000-0000-0000-000000000000".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Status.h"

namespace velmora::platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

Guid NewGuid();

// Fills `size` bytes with random bytes; false when it cannot.
using RandomSource = bool (*)(uint8_t* bytes, std::size_t size);
// The system's random source (getrandom), without any weaker fallback.
bool SystemRandom(uint8_t* bytes, std::size_t size);
// A version-4 GUID made only from bytes the source delivered; an error when it failed.
Result<Guid> CreateGuid(RandomSource source = SystemRandom);
std::string GuidText(const Guid& guid);
std::u16string GuidWideText(const Guid& guid);

}  // namespace velmora::platform
