#include "platform/PngFile.h"

#include <png.h>

#include <cstring>
#include <system_error>

namespace velmora::platform {

Status WritePng(const std::filesystem::path& path, int32_t width, int32_t height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels) return Status::Error(EINVAL, "PNG picture without pixels");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_BGRA;
    const std::filesystem::path temporary = path.string() + ".part";
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, pixels, 0, nullptr)) {
        std::string why = image.message;
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return Status::Error(EIO, "writing " + path.string() + " (" + why + ")");
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return Status::Error(EIO, "renaming to " + path.string());
    }
    return Status::Ok();
}

Result<PngPicture> ReadPng(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Status::Error(EIO, "reading " + path.string() + " (" + image.message + ")");
    image.format = PNG_FORMAT_BGRA;
    PngPicture picture;
    picture.width = static_cast<int32_t>(image.width);
    picture.height = static_cast<int32_t>(image.height);
    picture.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return Status::Error(EIO, "decoding " + path.string() + " (" + why + ")");
    }
    return picture;
}

}  // namespace velmora::platform
