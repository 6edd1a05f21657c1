// The library's apply under failing file operations and its mode argument.
#include "PatchLibrary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "FailingPatchFiles.h"
#include "PatchFormat.h"
#include "testing/TempDir.h"

namespace velmora::patchlib {
namespace {

using Tree = std::map<std::string, std::string>;  // relative path -> contents ("/" for a folder)

Tree Snapshot(const std::filesystem::path& root) {
    Tree tree;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = e.path().lexically_relative(root).generic_string();
        tree[name] = e.is_directory() ? "/" : velmora::testing::ReadFile(e.path());
    }
    return tree;
}

std::string Bytes(size_t n, uint32_t x) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return s;
}

class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(p);
    }
    ~CurrentFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// Whichever operation fails, the folder is exactly as before (no copy, no
// folder, no original moved aside left behind) and the failure is reported;
// once nothing fails the folder is the new one.
TEST(PatchLibrary, FailingAnyWriteLeavesTheFolderAsItWas) {
    velmora::testing::TempDir dir;
    std::filesystem::create_directories(dir / "inst/data");
    std::string app = Bytes(120000, 1), lib = Bytes(30000, 2);
    std::vector<std::pair<std::string, std::string>> old = {
        {"app", app}, {"data/lib", lib}, {"gone.txt", "old"}};
    std::vector<std::pair<std::string, std::string>> now = {
        {"app", app.substr(0, 1000) + "changed" + app.substr(1000)}, {"data/lib", lib + "more"},
        {"new/deep/n.txt", "fresh"}, {"z.txt", Bytes(20000, 3)}};
    for (auto& [name, bytes] : old) velmora::testing::WriteFile(dir / "inst" / name, bytes);
    velmora::testing::WriteFile(dir / "p.rtp", MakePatch(old, now));
    std::string line = "\"" + (dir / "p.rtp").string() + "\" /noc /q /i /nom /nop";
    CurrentFolder in(dir / "inst");
    const Tree before = Snapshot(dir / "inst");

    int n = 1;
    for (; n < 10000; ++n) {
        FailingPatchFiles files(n);
        uint32_t result = ApplyPatch(line.c_str(), nullptr, kModeReport, files);
        if (result == 0) break;  // nothing failed, or only the removal of an original moved aside
        ASSERT_TRUE(files.failed());
        ASSERT_EQ(result, kCannotWrite) << "failing operation " << n;
        ASSERT_EQ(Snapshot(dir / "inst"), before) << "failing operation " << n;
    }
    EXPECT_GT(n, 10);  // the loop went through writes, renames and folders
    Tree after = Snapshot(dir / "inst");
    std::erase_if(after, [](const auto& e) { return e.first.ends_with(".vlpatch.old"); });
    Tree want = {{"app", now[0].second}, {"data", "/"}, {"data/lib", now[1].second}, {"new", "/"},
                 {"new/deep", "/"}, {"new/deep/n.txt", "fresh"}, {"z.txt", now[3].second}};
    EXPECT_EQ(after, want);
}

int g_calls = 0;
const char* Counting(uint32_t, const void*) {
    ++g_calls;
    return "";
}

TEST(PatchLibrary, ModeSaysWhetherTheCallbackHears) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "p.rtp", MakePatch({}, {{"a", "alpha"}}));
    std::string line = (dir / "p.rtp").string() + " /q";
    CurrentFolder in(dir.path());
    struct Case {
        uint32_t mode;
        uint32_t result;
        bool heard;
    } cases[] = {{kModeReport, 0, true}, {kModeSilent, 0, false}, {2, kBadCommandLine, false}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "a");
        g_calls = 0;
        EXPECT_EQ(ApplyPatch(line.c_str(), Counting, c.mode), c.result) << c.mode;
        EXPECT_EQ(g_calls > 0, c.heard) << c.mode;
        EXPECT_EQ(std::filesystem::exists(dir / "a"), c.result == 0) << c.mode;
    }
}

}  // namespace
}  // namespace velmora::patchlib
