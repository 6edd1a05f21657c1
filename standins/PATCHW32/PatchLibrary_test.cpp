// The library's apply under failing file operations and its mode argument.
#include "PatchLibrary.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>
#include <filesystem>
#include <map>
#include <string>

#include "FailingPatchFiles.h"
#include "PatchFormat.h"
#include "PatchJournal.h"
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

struct Fixture {
    velmora::testing::TempDir dir;
    std::vector<std::pair<std::string, std::string>> old, now;
    std::string line;
    Tree before, want;

    explicit Fixture(size_t scale = 10) {
        std::filesystem::create_directories(dir / "inst/data");
        std::string app = Bytes(12000 * scale, 1), lib = Bytes(3000 * scale, 2);
        old = {{"app", app}, {"data/lib", lib}, {"gone.txt", "old"}};
        now = {{"app", app.substr(0, 1000) + "changed" + app.substr(1000)}, {"data/lib", lib + "more"},
               {"new/deep/n.txt", "fresh"}, {"z.txt", Bytes(2000 * scale, 3)}};
        for (auto& [name, bytes] : old) velmora::testing::WriteFile(dir / "inst" / name, bytes);
        velmora::testing::WriteFile(dir / "p.rtp", MakePatch(old, now));
        line = "\"" + (dir / "p.rtp").string() + "\" /noc /q /i /nom /nop";
        before = Snapshot(dir / "inst");
        want = {{"app", now[0].second}, {"data", "/"}, {"data/lib", now[1].second}, {"new", "/"},
                {"new/deep", "/"}, {"new/deep/n.txt", "fresh"}, {"z.txt", now[3].second}};
    }
    void Reset() {  // the folder itself stays: it is the current one
        for (auto& e : std::filesystem::directory_iterator(dir / "inst")) std::filesystem::remove_all(e.path());
        std::filesystem::create_directories(dir / "inst/data");
        for (auto& [name, bytes] : old) velmora::testing::WriteFile(dir / "inst" / name, bytes);
    }
};

// Whichever operation fails, the folder is exactly as before (no copy, no
// folder, no original moved aside left behind) and the failure is reported;
// once nothing fails the folder is the new one.
TEST(PatchLibrary, FailingAnyWriteLeavesTheFolderAsItWas) {
    Fixture f;
    CurrentFolder in(f.dir / "inst");
    int n = 1;
    for (; n < 10000; ++n) {
        FailingPatchFiles files(n);
        uint32_t result = ApplyPatch(f.line.c_str(), nullptr, kModeReport, files);
        if (result == 0) break;  // nothing failed, or only the clean-up after the folder changed
        ASSERT_TRUE(files.failed());
        ASSERT_EQ(result, kCannotWrite) << "failing operation " << n;
        ASSERT_EQ(Snapshot(f.dir / "inst"), f.before) << "failing operation " << n;
    }
    EXPECT_GT(n, 10);  // the loop went through writes, renames and folders
    // What a failed clean-up left, the next run finishes.
    EXPECT_TRUE(RecoverInterruptedPatch(".").done);
    EXPECT_EQ(Snapshot(f.dir / "inst"), f.want);
}

// A run that dies at any operation (nothing after it reaches the disk) leaves
// a folder that the next run's recovery makes exactly the old or exactly the
// new one; a journal once written always rolls forward.
TEST(PatchLibrary, DyingAtAnyOperationIsFinishedByTheNextRun) {
    Fixture f(1);
    CurrentFolder in(f.dir / "inst");
    int olds = 0, news = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 10000);
        f.Reset();
        FailingPatchFiles files(n, /*halt=*/true);
        uint32_t result = ApplyPatch(f.line.c_str(), nullptr, kModeReport, files);
        if (!files.failed()) {
            EXPECT_EQ(result, 0u);
            EXPECT_GT(n, 35);  // every operation of staging, journal, folder phase and clean-up
            break;
        }
        FailingPatchFiles next(0);
        if (n % 2 == 0) {
            // The same patch run again finishes or redoes it: the new folder in every case.
            ASSERT_EQ(ApplyPatch(f.line.c_str(), nullptr, kModeReport, next), 0u) << n;
            ASSERT_EQ(Snapshot(f.dir / "inst"), f.want) << n;
            continue;
        }
        Recovery r = RecoverInterruptedPatch(".", next);
        EXPECT_TRUE(r.done) << "dying at " << n;
        Tree after = Snapshot(f.dir / "inst");
        if (after == f.before) ++olds;
        else if (after == f.want) ++news;
        else ADD_FAILURE() << "dying at operation " << n << " leaves a mixed folder";
    }
    EXPECT_GT(olds, 5);
    EXPECT_GT(news, 2);
}

