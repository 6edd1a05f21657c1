/*
 * Checks the log byte for byte against real files in temporary folders. A fixed clock makes each
 * stamp predictable, and a separate encoder builds the expected bytes, so the log's own encoder is
 * not used to judge itself. The second test covers the default path, a missing folder and an empty
 * path.
 */
#include "launcher/LauncherLog.h"

#include <gtest/gtest.h>

#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace velmora::launcher {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so month 2 is March and the stamp reads 2026-03-04
// 05:06:07.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    return t;
}

std::string Le(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(LauncherLog, ExactBytesOfLines) {
    velmora::testing::TempDir dir;
    LauncherLog log(dir / "velmoraLauncher.txt", FixedTime);
    // Old content is put there first, so the next check shows that Init empties the file and does
    // not append to it.
    velmora::testing::WriteFile(log.path(), "old run");
    log.Init();
    EXPECT_EQ(velmora::testing::ReadFile(log.path()), "\xFF\xFE");

    struct Case {
        std::u16string message;
        std::u16string written;
    } cases[] = {
        {u"abc", u"abc\r\n"},
        {u"abc\n", u"abc\r\n"},
        {u"abc\r\n", u"abc\r\n"},
        {u"", u"\r\n"},
        {u"a\nb\r\nc", u"a\nb\r\nc\r\n"},
        {u"Ж€😀", u"Ж€😀\r\n"},
    };
    // The expected text grows with each message and is compared with the whole file at the end,
    // which also catches stray bytes between lines and lines out of order.
    std::string expected = "\xFF\xFE";
    for (const auto& c : cases) {
        log.Write(c.message);
        expected += Le(u"2026-03-04 05:06:07   " + c.written);
    }
    log.WriteF("Cannot start KVR, CreateProcess failed, error code: %d\n", 2);
    expected += Le(u"2026-03-04 05:06:07   Cannot start KVR, CreateProcess failed, error code: 2\r\n");
    EXPECT_EQ(velmora::testing::ReadFile(log.path()), expected);

    // A new start keeps only its own lines.
    log.Init();
    log.Write(u"second");
    EXPECT_EQ(velmora::testing::ReadFile(log.path()), "\xFF\xFE" + Le(u"2026-03-04 05:06:07   second\r\n"));
}

TEST(LauncherLog, PathAndMissingFolder) {
    velmora::testing::ScopedFolders folders;
    EXPECT_EQ(LauncherLog::DefaultPath(), folders.appData() / "Velmora" / "Log" / "velmoraLauncher.txt");
    // Without the folder nothing is created and writes are skipped.
    LauncherLog log(LauncherLog::DefaultPath());
    log.Init();
    log.Write(u"lost");
    EXPECT_FALSE(std::filesystem::exists(log.path()));
    EXPECT_FALSE(std::filesystem::exists(log.path().parent_path()));

    LauncherLog none{std::filesystem::path()};
    none.Init();
    none.Write(u"nothing");  // an empty path logs nothing
}

}  // namespace
}  // namespace velmora::launcher
