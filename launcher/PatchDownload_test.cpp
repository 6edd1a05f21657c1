/*
 * Pins the checksum, the HTML check and the extension rule with fixed tables and a patterned
 * buffer.
 */
#include "launcher/PatchDownload.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::launcher {
namespace {

TEST(PatchDownload, Crc32OverBlocks) {
    Crc32 check;
    check.Update("123456789", 9);
    EXPECT_EQ(check.value(), 0xCBF43926u);  // the standard check value
    std::string data(100000, 'x');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    Crc32 whole, pieces;
    whole.Update(data.data(), data.size());
    // 100,000 bytes make nine full blocks and a last one of 7,840, so a short final block is
    // covered too.
    for (size_t at = 0; at < data.size(); at += 10240) pieces.Update(data.data() + at, std::min<size_t>(10240, data.size() - at));
    EXPECT_EQ(whole.value(), pieces.value());
    // An object that was fed nothing reads 0, which is also zlib's CRC of empty input.
    EXPECT_EQ(Crc32().value(), 0u);
}

TEST(PatchDownload, HtmlPagesAndExtensions) {
    struct {
        std::string head;
        bool html;
    } pages[] = {
        {"", true},
        {"12345", true},
        {"<HtMl>rest", true},
        {"<html>", true},
        {"<?xml?><html>", true},
        {"<!doctype x><HTML>", true},
        {"<!doctype x><Html>", false},  // past the start only the two plain spellings count
        {std::string("MZ\0\0<html>", 10), false},  // a zero byte ends the text
        {std::string(1023, 'a') + "<html>", false},
        {"PK\3\4 binary", false},
    };
    // The row with zero bytes gives its length, 10, because a plain literal would end at the first
    // of them.
    for (const auto& p : pages) EXPECT_EQ(IsHtmlPage(p.head), p.html) << p.head;

    struct {
        std::u16string name, ext;
    } exts[] = {{u"Patch.RTP", u"rtp"}, {u"setup.exe", u"exe"}, {u"ab", u"ab"}, {u"P.Z1a", u"z1a"},
                {u"a.7z", u""}, {u"x/..", u""}, {u"p.r\u00e9p", u""}, {u"", u""}};
    // "a.7z" ends in ".7z", and the dot alone empties the result.
    for (const auto& e : exts) EXPECT_EQ(PatchExtension(e.name), e.ext);
}

}  // namespace
}  // namespace velmora::launcher