// The journal reads back exactly and only whole; a folder replaced by a file
// leaves nothing behind; a patch may not name the journal's own files.
TEST(PatchLibrary, JournalRoundTripAndRefusals) {
    PatchJournal j{0xDEADBEEF, 12345, {"new", "new/a b"}, {{JournalChange::Create, 0, "new/a b/x\ny"},
                                                         {JournalChange::Replace, 1, "app"},
                                                         {JournalChange::Delete, 2, "gone.txt"}}};
    std::string text = EncodeJournal(j);
    PatchJournal back;
    ASSERT_TRUE(DecodeJournal(text, back));
    EXPECT_EQ(back, j);
    for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(DecodeJournal(text.substr(0, cut), back)) << cut;
    std::string more = text;
    more.insert(more.rfind("end "), "d 3 1 q\n");
    EXPECT_FALSE(DecodeJournal(more, back));  // the count no longer matches

    velmora::testing::TempDir dir;
    CurrentFolder in(dir.path());
    // A folder replaced by a file goes whole once the file is in place.
    velmora::testing::WriteFile(dir / "was-a-folder/inside/f", "f");
    velmora::testing::WriteFile(dir / "p.rtp", MakePatch({{"was-a-folder/inside/f", "f"}}, {{"was-a-folder", "a file now"}}, 1));
    EXPECT_EQ(ApplyPatch((dir / "p.rtp").c_str(), nullptr, kModeSilent), 0u);
    EXPECT_EQ(Snapshot(dir.path()), (Tree{{"p.rtp", velmora::testing::ReadFile(dir / "p.rtp")}, {"was-a-folder", "a file now"}}));
    for (std::string name : {"vlpatch.journal", "vlpatch.stage/0", "vlpatch.stage-12345678-9/0", "app.vlpatch.old",
                             "data/app.vlpatch.old/x"}) {
        velmora::testing::WriteFile(dir / "p.rtp", MakePatch({}, {{name, "x"}}, 1));
        EXPECT_EQ(ApplyPatch((dir / "p.rtp").c_str(), nullptr, kModeSilent), kBadPatch) << name;
    }
}

