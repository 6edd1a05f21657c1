/*
 * Tests picture decoding by building small BMP, JPEG and PCX files in memory, feeding them to
 * Decode and reading pixels back through GetPtr. The builder functions write headers field by
 * field, so a damaged case can be made by patching bytes of a good file at known offsets. The
 * refusal tests give each case a fresh Bitmap and expect both a false result and a null pixel
 * pointer. A last test goes through Load with real paths in a temporary directory.
 */
#include "Pyx/PyxBasis/PyxBitmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

namespace {

// Stores v low byte first, the order BMP header fields use, and overwrites in place, so b must
// already reach at + 4.
void Put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 2 x 2 bitmap file; rows padded to 4 bytes.
std::string MakeBmp(int bits, int32_t height) {
    // The sign of the height only tells the row order; sizes and loops need the magnitude, while
    // the header below keeps the signed value.
    int32_t h = height < 0 ? -height : height;
    // At 24 bits two pixels take 6 bytes and round up to 8; at 32 bits they take 8 and need no
    // padding. Either way the file is 54 + 2 * 8 = 70 bytes.
    std::size_t row = ((2 * bits / 8) + 3) & ~3u;
    std::string b(54 + row * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, 2);
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<char>(bits);
    // File row r holds pixels with blue = 10 * r + x.
    for (int32_t r = 0; r < h; ++r)
        for (int x = 0; x < 2; ++x) {
            std::size_t at = 54 + row * r + x * (bits / 8);
            b[at] = static_cast<char>(10 * r + x);
            b[at + 1] = 1;
            b[at + 2] = 2;
            if (bits == 32)
                b[at + 3] = 3;
        }
    return b;
}

TEST(Bitmap, DecodesRowOrdersAndDepths) {
    // A positive height stores the bottom row first, so the top-left pixel comes from file row 1
    // and has blue 10; with a negative height it comes from file row 0 and has blue 0. Alpha is
    // the stored 3 at 32 bits and is filled with 255 at 24 bits, where the file has none.
    struct {
        int bits;
        int32_t height;
        uint8_t topLeftBlue;
        uint8_t alpha;
    } cases[] = {{24, 2, 10, 255}, {24, -2, 0, 255}, {32, 2, 10, 3}, {32, -2, 0, 3}};
    for (const auto& c : cases) {
        std::string f = MakeBmp(c.bits, c.height);
        Pyx::Bitmap bmp;
        ASSERT_TRUE(bmp.Decode(reinterpret_cast<const uint8_t*>(f.data()), f.size())) << c.bits << " " << c.height;
        EXPECT_EQ(bmp.GetSize(), (Pyx::Size{2, 2}));
        EXPECT_EQ(bmp.GetPitch(), 8);
        const uint8_t* p = bmp.GetPtr();
        EXPECT_EQ(p[0], c.topLeftBlue);
        EXPECT_EQ(p[4], c.topLeftBlue + 1);
        EXPECT_EQ(p[3], c.alpha);
    }
}

TEST(Bitmap, RefusesDamagedFiles) {
    std::string good = MakeBmp(24, 2);
    // The byte removed by the first case is row padding, so the decoder must insist on complete
    // padded rows, not just on the pixels. The height 0x80000000 is the one int32_t value whose
    // negation does not fit, and the offset 0xFFFFFFF0 would wrap in 32-bit arithmetic if a row
    // size were added to it. The 20-byte case ends in the middle of the width field.
    struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"cut_short", good.substr(0, good.size() - 1)},
        {"no_magic", "XM" + good.substr(2)},
        {"huge_width", [&] { auto b = good; Put32(b, 18, 0x7FFFFFFF); return b; }()},
        {"zero_height", [&] { auto b = good; Put32(b, 22, 0); return b; }()},
        {"min_height", [&] { auto b = good; Put32(b, 22, 0x80000000u); return b; }()},
        {"offset_past_end", [&] { auto b = good; Put32(b, 10, 0xFFFFFFF0u); return b; }()},
        {"eight_bits", [&] { auto b = good; b[28] = 8; return b; }()},
        {"compressed", [&] { auto b = good; Put32(b, 30, 1); return b; }()},
        {"header_only", good.substr(0, 20)},
    };
    for (const auto& c : cases) {
        Pyx::Bitmap bmp;
        EXPECT_FALSE(bmp.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.label;
        EXPECT_EQ(bmp.GetPtr(), nullptr) << c.label;
    }
}

