/*
 * Tests the patch format alone and then the library that applies patches to real folders. The
 * format tests build patches in memory with MakePatch, parse them and decode the entries through
 * Decode, both intact and damaged. The library tests write files under a temporary folder, make it
 * the current folder, call ApplyPatch with a command line and compare what is on disk afterwards.
 * One of them gets its patch from the separate tool, run as a child process, so tool and library
 * are checked against each other.
 */
#include "PatchFormat.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

#include "PatchLibrary.h"
#include "testing/TempDir.h"

namespace velmora::patchlib {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Repeatable pseudo-random bytes: the same size and seed give the same string, so a test can call
// it again for the expected value. Such data hardly compresses, so a small patch shows that the
// old contents were really used.
std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Returns the text "<failed>" in place of partial output, so a test can compare one string for
// both outcomes.
std::string Decode(const FileChange& c, std::string_view old, std::string& error) {
    std::string out;
    if (!DecodeEntry(c, old, [&](std::string_view p) { out += p; return true; }, nullptr, error)) return "<failed>";
    return out;
}

TEST(PatchFormat, RoundTripOfWholeDeltaAndDelete) {
    std::string big = Bytes(300000, 1);
    std::string bigChanged = big;
    bigChanged.replace(1000, 50, "fifty bytes of new text in the middle of the file.");
    bigChanged += "tail";
    // One file for each case: "bin/app" changes, "gone.txt" goes, "same" stays and must give no
    // entry, and two files are new, one of them empty. That makes the four changes expected below.
    Files old = {{"bin/app", big}, {"gone.txt", "bye"}, {"same", "same"}};
    Files now = {{"bin/app", bigChanged}, {"data/new.bin", Bytes(5000, 2)}, {"same", "same"}, {"empty", ""}};
    std::string patch = MakePatch(old, now);
    EXPECT_LT(patch.size(), 20000u);  // the delta is small against 300 kB

    std::vector<FileChange> changes;
    std::string error;
    ASSERT_TRUE(ParsePatch(patch, changes, error)) << error;
    ASSERT_EQ(changes.size(), 4u);
    for (const auto& c : changes) {
        if (c.path == "bin/app") {
            EXPECT_EQ(c.kind, ChangeKind::Delta);
            EXPECT_EQ(Decode(c, big, error), bigChanged);
            // The changed file has 300,004 bytes and the delta records 300,000, so it is refused
            // on size before any decoding.
            EXPECT_EQ(Decode(c, bigChanged, error), "<failed>");  // another old version
        } else if (c.path == "data/new.bin") {
            EXPECT_EQ(Decode(c, "", error), Bytes(5000, 2));
        } else if (c.path == "empty") {
            EXPECT_EQ(Decode(c, "", error), "");
        } else {
            EXPECT_EQ(c.path, "gone.txt");
            EXPECT_EQ(c.kind, ChangeKind::Delete);
        }
    }
}

TEST(PatchFormat, DamagedPatchesFailCleanly) {
    std::string good = MakePatch({{"a", Bytes(4000, 3)}}, {{"a", Bytes(4000, 4)}, {"b", "bee"}});
    // Puts another path into a valid one-file patch. The first 'x' is the path itself, as magic,
    // count and length hold none; the two bytes before it are its length, rewritten low byte
    // first. "/etc/passwd" gets 11 and 0, so the patch stays well formed but for the path, and
    // only the path check can refuse it.
    auto withPath = [](const std::string& path) {
        std::string p = MakePatch({}, {{"x", "1"}});
        size_t at = p.find('x');
        return p.substr(0, at - 2) + std::string(1, char(path.size())) + '\0' + path + p.substr(at + 1);
    };
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", "XLPATCH1" + good.substr(8)},
        {"cut in a header", good.substr(0, 20)},
        {"cut in the data", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"absolute path", withPath("/etc/passwd")},
        {"parent path", withPath("../up")},
        {"dot part", withPath("a/./b")},
        {"backslash", withPath("a\\b")},
    };
    for (const auto& c : cases) {
        std::vector<FileChange> changes;
        std::string error;
        EXPECT_FALSE(ParsePatch(c.bytes, changes, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A flipped byte in compressed data or a wrong size never yields a file.
    std::vector<FileChange> changes;
    std::string error;
    ASSERT_TRUE(ParsePatch(good, changes, error));
    // Entries come in path order, so the delta for "a" is first and the whole file "b" second.
    FileChange whole = changes[1];
    ASSERT_EQ(whole.path, "b");
    std::string data(whole.data);
    data[data.size() / 2] ^= 0x40;
    // FileChange only views its data, so the local string must live until Decode returns.
    whole.data = data;
    EXPECT_EQ(Decode(whole, "", error), "<failed>");
    FileChange longer = changes[1];
    // "bee" decodes to three bytes, one more than the size now claimed.
    longer.newSize = 2;
    EXPECT_EQ(Decode(longer, "", error), "<failed>");
}

// The library's entry, as the patch applier calls it, on a real folder.
std::vector<std::pair<uint32_t, uint32_t>> g_calls;  // (id, value)
// Stands in for the caller's callback: it logs each call for the checks below and answers id 6
// with a fixed text. Data that is not null is read as a 32-bit number whatever the id.
const char* Record(uint32_t id, const void* data) {
    g_calls.emplace_back(id, data ? *static_cast<const uint32_t*>(data) : 0);
    return id == 6 ? "COMBINE" : "";
}

TEST(PatchLibrary, AppliesAllOrNothing) {
    velmora::testing::TempDir dir;
    auto root = dir.path();
    auto put = [&](const std::string& name, const std::string& data) {
        std::filesystem::create_directories((root / name).parent_path());
        std::FILE* f = std::fopen((root / name).c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    };
    auto get = [&](const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
    };
    std::string app = Bytes(100000, 5), app2 = app + "v2";
    Files old = {{"app", app}, {"old.txt", "x"}};
    Files now = {{"app", app2}, {"sub/new.txt", "new"}};
    put("app", app);
    put("old.txt", "x");
    std::string patchFile = (root / "p.rtp").string();
    put("p.rtp", MakePatch(old, now));
    auto cwd = std::filesystem::current_path();
    // The command line names the patch but no folder; ApplyPatch works on the current one.
    std::filesystem::current_path(root);

    // A wrong old version of one file: nothing changes.
    put("app", app + "local change");
    g_calls.clear();
    // The delta expects 100,000 bytes and "app" now has 100,012. The new file and the deletion
    // would be possible on their own, yet they must not happen either.
    EXPECT_EQ(ApplyPatch((patchFile + " /noc /q /i /nom /nop").c_str(), Record, 1), kFileMismatch);
    EXPECT_EQ(get("app"), app + "local change");
    EXPECT_EQ(get("old.txt"), "x");
    EXPECT_EQ(get("sub/new.txt"), "<none>");
    EXPECT_FALSE(std::filesystem::exists(root / "sub/new.txt.vlpatch.tmp"));

    put("app", app);
    // Drops the calls of the refused run, so the checks below see those of this run alone.
    g_calls.clear();
    EXPECT_EQ(ApplyPatch(("\"" + patchFile + "\" /noc /q").c_str(), Record, 1), 0u);
    EXPECT_EQ(get("app"), app2);
    EXPECT_EQ(get("sub/new.txt"), "new");
    EXPECT_EQ(get("old.txt"), "<none>");
    ASSERT_FALSE(g_calls.empty());
    // The patch has three entries: a delta for "app", the new "sub/new.txt" and the deletion of
    // "old.txt". Id 7 is expected as often, and id 5 never above 32768, the value DecodeEntry
    // reports for a finished file.
    EXPECT_EQ(g_calls.front(), std::make_pair(6u, 3u));
    int begun = 0;
    for (auto [id, value] : g_calls) {
        if (id == 7) ++begun;
        if (id == 5) {
            EXPECT_LE(value, 32768u);
        }
    }
    EXPECT_EQ(begun, 3);

    EXPECT_EQ(ApplyPatch("", Record, 1), kBadCommandLine);
    EXPECT_EQ(ApplyPatch((root / "missing.rtp").c_str(), Record, 1), kCannotReadPatch);
    // The magic is right, so the failure comes later: "garb" is read as the count, "ag" as a path
    // length of 26,465, and one byte is left for that path.
    put("bad.rtp", "VLPATCH1garbage");
    EXPECT_EQ(ApplyPatch("bad.rtp /q", Record, 1), kBadPatch);
    std::filesystem::current_path(cwd);
}

// The tool makes the patch from two real folders; the library turns a copy of
// the old folder into the new one.
TEST(PatchLibrary, ToolMakesPatchesFromFolders) {
    velmora::testing::TempDir dir;
    auto root = dir.path();
    auto put = [&](const std::filesystem::path& file, const std::string& data) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << data;
    };
    std::string app = Bytes(200000, 9);
    put(root / "old/app", app);
    put(root / "old/gone.txt", "gone");
    // Inserting 8 bytes shifts the last 50,000, so the patch stays under the limit below only if
    // the delta finds them at their new offset.
    put(root / "new/app", app.substr(0, 150000) + "inserted" + app.substr(150000));
    put(root / "new/sub/n.txt", "new file");
    // The patch is applied to this copy and lies outside it, so the file lists compared at the end
    // do not contain it.
    std::filesystem::copy(root / "old", root / "inst", std::filesystem::copy_options::recursive);

    std::string patch = (root / "p.rtp").string(), oldDir = (root / "old").string(), newDir = (root / "new").string();
    const char* argv[] = {VELMORA_MAKEPATCH, oldDir.c_str(), newDir.c_str(), patch.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELMORA_MAKEPATCH, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    // The tool must have exited before its patch is measured and applied.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(std::filesystem::file_size(patch), 10000u);

    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(root / "inst");
    EXPECT_EQ(ApplyPatch(("\"" + patch + "\" /noc /q /i /nom /nop").c_str(), Record, 1), 0u);
    std::filesystem::current_path(cwd);
    std::vector<std::string> got, want;
    for (auto& e : std::filesystem::recursive_directory_iterator(root / "inst"))
        if (e.is_regular_file()) got.push_back(e.path().lexically_relative(root / "inst").string());
    for (auto& e : std::filesystem::recursive_directory_iterator(root / "new"))
        if (e.is_regular_file()) want.push_back(e.path().lexically_relative(root / "new").string());
    // Directory iteration has no fixed order, so both lists are sorted first. Comparing them whole
    // also catches a file that should have gone, such as "gone.txt", or a leftover of the run.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    for (const auto& name : want) {
        std::ifstream a(root / "inst" / name, std::ios::binary), b(root / "new" / name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {})) << name;
    }
}

}  // namespace
}  // namespace velmora::patchlib
