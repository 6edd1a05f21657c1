/*
 * Launches a helper process that connects back over a Unix socket, then drives it with wire
 * messages. Start hands out a host only after the helper's connection is accepted. Load is where
 * incoming messages are read: while it waits for its own LoadEnd, process messages go through Keep
 * into a queue that TakeMessages empties. A null channel_ means the conversation is over, and
 * calls that send then return ENOTCONN. Closing the channel is also how Shutdown and the
 * destructor ask the renderer to end.
 */
#include "CefBrowserHost.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/KnownFolders.h"

namespace cefstandin {

using velmora::platform::Process;
using velmora::platform::Result;
using velmora::platform::Status;

namespace {

std::atomic<uint32_t> g_nextClientId{1};

// Closes the listening socket on every way out of Start, early failures included.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

BrowserHost::BrowserHost(Process process, std::unique_ptr<Channel> channel, std::filesystem::path folder,
                         const Options& options)
    : process_(std::move(process)),
      channel_(std::move(channel)),
      folder_(std::move(folder)),
      timeout_(options.timeout),
      maxKeptMessages_(options.maxKeptMessages),
      maxKeptBytes_(options.maxKeptBytes) {}

Result<std::unique_ptr<BrowserHost>> BrowserHost::Start(const Options& options) {
    auto temp = velmora::platform::GetKnownFolder(velmora::platform::KnownFolder::Temp);
    if (!temp) return temp.status();
    // mkdtemp replaces the six X characters in place, so this string becomes the folder's real
    // path.
    std::string pattern = (temp.value() / "velmora-browser-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return Status::FromErrno("create the channel folder in " + temp->string());
    const std::filesystem::path folder = pattern;  // mkdtemp makes it 0700
    // Until a BrowserHost exists no destructor removes the folder, so failures after this point
    // return through here.
    auto fail = [&](Status status) -> Result<std::unique_ptr<BrowserHost>> {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return status;
    };

    const std::string socketPath = (folder / "channel").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the path needs a terminating zero: with a 108-byte
    // sun_path, 107 characters is the longest that fits. The zero comes from the cleared address,
    // as the copy leaves it out.
    if (socketPath.size() >= sizeof address.sun_path)
        return fail(Status::Error(ENAMETOOLONG, "channel socket path " + socketPath));
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (listener.fd < 0) return fail(Status::FromErrno("channel socket"));
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener.fd, 1) != 0)
        return fail(Status::FromErrno("listen on " + socketPath));

    const std::vector<std::string> arguments = {
        "--type=renderer", "--lang=en-US", "--renderer-client-id=" + std::to_string(g_nextClientId++),
        "--channel-socket=" + socketPath};
    // The socket is already listening here, so the child can connect at once, even before the loop
    // below reaches accept.
    auto started = Process::Start(options.helper, arguments);
    if (!started) return fail(started.status());
    Process process = std::move(started.value());

    // Wait for the renderer's connection; stop waiting when it ends first.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            process.Kill();
            process.Wait();
            return fail(Status::Error(ETIMEDOUT, "the renderer did not connect"));
        }
        if (auto code = process.Wait(std::chrono::milliseconds(0))) {
            return fail(Status::Error(ECHILD, "the renderer ended before connecting (exit code " +
                                                  std::to_string(*code) + ")"));
        }
        pollfd p{listener.fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop notice an ended child or a passed deadline
        // without a connection arriving.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return fail(Status::FromErrno("wait for the renderer"));
        if (ready <= 0) continue;
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid() ||
            peer.pid != process.id()) {
            ::close(fd);  // not the process we started
            continue;
        }
        ::unlink(socketPath.c_str());
        return std::unique_ptr<BrowserHost>(
            new BrowserHost(std::move(process), std::make_unique<Channel>(fd), folder, options));
    }
}

