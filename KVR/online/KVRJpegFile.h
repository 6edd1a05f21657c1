// KVRJpegFile: writes a picture (Pyx::Bitmap, 32-bit B, G, R, A pixels) as a baseline
// JPEG file of its colour channels, through libjpeg. The file is encoded in memory
// first and written whole; false (and no file left behind) when it cannot be.
#pragma once

#include <string>

namespace Pyx {
class Bitmap;
}

namespace kvr::online {

bool SaveJpeg(const Pyx::Bitmap& picture, const std::u16string& path, int quality = 85);

}  // namespace kvr::online
