/*
 * Makes one bounded attempt to reach a host and turns it into a reached or failed code.
 * ContactSupportSite resolves the address, connects through ConnectWithin, then sends and receives
 * once; failures up to the connection decide the result, later ones do not. SupportContact runs
 * this on its own thread and hands the outcome over through two atomics.
 */
#include "compattest/SupportContact.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Pyx/PyxBasis/PyxWriteAll.h"

namespace velmora::compat {

std::optional<SocketAddress> SystemResolve(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    SocketAddress address;
    // The copy lets the resolver's list be freed before returning; sockaddr_storage has room for
    // either address family.
    std::memcpy(&address.address, found->ai_addr, found->ai_addrlen);
    address.length = found->ai_addrlen;
    freeaddrinfo(found);
    return address;
}

namespace {
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    // Closes the descriptor on every return path of ContactSupportSite.
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// A negative time-out would make poll wait without end, so it becomes 0.
int Millis(std::chrono::milliseconds d) { return static_cast<int>(std::max<long long>(0, d.count())); }

// Connects in non-blocking mode so that poll can bound the wait, then restores the old flags,
// because the later send and receive rely on blocking calls with socket time-outs.
bool ConnectWithin(int fd, const SocketAddress& address, std::chrono::milliseconds timeout) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
    if (rc != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do ready = ::poll(&p, 1, Millis(timeout));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
        // Poll also wakes for a refused connection; only SO_ERROR tells it from an accepted one.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    }
    return fcntl(fd, F_SETFL, flags) == 0;
}
}  // namespace

int ContactSupportSite(const ContactTarget& target) {
    std::optional<SocketAddress> address = target.resolve ? target.resolve(target.host, target.port) : std::nullopt;
    if (!address) return kContactFailed;
    Socket socket(::socket(address->address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (socket.fd() < 0) return kContactFailed;
    if (!ConnectWithin(socket.fd(), *address, target.connectTimeout)) return kContactFailed;

    timeval receive{};
    // Split because tv_usec must stay below a million: 300 ms gives 0 s and 300000 us. A time-out
    // of zero would mean no limit.
    receive.tv_sec = target.receiveTimeout.count() / 1000;
    receive.tv_usec = static_cast<suseconds_t>(target.receiveTimeout.count() % 1000 * 1000);
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &receive, sizeof receive);

    static const char kRequest[] = "GET / HTTP/1.0\r\n\r\n";
    // The site accepted the connection; whether the request went whole, and what it answers,
    // are not examined.
    (void)Pyx::SendAll(socket.fd(), kRequest, sizeof kRequest - 1);
    std::vector<char> answer(10000);
    ssize_t got;
    do got = ::recv(socket.fd(), answer.data(), 1024, 0);
    while (got < 0 && errno == EINTR);
    return kContactReached;
}

SupportContact::SupportContact(ContactTarget target)
    : thread_([this, target = std::move(target)] {
          // The result is stored before the flag, so a poller that sees Finished() true reads the
          // final result. The thread member is declared last, so both atomics exist before the
          // thread starts.
          result_ = ContactSupportSite(target);
          finished_ = true;
      }) {}

SupportContact::~SupportContact() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace velmora::compat
