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
    // A PCX picture of 256 colours (runs, palette at the end) and the start of a JPEG.
    std::string pcx(128, '\0');
    pcx[0] = 0x0A, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 2, pcx[10] = 1, pcx[65] = 1, pcx[66] = 4;
    pcx += "\xC3\x01\x02\xC4\x03";
    pcx += std::string(1, '\x0C') + std::string(768, '\x7F');
    std::string rgb = pcx.substr(0, 128);
    rgb[65] = 3;
    rgb += "\xC6\x10\xC6\x20";
    static const char kJpeg[] =
        "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xC0\x00\x0B"
        "\x08\x00\x02\x00\x02\x01\x01\x11\x00\xFF\xD9";
    const std::string jpeg(kJpeg, sizeof kJpeg - 1);
    return {b, pcx, rgb, jpeg};
}
