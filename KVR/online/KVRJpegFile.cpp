#include "KVR/online/KVRJpegFile.h"

#include <jpeglib.h>
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxJpegErrors.h"
#include "Pyx/PyxBasis/PyxAtomicFile.h"

namespace kvr::online {
namespace {


// The JPEG bytes of the picture in `out` (allocated by libjpeg, freed by the caller).
bool Encode(const Pyx::Bitmap& picture, int quality, unsigned char*& out, unsigned long& size) {
    jpeg_compress_struct info{};
    Pyx::JpegErrorTrap trap{};
    info.err = trap.Arm();
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.GetWidth()) * 3);
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(picture.GetWidth());
    info.image_height = static_cast<JDIMENSION>(picture.GetHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const uint8_t* pixels = picture.GetPtr();
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const uint8_t* source = pixels + static_cast<std::size_t>(y) * picture.GetPitch();
        for (int x = 0; x < picture.GetWidth(); ++x) {
            row[x * 3 + 0] = source[x * 4 + 2];
            row[x * 3 + 1] = source[x * 4 + 1];
            row[x * 3 + 2] = source[x * 4 + 0];
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool SaveJpeg(const Pyx::Bitmap& picture, const std::u16string& path, int quality) {
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0 || !picture.GetPtr())
        return false;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    if (!Encode(picture, quality, bytes, size)) {
        std::free(bytes);
        return false;
    }
    // Replaced whole: a failure or a kill leaves no half picture in its place.
    const std::string target = Pyx::File::OsPathOf(path.c_str());
    const bool ok = Pyx::AtomicFile::Replace(target, std::string_view(reinterpret_cast<const char*>(bytes), size),
                                             Pyx::AtomicFile::Rights::OwnerOnly);
    std::free(bytes);
    return ok;
}

}  // namespace kvr::online
