#include "Pyx/PyxBasis/PyxAtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "testing/TempDir.h"

namespace Pyx {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicFile, TheTemporaryFileHasTheTargetsRightsBeforeAnyByteIsWritten) {
    velmora::testing::TempDir dir;
    mode_t mask = ::umask(022);
    using R = AtomicFile::Rights;
    struct Case {
        int targetMode;  // -1: no target
        unsigned newFileMode;
        R rights;
        unsigned expected;
    };
    const Case cases[] = {{0600, 0666, R::KeepTarget, 0600}, {0640, 0666, R::KeepTarget, 0640},
                          {0400, 0666, R::KeepTarget, 0400}, {-1, 0666, R::KeepTarget, 0644},
                          {-1, 0600, R::KeepTarget, 0600},   {0644, 0666, R::OwnerOnly, 0600}};
    for (const Case& c : cases) {
        std::string target = (dir / "t.txt").string();
        fs::remove(target);
        if (c.targetMode >= 0) {
            WriteFile(target, "old");
            ::chmod(target.c_str(), static_cast<mode_t>(c.targetMode));
        }
        AtomicFile file(target, c.newFileMode, c.rights);
        ASSERT_TRUE(file.IsOpen()) << file.Error();
        EXPECT_EQ(ModeOf(file.TempPath()), c.expected) << c.targetMode;
        ASSERT_EQ(::pwrite(file.Handle(), "new", 3, 0), 3);
        ASSERT_TRUE(file.Commit()) << file.Error();
        EXPECT_EQ(ModeOf(target), c.expected);
        EXPECT_EQ(ReadFile(target), "new");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"t.txt"});
    }
    ::umask(mask);
}

// A successful save removes its own target's stale temporaries; a sweep of the folder those of
// every target; neither touches one a writer holds.
TEST(AtomicFile, ASuccessfulSaveRemovesOnlyStaleTemporariesOfItsTarget) {
    velmora::testing::TempDir dir;
    WriteFile(dir / "x.txt", "old");
    // Left by savers that died: any process id, any age.
    for (const char* stale : {".x.txt.0123456789abcdef.tmp", ".x.txt.fedcba9876543210.tmp"}) WriteFile(dir / stale, "half");
    // Not stale, or not this target's.
    const std::set<std::string> others = {".x.txt.00000000000000aa.tmp", ".y.txt.0123456789abcdef.tmp",
                                          ".x.txt.0123.tmp", "x.txt.tmp", ".x.txt.lock"};
    for (const std::string& name : others) WriteFile(dir / name, "other");
    // A save in progress in another process holds its temporary file.
    int held = ::open((dir / ".x.txt.00000000000000aa.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string error;
    ASSERT_TRUE(AtomicFile::Replace((dir / "x.txt").string(), "new", AtomicFile::Rights::KeepTarget, &error)) << error;
    std::set<std::string> expected = others;
    expected.insert("x.txt");
    EXPECT_EQ(Names(dir.path()), expected);
    EXPECT_EQ(ReadFile(dir / "x.txt"), "new");
    // A sweep of the folder takes every target's stale temporaries; the held one, and the
    // names no writer makes, stay.
    AtomicFile::RemoveStaleIn(dir.path().string());
    expected.erase(".y.txt.0123456789abcdef.tmp");
    EXPECT_EQ(Names(dir.path()), expected);
    ::close(held);
}

TEST(AtomicFile, SavesAtTheSameTimeUseTheirOwnTemporaries) {
    velmora::testing::TempDir dir;
    std::string target = (dir / "x.txt").string();
    AtomicFile a(target), b(target);
    ASSERT_TRUE(a.IsOpen() && b.IsOpen());
    EXPECT_NE(a.TempPath(), b.TempPath());
    ASSERT_EQ(::pwrite(a.Handle(), "a", 1, 0), 1);
    ASSERT_EQ(::pwrite(b.Handle(), "b", 1, 0), 1);
    ASSERT_TRUE(a.Commit()) << a.Error();  // b's temporary file is in use and stays
    EXPECT_TRUE(fs::exists(b.TempPath()));
    EXPECT_FALSE(b.Commit(true));  // the target exists now
    EXPECT_EQ(b.ErrorCode(), EEXIST);
    EXPECT_EQ(ReadFile(target), "a");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"x.txt"});
}