// The channel goes first, since its closing is what tells the renderer to end; one that outlasts
// the time-out is killed and then reaped. After Shutdown, ended_ skips all this and only the
// folder is left to remove.
BrowserHost::~BrowserHost() {
    if (!ended_) {
        channel_.reset();
        if (!process_.Wait(timeout_)) {
            process_.Kill();
            process_.Wait();
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

Status BrowserHost::CreateBrowser(uint32_t browserId) { return SendBrowserMessage(WireKind::BrowserCreated, browserId); }

Status BrowserHost::DestroyBrowser(uint32_t browserId) {
    return SendBrowserMessage(WireKind::BrowserDestroyed, browserId);
}

Status BrowserHost::SendBrowserMessage(WireKind kind, uint32_t browserId) {
    if (!channel_) return Status::Error(ENOTCONN, "the renderer has ended");
    WireMessage m;
    m.kind = kind;
    m.browserId = browserId;
    return channel_->Send(m);
}

Result<LoadResult> BrowserHost::Load(uint32_t browserId, const std::string& url) {
    if (!channel_) return Status::Error(ENOTCONN, "the renderer has ended");
    WireMessage navigate;
    navigate.kind = WireKind::Navigate;
    navigate.browserId = browserId;
    // A fresh number for each load keeps answers apart: if load 1 times out and its LoadEnd
    // arrives during load 2, the numbers differ and it is ignored.
    navigate.navigationId = nextNavigation_++;
    navigate.text = CefString(url).ToString16();
    if (Status sent = channel_->Send(navigate); !sent) return sent;

    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    uint32_t dropped = 0;
    for (;;) {
        // Recomputed on every pass, so a steady stream of process messages cannot push the
        // deadline back.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Status::Error(ETIMEDOUT, "the page did not finish loading");
        Channel::Received r = channel_->Receive(left);
        switch (r.outcome) {
            case Channel::Outcome::Closed:
                channel_.reset();
                return Status::Error(ECONNRESET, "the renderer closed the channel");
            case Channel::Outcome::TimedOut:
                // Unlike the closed and failed outcomes, a time-out keeps the channel, so the
                // browser can be navigated again.
                return Status::Error(ETIMEDOUT, "the page did not finish loading");
            case Channel::Outcome::Failed:
                channel_.reset();
                return Status::Error(EPROTO, r.error);
            case Channel::Outcome::Message:
                break;
        }
        WireMessage& m = r.message;
        if (m.kind == WireKind::ProcessMessage) {
            dropped += Keep({m.browserId, std::move(m.text), std::move(m.arguments)});
        } else if (m.kind == WireKind::LoadEnd && m.navigationId == navigate.navigationId) {
            return LoadResult{m.frames, m.scriptErrors, std::move(m.text), dropped};
        }
        // Anything else (a late end of an earlier navigation) is passed over.
    }
}

namespace {

// Keep adds this figure on arrival and subtracts it on removal, so it must depend only on content
// that stays unchanged in the queue. A 4-unit name with two arguments, one a 10-unit string,
// counts 8 + 20 bytes plus the message and two entry slots.
std::size_t MessageBytes(const HostMessage& m) {
    std::size_t bytes = sizeof m + m.name.size() * sizeof(char16_t) + m.arguments.size() * sizeof(ListEntry);
    for (const ListEntry& e : m.arguments)
        if (const std::u16string* s = std::get_if<std::u16string>(&e)) bytes += s->size() * sizeof(char16_t);
    return bytes;
}

}  // namespace

uint32_t BrowserHost::Keep(HostMessage message) {
    // Measured before the move below, which may empty the message.
    keptBytes_ += MessageBytes(message);
    messages_.push_back(std::move(message));
    uint32_t dropped = 0;
    // The newest message can go as well: one that alone exceeds maxKeptBytes_ pushes out
    // everything, itself included, leaving an empty queue and keptBytes_ at 0.
    while (!messages_.empty() && (messages_.size() > maxKeptMessages_ || keptBytes_ > maxKeptBytes_)) {
        keptBytes_ -= MessageBytes(messages_.front());
        messages_.pop_front();
        ++dropped;
    }
    return dropped;
}

std::vector<HostMessage> BrowserHost::TakeMessages() {
    std::vector<HostMessage> taken(std::make_move_iterator(messages_.begin()), std::make_move_iterator(messages_.end()));
    messages_.clear();
    // Must be reset together with the queue, or later messages would be dropped against bytes no
    // longer held.
    keptBytes_ = 0;
    return taken;
}

// A renderer that had to be killed yields ETIMEDOUT instead of an exit code. Both paths set ended_
// once the process has been waited for, and messages already kept can still be taken.
Result<int> BrowserHost::Shutdown() {
    channel_.reset();
    auto code = process_.Wait(timeout_);
    if (!code) {
        process_.Kill();
        process_.Wait();
        ended_ = true;
        return Status::Error(ETIMEDOUT, "the renderer did not end");
    }
    ended_ = true;
    return *code;
}

}  // namespace cefstandin
