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