TEST(AtomicFile, AFailureLeavesTheTargetAndNoTemporary) {
    velmora::testing::TempDir dir;
    std::string error;
    int code = 0;
    EXPECT_FALSE(AtomicFile::Replace((dir / "missing" / "x.txt").string(), "new", AtomicFile::Rights::KeepTarget, &error, &code));
    EXPECT_EQ(code, ENOENT);
    EXPECT_NE(error.find("cannot create a temporary file in " + (dir / "missing").string()), std::string::npos) << error;
    fs::create_directory(dir / "x.txt");  // a folder cannot be replaced by a file
    EXPECT_FALSE(AtomicFile::Replace((dir / "x.txt").string(), "new", AtomicFile::Rights::KeepTarget, &error, &code));
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"x.txt"});
}

// Following links, a file saved through a symbolic link is saved into the file the link
// names (beside it, in its folder), and the link stays a link; a file with another hard link is replaced whole,
// and the other name keeps the earlier content.
TEST(AtomicFile, ASaveThroughALinkReplacesTheFileItNamesAndTheLinkStays) {
    velmora::testing::TempDir dir;
    fs::create_directory(dir / "real");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names
        const char* saved;  // what the save names
        const char* lands;  // the file that holds the new content ("" when refused)
    } cases[] = {
        {"an absolute link", {{"a.txt", (dir / "real" / "a.txt").string()}}, "a.txt", "real/a.txt"},
        {"a relative link", {{"b.txt", "real/b.txt"}}, "b.txt", "real/b.txt"},
        {"a chain of links", {{"c.txt", "c2.txt"}, {"c2.txt", "real/c.txt"}}, "c.txt", "real/c.txt"},
        {"a link to a file not made yet", {{"d.txt", "real/new.txt"}}, "d.txt", "real/new.txt"},
        {"a loop of links", {{"e.txt", "e2.txt"}, {"e2.txt", "e.txt"}}, "e.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.lands) != "" && std::string(c.lands) != "real/new.txt") WriteFile(dir / c.lands, "old");
        for (const auto& [link, to] : c.links) fs::create_symlink(to, dir / link);
        std::string error;
        const bool saved = AtomicFile::Replace((dir / c.saved).string(), "new", AtomicFile::Rights::KeepTarget, &error,
                                               nullptr, AtomicFile::Links::Follow);
        for (const auto& [link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir / link).string(), to);
        }
        if (*c.lands == 0) {
            EXPECT_FALSE(saved);
            EXPECT_NE(error.find("cannot follow its link"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(ReadFile(dir / c.lands), "new");
        EXPECT_EQ(ReadFile(dir / c.saved), "new");
    }
    EXPECT_EQ(Names(dir / "real"), (std::set<std::string>{"a.txt", "b.txt", "c.txt", "new.txt"})) << "no temporary file is left";

    WriteFile(dir / "h.txt", "old");
    fs::create_hard_link(dir / "h.txt", dir / "other.txt");
    ASSERT_TRUE(AtomicFile::Replace((dir / "h.txt").string(), "new", AtomicFile::Rights::KeepTarget, nullptr, nullptr,
                                    AtomicFile::Links::Follow));
    EXPECT_EQ(ReadFile(dir / "h.txt"), "new");
    EXPECT_EQ(ReadFile(dir / "other.txt"), "old");
}

// Content of `n` bytes that differ from place to place, so a piece written twice, out of
// order or not at all shows.
std::string Pattern(std::size_t n, char salt) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(salt)) % 26);
    return s;
}