// A JPEG picture of `width` x `height` in one colour (grey when `components` is 1).
std::string MakeJpeg(int width, int height, int components, const uint8_t rgb[3]) {
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The standard libjpeg error handler ends the process on a fatal error, so no call below has
    // its failure checked.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Starting from null makes jpeg_mem_dest allocate the buffer itself; the caller then owns it.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are derived from the input colour space, so that must be set first; the quality
    // call then adjusts the tables set up here.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<std::size_t>(width * components));
    // One row is filled once and written for the full height. A grey picture takes just rgb[0].
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < components; ++c) row[x * components + c] = rgb[c];
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The pointer and size are final only after jpeg_finish_compress, and destroying the
    // compressor does not release this buffer, hence the copy and then the free.
    std::string bytes(reinterpret_cast<char*>(out), outSize);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// A PCX header of the given kind and size, then `body`.
std::string MakePcx(int bits, int planes, int width, int height, int lineBytes, const std::string& body) {
    std::string b(128, '\0');
    b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = static_cast<char>(bits);
    // The header stores inclusive corners. The minimum corner stays 0, so the decoder gets the
    // width back as (width - 1) - 0 + 1. Single-byte writes limit width and height to 256 and
    // lineBytes to 255.
    b[8] = static_cast<char>(width - 1), b[10] = static_cast<char>(height - 1);
    b[65] = static_cast<char>(planes), b[66] = static_cast<char>(lineBytes);
    return b + body;
}

// Pixel (x, y) as 0xRRGGBB.
uint32_t Rgb(const Pyx::Bitmap& bmp, int x, int y) {
    const uint8_t* p = bmp.GetPtr() + y * bmp.GetPitch() + x * 4;
    return (p[2] << 16) | (p[1] << 8) | p[0];
}

// JPEG is lossy even at quality 100, so each channel may differ by up to 3.
bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 3) return false;
    return true;
}

