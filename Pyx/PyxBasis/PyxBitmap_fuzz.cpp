// Bitmap decoding of arbitrary bytes must never read out of bounds.
#include <cstdint>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pyx::Bitmap bmp;
    if (bmp.Decode(data, size)) {
        volatile uint8_t sink = bmp.GetPtr()[static_cast<size_t>(bmp.GetPitch()) * static_cast<size_t>(bmp.GetHeight()) - 1];
        (void)sink;
    }
    return 0;
}

std::vector<std::string> VelmoraFuzzSeeds() {
    std::string b(54 + 16, '\0');
    b[0] = 'B';
    b[1] = 'M';
    b[10] = 54;
    b[14] = 40;
    b[18] = 2;
    b[22] = 2;
    b[26] = 1;
    b[28] = 32;
    return {b};
}