TEST(AtomicFileAppend, AppendsOfAnySizeMakeTheContentInOrder) {
    velmora::testing::TempDir dir;
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const std::vector<std::vector<std::size_t>> cases = {
        {},                       // an empty file
        {0, 5, 0},                // empty appends take nothing
        {10, 20, 30},             // small ones: one write at commit
        {MiB - 1, 1, 1},          // filling the buffer exactly, then one more
        {MiB - 3, 7},             // one that does not fit what is left
        {3 * MiB + 5},            // one larger than the buffer, alone
        {100, 2 * MiB + 1, 100},  // and between small ones
    };
    for (const auto& sizes : cases) {
        const std::string target = (dir / "f.bin").string();
        WriteFile(target, "old");
        std::string expected;
        AtomicFile file(target);
        for (std::size_t n : sizes) {
            const std::string piece = Pattern(n, static_cast<char>(expected.size() % 26));
            expected += piece;
            EXPECT_TRUE(file.Append(piece).ok);
        }
        ASSERT_TRUE(file.Commit()) << file.Error();
        EXPECT_EQ(ReadFile(target), expected) << sizes.size() << " appends";
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"f.bin"});
    }
}

// Lets `goodWrites` writes through, then fails every write: with `code` as errno, or, for
// 0, by taking half of the bytes.
class FailingWrites : public FileSystem {
public:
    FailingWrites(int goodWrites, int code) : left_(goodWrites), code_(code) {}
    int64_t WriteAt(int fd, const void* b, std::size_t n, int64_t off) override {
        if (left_-- > 0) return FileSystem::WriteAt(fd, b, n, off);
        if (code_ == 0) return FileSystem::WriteAt(fd, b, n / 2, off);
        errno = code_;
        return -1;
    }

private:
    int left_, code_;
};

TEST(AtomicFileAppend, TheFirstFailedWriteIsKeptAndTheCommitRefuses) {
    velmora::testing::TempDir dir;
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const struct {
        int goodWrites, code;
        std::size_t failingAppend;  // the first append that writes: a buffer's worth or more
    } cases[] = {{0, ENOSPC, 2 * MiB}, {1, EIO, 2 * MiB}, {0, 0, 2 * MiB}, {0, EDQUOT, 0}};
    for (const auto& c : cases) {
        const std::string target = (dir / "f.bin").string();
        WriteFile(target, "old");
        FailingWrites failing(c.goodWrites, c.code);
        FileSystem* previous = FileSystem::Set(&failing);
        {
            AtomicFile file(target);
            ASSERT_TRUE(file.IsOpen()) << file.Error();
            EXPECT_TRUE(file.Append("head", 4).ok);  // buffered: nothing written yet
            if (c.failingAppend) {
                // The buffered head is written first, then the large append as it is: with
                // one good write, the second fails.
                const WriteStatus first = file.Append(Pattern(c.failingAppend, 0));
                EXPECT_FALSE(first.ok);
                EXPECT_EQ(first.code, c.code);
            } else {
                const WriteStatus flushed = file.Flush();
                EXPECT_FALSE(flushed.ok);
                EXPECT_EQ(flushed.code, c.code);
            }
            // Kept: later appends, small and empty, and flushes answer it; the commit refuses.
            for (std::size_t n : {std::size_t{0}, std::size_t{1}, 3 * MiB}) {
                const WriteStatus later = file.Append(Pattern(n, 1));
                EXPECT_FALSE(later.ok) << n;
                EXPECT_EQ(later.code, c.code) << n;
            }
            EXPECT_FALSE(file.Flush().ok);
            EXPECT_FALSE(file.Written().ok);
            EXPECT_FALSE(file.Commit());
            EXPECT_NE(file.Error().find("cannot write " + file.TempPath()), std::string::npos) << file.Error();
            EXPECT_EQ(file.ErrorCode(), c.code);
        }
        FileSystem::Set(previous);
        EXPECT_EQ(ReadFile(target), "old") << c.code;
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{"f.bin"}) << "the temporary file is removed";
    }
}

}  // namespace
}  // namespace Pyx
