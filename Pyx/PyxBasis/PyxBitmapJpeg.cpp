// JPEG pictures through libjpeg: its errors end the decoding (a long jump out of the
// library), nothing is printed, and the size is checked before any pixel memory is
// taken.
#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxJpegErrors.h"

namespace Pyx {

bool Bitmap::DecodeJpeg(const uint8_t* data, std::size_t size) {
    jpeg_decompress_struct info {};
    JpegErrorTrap failure {};
    info.err = failure.Arm();
    // Nothing that the jump crosses owns memory: the row buffer belongs to `info`.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        Clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.jpeg_color_space == JCS_CMYK ||
        info.jpeg_color_space == JCS_YCCK || info.image_width == 0 || info.image_height == 0 ||
        static_cast<int64_t>(info.image_width) * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || !Create(static_cast<int32_t>(info.output_width),
                                               static_cast<int32_t>(info.output_height))) {
        jpeg_destroy_decompress(&info);
        Clear();
        return false;
    }
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * 3u, 1);
    while (info.output_scanline < info.output_height) {
        const JSAMPROW row = rows[0];
        const JDIMENSION y = info.output_scanline;
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        uint8_t* dst = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(GetPitch());
        for (std::size_t x = 0; x < info.output_width; ++x) {
            dst[4 * x + 0] = row[3 * x + 2];
            dst[4 * x + 1] = row[3 * x + 1];
            dst[4 * x + 2] = row[3 * x + 0];
            dst[4 * x + 3] = 255;
        }
    }
    const bool whole = info.output_scanline == info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (!whole) Clear();
    return whole;
}

}  // namespace Pyx
