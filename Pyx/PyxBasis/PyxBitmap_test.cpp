#include "Pyx/PyxBasis/PyxBitmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "Pyx/PyxBasis/PyxText.h"
#include "testing/TempDir.h"

namespace {

void Put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 2 x 2 bitmap file; rows padded to 4 bytes.
std::string MakeBmp(int bits, int32_t height) {
    int32_t h = height < 0 ? -height : height;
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

TEST(Bitmap, LoadsFromFile) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "slide.bmp", MakeBmp(32, -2));
    Pyx::Bitmap bmp;
    EXPECT_TRUE(bmp.Load(Pyx::W((dir / "slide.bmp").string()), u"", false));
    EXPECT_EQ(bmp.GetWidth(), 2);
    EXPECT_FALSE(bmp.Load(Pyx::W((dir / "missing.bmp").string())));
    EXPECT_EQ(bmp.GetWidth(), 0);
    // A FIFO at the path is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    EXPECT_FALSE(bmp.Load(Pyx::W((dir / "fifo.bmp").string())));
}

}  // namespace
