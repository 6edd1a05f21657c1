/*
 * Moves bytes between two processes over a Unix-domain socket. Initialize gives the connecting
 * side its stream in fd_ at once, but gives the creator just a listening socket in listenFd_. The
 * creator's first Read or Write goes through EnsureConnected, which accepts the peer and replaces
 * listenFd_ by fd_, so the two are not kept open together. Failures while accepting or
 * transferring go through Fail, after which Read and Write refuse; a failed Initialize leaves the
 * flag alone.
 */
#include "Pyx/PyxBasis/PyxIPCPipe.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxWriteAll.h"

namespace Pyx {

namespace {

// The kernel records these credentials itself when the connection is made, so the peer can't
// choose them.
bool PeerIsUs(int fd) {
    ucred cred {};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// The path needs room for a terminating zero, which the memset supplies: with the 108-byte
// sun_path of Linux the longest path is 107 bytes.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

}  // namespace

IPCPipe::IPCPipe(const char16_t* name, bool create)
    : name_(name ? Utf16ToUtf8(name) : std::string()), create_(create) {}

// The name is removed only while still listening. After an accept EnsureConnected has already
// removed it, and a connecting side never owns it.
IPCPipe::~IPCPipe() {
    if (fd_ >= 0) close(fd_);
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(path_.c_str());
    }
}

// Returns false so that callers can set the flag and report failure in one expression.
bool IPCPipe::Fail() {
    failed_.store(true, std::memory_order_release);
    return false;
}

bool IPCPipe::Initialize(uint32_t accessMode, uint32_t readMode) {
    if (accessMode != 2 || readMode != 0 || name_.empty() || fd_ >= 0 || listenFd_ >= 0) return false;
    const std::string folder = SocketFolder();
    if (folder.empty()) return false;
    path_ = folder + "/pipe." + PercentEncode(name_, FileNameByte);
    sockaddr_un addr;
    if (!FillAddress(path_, addr)) return false;
    if (create_) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // A socket file left by an earlier run of this user is replaced.
        struct stat st {};
        // lstat doesn't follow links, so a symbolic link or other file of that name is left in
        // place and bind then fails.
        if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) unlink(path_.c_str());
        // The mode is set before listen, because until then no peer can connect.
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || chmod(path_.c_str(), 0600) != 0 ||
            listen(fd, 1) != 0) {
            close(fd);
            return false;
        }
        listenFd_ = fd;
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
    for (;;) {
        // Each try uses a new socket, since the state of one whose connect failed is unspecified.
        // The clock is read after the try, so even a time-out of 0 makes one attempt.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            if (!PeerIsUs(fd)) {
                close(fd);
                return false;
            }
            fd_ = fd;
            return true;
        }
        close(fd);
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool IPCPipe::EnsureConnected() {
    if (fd_ >= 0) return true;
    if (listenFd_ < 0 || HasFailed()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs_);
    for (;;) {
        const uint32_t left = MillisecondsLeft(until);  // rounded up: the wait never ends early
        if (left == 0) return Fail();
        pollfd p{listenFd_, POLLIN, 0};
        // poll takes a signed int and treats a negative one as no limit, hence the cap.
        const int rc = poll(&p, 1, static_cast<int>(std::min<uint32_t>(left, INT32_MAX)));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return Fail();
        if (rc == 0) continue;  // the time is up only when the clock says so
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A stranger is dropped and the wait goes on under the same deadline, whereas the
        // connecting side gives up on a wrong peer.
        if (!PeerIsUs(fd)) {
            close(fd);
            continue;
        }
        fd_ = fd;
        // One peer per pipe: the name is no longer needed.
        close(listenFd_);
        // Keeps the destructor from closing the descriptor again and from unlinking a name that a
        // later creator may have taken.
        listenFd_ = -1;
        unlink(path_.c_str());
        return true;
    }
}

bool IPCPipe::PeerClosed() {
    if (HasFailed()) return true;
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLRDHUP, 0};
    // The zero time-out makes this a pure check. POLLHUP and POLLERR are reported without being
    // asked for. Once the flag is set, Read refuses, even for bytes that had already arrived.
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        Fail();
        return true;
    }
    return false;
}

bool IPCPipe::Write(const void* bytes, uint32_t count) {
    if (HasFailed() || !EnsureConnected()) return Fail();
    return SendAll(fd_, bytes, count) || Fail();
}

bool IPCPipe::Read(void* buffer, uint32_t count, uint32_t* countRead) {
    if (countRead) *countRead = 0;
    if (HasFailed() || !EnsureConnected()) return Fail();
    // A recv of 0 bytes returns 0, which below would look like the end of the stream.
    if (count == 0) return true;
    for (;;) {
        const ssize_t n = recv(fd_, buffer, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail();
        if (countRead) *countRead = static_cast<uint32_t>(n);
        return true;
    }
}

}  // namespace Pyx
