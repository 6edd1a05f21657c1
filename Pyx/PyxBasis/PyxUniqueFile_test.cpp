/*
 * Checks the retry rule of CreateUniqueFile by installing a file system that refuses a set number
 * of creations with a chosen errno. A table of cases gives the expected outcome and number of
 * attempts; where a file is made, its name, type and permissions are checked on disk.
 */
#include "Pyx/PyxBasis/PyxUniqueFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "testing/TempDir.h"

namespace Pyx {
namespace {

// Answers the first `refusals` creations with `error`, then creates for real.
class RefusingFileSystem : public FileSystem {
public:
    RefusingFileSystem(int refusals, int error) : refusals_(refusals), error_(error) {}
    int Open(const std::string& path, int flags, unsigned mode) override {
        // A set keeps distinct names, so a retry that reused a name would leave the count below
        // the expected attempts.
        tried.insert(path);
        if (refusals_ > 0) {
            --refusals_;
            errno = error_;
            return -1;
        }
        return FileSystem::Open(path, flags, mode);
    }
    std::set<std::string> tried;

private:
    int refusals_, error_;
};

TEST(UniqueFile, ATakenNameIsRetriedWithAnotherAndOtherErrorsEndAtOnce) {
    struct Case {
        int refusals, error;
        bool made;
        int expectedError;
        std::size_t attempts;
    };
    // Three EEXIST refusals need a fourth attempt; 1000 outlast the limit of 32, while EACCES ends
    // the call after one.
    const Case cases[] = {
        {0, 0, true, 0, 1},
        {3, EEXIST, true, 0, 4},
        {1000, EEXIST, false, EEXIST, 32},
        {1000, EACCES, false, EACCES, 1},
    };
    for (const Case& c : cases) {
        velmora::testing::TempDir dir;
        const std::string stem = (dir.path() / "page-").string();
        RefusingFileSystem refusing(c.refusals, c.error);
        FileSystem* previous = FileSystem::Set(&refusing);
        std::string path = "unchanged";
        errno = 0;
        const int fd = CreateUniqueFile(stem, ".htm", 0600, path);
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        FileSystem::Set(previous);
        EXPECT_EQ(refusing.tried.size(), c.attempts) << c.refusals;
        if (!c.made) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.expectedError);
            EXPECT_EQ(path, "unchanged");
            continue;
        }
        ASSERT_GE(fd, 0) << c.refusals;
        ::close(fd);
        // The 4 is the length of ".htm".
        EXPECT_EQ(path.size(), stem.size() + kUniqueNameDigits + 4);
        EXPECT_TRUE(path.starts_with(stem) && path.ends_with(".htm")) << path;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

}  // namespace
}  // namespace Pyx
