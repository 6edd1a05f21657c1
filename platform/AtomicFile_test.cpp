#include "platform/AtomicFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::TempDir;
using velmora::testing::WriteFile;

TEST(AtomicFile, ReplacesWholeFileOwnerOnlyAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path file = dir / "config.txt";
    EXPECT_FALSE(ReadWholeFile(file)->has_value());  // missing is not an error
    WriteFile(file, "old content that is longer");
    ASSERT_TRUE(ReplaceFile(file, std::string("new\0bytes", 9)).ok());
    EXPECT_EQ(ReadFile(file), std::string("new\0bytes", 9));
    EXPECT_EQ(**ReadWholeFile(file), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailedReplaceReportsAndLeavesEverythingAsItWas) {
    TempDir dir;
    // A folder in the file's place makes the final rename fail.
    fs::path target = dir / "target";
    fs::create_directory(target);
    WriteFile(target / "inside.txt", "keep");
    Status s = ReplaceFile(target, "new");
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message.find("cannot replace"), std::string::npos) << s.message;
    EXPECT_EQ(ReadFile(target / "inside.txt"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(ReplaceFile(dir / "no-such-folder" / "file", "x").ok());
}

// A named pipe (or a socket) at the path is refused and stays; a link is
// replaced by a file, its target left alone.
TEST(AtomicFile, OnlyRegularFilesAndLinksAreReplaced) {
    TempDir dir;
    fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReplaceFile(fifo, "x").code, EINVAL);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    WriteFile(dir / "victim", "kept");
    fs::create_symlink(dir / "victim", dir / "link");
    ASSERT_TRUE(ReplaceFile(dir / "link", "new").ok());
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "link"), "new");
    EXPECT_EQ(ReadFile(dir / "victim"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// What may take a whole new file, told before anything is written: a regular file or a new
// name in a folder that exists; anything else with its cause in words.
TEST(AtomicFile, CheckReplaceableNamesWhatStandsInTheWay) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        int code;
        std::string message;
    } cases[] = {
        {dir / "file", 0, ""},
        {dir / "new", 0, ""},
        {dir / "fifo", EINVAL, "is a named pipe (FIFO), not a regular file"},
        {dir / "folder", EISDIR, "is a folder, not a regular file"},
        {dir / "gone" / "new", ENOENT, "lies in a folder that does not exist (" + (dir / "gone").string() + ")"},
        {dir / "file" / "new", ENOTDIR, "lies under " + (dir / "file").string() + ", which is "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const Status status = CheckReplaceable(c.path);
        EXPECT_EQ(status.code, c.code) << status.message;
        EXPECT_EQ(status.message.substr(0, c.message.size()), c.message);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_FALSE(fs::exists(dir / "new"));
}

}  // namespace
}  // namespace velmora::platform
