#include "KVR/online/KVRJpegFile.h"

#include <gtest/gtest.h>

#include <string>

#include "Pyx/PyxBasis/PyxBitmap.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::u16string U16(const fs::path& path) { return Pyx::Utf8ToUtf16(path.string()); }

// A picture big enough that its JPEG takes several writes' worth of bytes in one go.
Pyx::Bitmap Picture(int width, int height) {
    Pyx::Bitmap picture;
    EXPECT_TRUE(picture.Create(width, height));
    uint8_t* p = picture.GetPtr();
    for (int i = 0; i < width * height; ++i, p += 4) {
        p[0] = static_cast<uint8_t>(i * 7);
        p[1] = static_cast<uint8_t>(i * 13);
        p[2] = static_cast<uint8_t>(i * 31);
        p[3] = 255;
    }
    return picture;
}

TEST(KVRJpegFile, AWrittenPictureIsOneWholeJpegThatReadsBack) {
    velmora::testing::TempDir dir;
    const fs::path file = dir / "preview.jpg";
    ASSERT_TRUE(kvr::online::SaveJpeg(Picture(320, 200), U16(file), 95));
    const std::string bytes = velmora::testing::ReadFile(file);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xD8", 2));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\xFF\xD9", 2));
    Pyx::Bitmap back;
    ASSERT_TRUE(back.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(back.GetWidth(), 320);
    EXPECT_EQ(back.GetHeight(), 200);
}

TEST(KVRJpegFile, WhatCannotBeWrittenFailsAndLeavesNoFile) {
    velmora::testing::TempDir dir;
    const struct {
        const char* what;
        Pyx::Bitmap picture;
        fs::path file;
    } cases[] = {
        {"an empty picture", Pyx::Bitmap(), dir / "empty.jpg"},
        {"a folder that does not exist", Picture(8, 8), dir / "missing" / "preview.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(kvr::online::SaveJpeg(c.picture, U16(c.file)));
        EXPECT_FALSE(fs::exists(c.file));
    }
}

}  // namespace
