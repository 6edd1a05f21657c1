/*
 * Two threads write 300 distinct lines each to one log; the file is then decoded, split at CR LF
 * and counted. A fixed clock gives all lines the same 22-character prefix, which can be checked
 * and cut off.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "launcher/LauncherLog.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

// Two threads (the user interface and the update worker) write at once:
// every line arrives whole.
TEST(LauncherLogThreads, NoLineLostOrTorn) {
    velmora::testing::TempDir dir;
    LauncherLog log(dir / "velmoraLauncher.txt", [] {
        std::tm t{};
        t.tm_year = 126;
        t.tm_mday = 1;
        return t;
    });
    log.Init();
    constexpr int kLines = 300;
    auto writer = [&](char16_t who) {
        for (int i = 0; i < kLines; ++i) {
            // Letter and number make each line unique, so a lost line leaves the set short.
            std::u16string line(1, who);
            for (char c : std::to_string(i)) line += static_cast<char16_t>(c);
            line += u" ..........................................\n";
            log.Write(line);
        }
    };
    std::thread a(writer, u'A'), b(writer, u'B');
    a.join();
    b.join();

    std::string bytes = velmora::testing::ReadFile(log.path());
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string text;
    // Decoding starts after the two mark bytes; the unsigned casts stop a byte of 0x80 or more
    // from being sign-extended into the other half.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    std::set<std::u16string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
        std::u16string line = text.substr(start, end - start);
        ASSERT_EQ(line.substr(0, 22), u"2026-01-01 00:00:00   ");
        lines.insert(line.substr(22));
    }
    // Nothing may follow the last CR LF, so an unfinished line at the end fails here.
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(lines.size(), 2u * kLines);
}

}  // namespace
}  // namespace velmora::launcher