// What the journal may name: the patch's own path rule, none of the library's
// names, no path twice, every index within the count.
TEST(PatchLibrary, JournalsNamingWhatAPatchMayNotAreRefused) {
    using C = JournalChange;
    const PatchJournal good{1, 2, {"new"}, {{C::Create, 0, "new/a"}, {C::Replace, 1, "app"}, {C::Delete, 2, "gone"}}};
    ASSERT_TRUE(CheckJournal(good));
    struct Case {
        const char* name;
        PatchJournal journal;
    } cases[] = {
        {"parent folder", {1, 2, {}, {{C::Delete, 0, "../x"}}}},
        {"absolute path", {1, 2, {}, {{C::Replace, 0, "/etc/passwd"}}}},
        {"climbing out of a folder", {1, 2, {}, {{C::Create, 0, "a/../../x"}}}},
        {"dot part", {1, 2, {}, {{C::Create, 0, "./x"}}}},
        {"empty part", {1, 2, {}, {{C::Delete, 0, "a//b"}}}},
        {"trailing slash", {1, 2, {}, {{C::Delete, 0, "a/"}}}},
        {"backslash", {1, 2, {}, {{C::Delete, 0, "..\\x"}}}},
        {"NUL", {1, 2, {}, {{C::Delete, 0, std::string("a\0b", 3)}}}},
        {"the journal itself", {1, 2, {}, {{C::Replace, 0, "vlpatch.journal"}}}},
        {"the stage", {1, 2, {}, {{C::Delete, 0, "vlpatch.stage-00000001-2/0"}}}},
        {"an original moved aside", {1, 2, {}, {{C::Delete, 0, "app.vlpatch.old"}}}},
        {"a folder outside", {1, 2, {"../made"}, {}}},
        {"the same path twice", {1, 2, {}, {{C::Delete, 0, "app"}, {C::Delete, 1, "app"}}}},
        {"a folder also changed", {1, 2, {"app"}, {{C::Create, 0, "app"}}}},
        {"an index beyond the count", {1, 2, {}, {{C::Create, 1, "app"}}}},
        {"one staged file twice", {1, 2, {}, {{C::Create, 0, "a"}, {C::Create, 0, "b"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CheckJournal(c.journal)) << c.name;
        PatchJournal back;  // every one of them encodes and decodes: the check is what refuses them
        EXPECT_TRUE(DecodeJournal(EncodeJournal(c.journal), back) && back == c.journal) << c.name;
    }
    PatchJournal many{1, 2, {}, {}};
    many.folders.reserve(kMaxJournalEntries + 1);
    for (size_t i = 0; i <= kMaxJournalEntries; ++i) many.folders.emplace_back(1, 'f');
    EXPECT_FALSE(CheckJournal(many));
    PatchJournal back;
    EXPECT_FALSE(DecodeJournal(EncodeJournal(many), back));  // the decoder stops at the bound
}

// A journal's roll forward killed at random moments (a forked recovery, SIGKILL):
// the next recovery leaves exactly the old or exactly the new folder.
TEST(PatchLibrary, KilledDuringTheRollForwardTheNextRecoveryLeavesTheOldOrTheNewFolder) {
    velmora::testing::TempDir dir;
    std::vector<std::pair<std::string, std::string>> old, now;
    for (int i = 0; i < 80; ++i) {
        std::string name = "d" + std::to_string(i % 6) + "/f" + std::to_string(i);
        old.emplace_back(name, Bytes(600 + i, i));
        if (i % 5 == 2) continue;  // deleted
        now.emplace_back(name, Bytes(500 + i, i + 7));
    }
    for (int i = 0; i < 16; ++i) now.emplace_back("n" + std::to_string(i % 4) + "/deep/x" + std::to_string(i), "new");
    velmora::testing::WriteFile(dir / "p.rtp", MakePatch(old, now, 1));
    const auto inst = dir / "inst", prepared = dir / "prepared";
    auto write = [&] {
        std::filesystem::remove_all(inst);
        for (auto& [name, bytes] : old) velmora::testing::WriteFile(inst / name, bytes);
    };
    write();
    const Tree before = Snapshot(inst);
    {
        // Everything staged and journalled, nothing of the folder changed: where a kill in the folder phase starts.
        CurrentFolder in(inst);
        DieAfterJournalFiles dies;
        ASSERT_EQ(ApplyPatch((dir / "p.rtp").c_str(), nullptr, kModeSilent, dies), kCannotWrite);
    }
    std::filesystem::copy(inst, prepared, std::filesystem::copy_options::recursive);
    auto reset = [&] {
        std::filesystem::remove_all(inst);
        std::filesystem::copy(prepared, inst, std::filesystem::copy_options::recursive);
    };
    // A forked recovery, killed after `delay` (none: it runs to its end).
    auto recoverInChild = [&](std::optional<std::chrono::microseconds> delay) {
        pid_t child = fork();
        if (child == 0) _exit(RecoverInterruptedPatch(inst).done ? 0 : 1);
        if (delay) {
            std::this_thread::sleep_for(*delay);
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(recoverInChild(std::nullopt), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const Tree after = Snapshot(inst);
    for (auto& [name, bytes] : now) EXPECT_EQ(after.at(name), bytes) << name;
    std::random_device seed;
    const unsigned seedValue = seed();
    std::mt19937 random(seedValue);
    std::uniform_int_distribution<int64_t> at(0, span.count() * 11 / 10);
    int killed = 0;
    for (int k = 0; k < 16; ++k) {
        reset();
        if (WIFSIGNALED(recoverInChild(std::chrono::microseconds(at(random))))) ++killed;
        ASSERT_TRUE(RecoverInterruptedPatch(inst).done);
        Tree left = Snapshot(inst);
        ASSERT_TRUE(left == before || left == after) << "kill " << k << " (seed " << seedValue << ") left a mixed folder";
    }
    std::printf("16 kills of a roll forward of %zu changes (seed %u): %d landed before the recovery ended\n",
                old.size() + now.size(), seedValue, killed);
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
