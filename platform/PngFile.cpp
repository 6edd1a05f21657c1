/*
 * Encodes and decodes pictures with libpng's simplified API. Writing builds the whole PNG in
 * memory before any file is touched, so an encoding failure leaves the disk alone; the bytes then
 * go through an atomic file, either replacing the target or refusing one that exists. Reading asks
 * libpng for the same pixel layout that writing takes.
 */
#include "platform/PngFile.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Pyx/PyxBasis/PyxAtomicFile.h"

namespace velmora::platform {

Status WritePng(const std::filesystem::path& path, int32_t width, int32_t height, const uint32_t* pixels,
                PngWrite mode) {
    if (width <= 0 || height <= 0 || !pixels) return Status::Error(EINVAL, "PNG picture without pixels");
    png_image image;
    // libpng needs the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    std::string bytes;
    // With no buffer this call only computes the size needed; the second call writes the bytes. A
    // failure of either leaves `bytes` empty and meets the one check below.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) {
        bytes.resize(size);
        if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr)) bytes.clear();
    }
    if (bytes.empty()) return Status::Error(EIO, "writing " + path.string() + " (" + image.message + ")");
    if (mode == PngWrite::Replace) {
        std::string error;
        int code = 0;
        if (!Pyx::AtomicFile::Replace(path.string(), bytes, Pyx::AtomicFile::Rights::KeepTarget, &error, &code))
            return Status::Error(code, error);
        return Status::Ok();
    }
    Pyx::AtomicFile file(path.string());
    if (!file.IsOpen()) return Status::Error(file.ErrorCode(), file.Error());
    if (!file.Append(bytes.data(), bytes.size()) || !file.Flush()) {
        // The code is taken before Discard gives up the temporary file.
        const int e = file.Written().code;
        file.Discard();
        return Status::Error(e, "cannot write " + file.TempPath());
    }
    if (!file.Commit(true)) return Status::Error(file.ErrorCode(), file.Error());
    return Status::Ok();
}

Result<PngPicture> ReadPng(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Status::Error(EIO, "reading " + path.string() + " (" + image.message + ")");
    // Set after the header is read, since that step stores the file's own format here; the new
    // value makes libpng convert while decoding.
    image.format = PNG_FORMAT_BGRA;
    PngPicture picture;
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    // Widening before multiplying avoids 32-bit overflow where size_t is 64 bits: 70000 x 70000 is
    // 4.9 billion, above 2^32.
    picture.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return Status::Error(EIO, "decoding " + path.string() + " (" + why + ")");
    }
    return picture;
}

}  // namespace velmora::platform
