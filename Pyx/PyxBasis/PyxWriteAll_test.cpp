#include "Pyx/PyxBasis/PyxWriteAll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

// More than a pipe holds, so the writer blocks and writes in parts while the reader drains it.
TEST(WriteAll, GivesEveryByteThroughAFullPipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::string bytes(static_cast<std::size_t>(capacity) * 3 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(Pyx::WriteAll(ends[1], bytes));
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got, bytes);
}

TEST(WriteAll, ReportsTheErrorOfTheDescriptor) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    ::close(ends[1]);
    errno = 0;
    EXPECT_FALSE(Pyx::WriteAll(ends[1], "x"));
    EXPECT_EQ(errno, EBADF);
}

// Without MSG_NOSIGNAL the closed peer would end the whole test program with SIGPIPE.
TEST(WriteAll, SendToAClosedPeerIsAnErrorNotASignal) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    errno = 0;
    EXPECT_FALSE(Pyx::SendAll(pair[0], "hello", 5));
    EXPECT_EQ(errno, EPIPE);
    ::close(pair[0]);
}

}  // namespace
