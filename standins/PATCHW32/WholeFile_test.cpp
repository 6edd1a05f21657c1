// Whole-file reads: sizes around the first block, files of unknown size that
// outgrow it, and files that cannot be read.
#include "WholeFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/TempDir.h"

namespace velmora::patchlib {
namespace {

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

TEST(WholeFile, ReadsFilesOfEverySizeWhole) {
    velmora::testing::TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} << 20}) {
        const std::string bytes = Pattern(size);
        velmora::testing::WriteFile(dir / "f", bytes);
        WholeFile f;
        ASSERT_TRUE(f.Read(dir / "f")) << size;
        EXPECT_EQ(f.bytes(), bytes) << size;
    }
}

// A pipe has no size to allocate for: the block grows as the bytes come.
TEST(WholeFile, ReadsAPipeOfUnknownSize) {
    velmora::testing::TempDir dir;
    const std::string bytes = Pattern(300000);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        int fd = ::open((dir / "fifo").c_str(), O_WRONLY);
        for (size_t at = 0; fd >= 0 && at < bytes.size();) {
            ssize_t n = ::write(fd, bytes.data() + at, std::min<size_t>(10000, bytes.size() - at));
            if (n <= 0) _exit(1);
            at += static_cast<size_t>(n);
        }
        _exit(0);
    }
    WholeFile f;
    EXPECT_TRUE(f.Read(dir / "fifo"));
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(f.bytes(), bytes);
}

TEST(WholeFile, RefusesWhatItCannotRead) {
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "ten", "0123456789");
    struct Case {
        std::filesystem::path file;
        int error;
    } cases[] = {
        {dir / "missing", ENOENT},
        {dir.path(), EISDIR},
    };
    WholeFile f;
    ASSERT_TRUE(f.Read(dir / "ten"));
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(f.Read(c.file)) << c.file;
        EXPECT_EQ(errno, c.error) << c.file;
        EXPECT_TRUE(f.bytes().empty());  // the bytes of the earlier read are gone
    }
}

}  // namespace
}  // namespace velmora::patchlib