// Slides come as JPEG and PCX pictures too.
TEST(Bitmap, DecodesJpegAndPcxPictures) {
    const uint8_t orange[3] = {240, 120, 16};
    std::string colour = MakeJpeg(9, 5, 3, orange);
    Pyx::Bitmap bmp;
    ASSERT_TRUE(bmp.Decode(reinterpret_cast<const uint8_t*>(colour.data()), colour.size()));
    EXPECT_EQ(bmp.GetSize(), (Pyx::Size{9, 5}));
    // Pixel (8, 4) is the bottom-right corner and lies beyond the first 8 x 8 block, so this also
    // covers a partly used block.
    EXPECT_TRUE(Near(Rgb(bmp, 8, 4), 0xF07810)) << std::hex << Rgb(bmp, 8, 4);
    EXPECT_EQ(bmp.GetPtr()[3], 255);
    std::string grey = MakeJpeg(3, 3, 1, orange);
    ASSERT_TRUE(bmp.Decode(reinterpret_cast<const uint8_t*>(grey.data()), grey.size()));
    EXPECT_TRUE(Near(Rgb(bmp, 1, 1), 0xF0F0F0)) << std::hex << Rgb(bmp, 1, 1);

    // 256 colours, rows of 4 bytes (3 used): a run of three of colour 1 and a pad byte;
    // then colour 0xC5 written as a run of one (it has the two top bits set), two of
    // colour 0 and a pad byte.
    std::string palette(769, '\0');
    // Entry n starts at 1 + 3 * n, after the mark byte 12.
    palette[0] = 12;
    palette[1 + 3] = '\x11', palette[1 + 4] = '\x22', palette[1 + 5] = '\x33';
    palette[1 + 3 * 0xC5] = '\x44';
    // The explicit length 9 is needed because the body contains zero bytes, at which a plain
    // literal would end. It unpacks to 01 01 01 00 and C5 00 00 00, the 8 bytes that two rows of 4
    // require.
    const std::string body("\xC3\x01\xC1\x00" "\xC1\xC5\x00\x00\x00", 9);
    std::string paletted = MakePcx(8, 1, 3, 2, 4, body + palette);
    ASSERT_TRUE(bmp.Decode(reinterpret_cast<const uint8_t*>(paletted.data()), paletted.size()));
    EXPECT_EQ(bmp.GetSize(), (Pyx::Size{3, 2}));
    EXPECT_EQ(Rgb(bmp, 0, 0), 0x112233u);
    EXPECT_EQ(Rgb(bmp, 2, 0), 0x112233u);
    EXPECT_EQ(Rgb(bmp, 0, 1), 0x440000u) << "the run's byte 0xC5 is a colour like any other";
    // Three planes: red, green, blue of each row.
    std::string rgb = MakePcx(8, 3, 2, 1, 2, "\x10\x20" "\x30\x40" "\x50\x60");
    ASSERT_TRUE(bmp.Decode(reinterpret_cast<const uint8_t*>(rgb.data()), rgb.size()));
    EXPECT_EQ(Rgb(bmp, 0, 0), 0x103050u);
    // Pixel 1 takes the second byte of each 2-byte plane: 20, 40, 60.
    EXPECT_EQ(Rgb(bmp, 1, 0), 0x204060u);
    // Black and white: one bit a pixel, the highest first.
    std::string mono = MakePcx(1, 1, 9, 1, 2, "\xA0\x80");  // 1010 0000 1...
    ASSERT_TRUE(bmp.Decode(reinterpret_cast<const uint8_t*>(mono.data()), mono.size()));
    EXPECT_EQ(Rgb(bmp, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Rgb(bmp, 1, 0), 0u);
    EXPECT_EQ(Rgb(bmp, 2, 0), 0xFFFFFFu);
    // The ninth pixel is the top bit of the second byte, 0x80. Both body bytes are below 0xC0, so
    // neither is read as a run.
    EXPECT_EQ(Rgb(bmp, 8, 0), 0xFFFFFFu);
}

TEST(Bitmap, RefusesDamagedJpegAndPcxPictures) {
    const uint8_t blue[3] = {0, 0, 255};
    const std::string jpeg = MakeJpeg(16, 16, 3, blue);
    std::string huge = jpeg;
    // The frame header's height and width (after FF C0, length and precision).
    const std::size_t sof = huge.find("\xFF\xC0");
    // Without this stop, a missing marker would turn the patches below into writes at wrapped
    // offsets.
    ASSERT_NE(sof, std::string::npos);
    // Both sides become 32767, which libjpeg itself accepts, but their product of about 1.07
    // billion exceeds kMaxPixels (33554432).
    huge[sof + 5] = '\x7F', huge[sof + 6] = '\xFF', huge[sof + 7] = '\x7F', huge[sof + 8] = '\xFF';
    const std::string good = MakePcx(8, 3, 2, 1, 2, "\x10\x20\x30\x40\x50\x60");
    // In the PCX cases, a final C2 announces a run whose value byte is absent; 2-byte lines hold
    // 16 bits where 4 pixels need 32; a left edge of 5 with a right edge of 1 gives width -3; and
    // corners of 0xFFFF give 65536 x 65536 pixels.
    struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"jpeg cut short", jpeg.substr(0, jpeg.size() / 2)},
        {"jpeg header only", jpeg.substr(0, 20)},
        {"jpeg too large", huge},
        {"pcx cut short", good.substr(0, good.size() - 1)},
        {"pcx run past the end", MakePcx(8, 3, 2, 1, 2, "\x10\x20\x30\x40\x50\xC2")},
        {"pcx without palette", MakePcx(8, 1, 2, 1, 2, "\x01\x02")},
        {"pcx four planes", MakePcx(8, 4, 2, 1, 2, std::string(8, '\x01'))},
        {"pcx lines too short", MakePcx(8, 3, 4, 1, 2, std::string(12, '\x01'))},
        {"pcx negative width", [&] { auto b = good; b[4] = 5; return b; }()},
        {"pcx huge", [&] { auto b = good; b[8] = b[9] = b[10] = b[11] = '\xFF'; b[66] = b[67] = '\xFF'; return b; }()},
    };
    for (const auto& c : cases) {
        Pyx::Bitmap bmp;
        EXPECT_FALSE(bmp.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.label;
        EXPECT_EQ(bmp.GetPtr(), nullptr) << c.label;
    }
}

TEST(Bitmap, LoadsFromFile) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "slide.bmp", MakeBmp(32, -2));
    Pyx::Bitmap bmp;
    EXPECT_TRUE(bmp.Load(Pyx::W((dir / "slide.bmp").string()), u"", false));
    EXPECT_EQ(bmp.GetWidth(), 2);
    EXPECT_FALSE(bmp.Load(Pyx::W((dir / "missing.bmp").string())));
    // The same object held a picture before, so width 0 shows that a failed Load also drops the
    // old contents.
    EXPECT_EQ(bmp.GetWidth(), 0);
    // A FIFO at the path is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    EXPECT_FALSE(bmp.Load(Pyx::W((dir / "fifo.bmp").string())));
}

}  // namespace
