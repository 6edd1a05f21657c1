/*
 * Runs an HTTP server inside the test process and answers GET, POST and PUT requests with scripted
 * replies. The handler built in Start copies each request into a record and passes it to Choose,
 * which logs it, wakes waiters and picks the reply; the handler then plays that reply's delay,
 * chunks, stall or cut. Replies, log and counters are shared between the pool's threads and the
 * test under lock_, while the atomic stopping_ lets Stop break into waiting replies. Replies are
 * held by shared pointer, so one being sent outlives its replacement. Start must succeed before
 * Url gives a usable address.
 */
#include "testing/LoopbackWebService.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <limits>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::testing {

// The lookup is exact and Start stores the names in lower case, so "Content-Type" finds nothing
// where "content-type" does. An absent header and an empty one both give an empty string.
std::string RecordedRequest::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

LoopbackReply MakeReply(int status, std::string body, std::string contentType) {
    LoopbackReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

namespace {

// Hands each task on to the library's pool of 32 threads after adding one to the caller's counter.
// The counter is held by reference and must outlive the pool.
class CountingPool : public httplib::ThreadPool {
public:
    explicit CountingPool(std::atomic<std::size_t>& accepted) : httplib::ThreadPool(32), accepted_(accepted) {}
    void enqueue(std::function<void()> fn) override {
        accepted_.fetch_add(1);
        httplib::ThreadPool::enqueue(std::move(fn));
    }

private:
    std::atomic<std::size_t>& accepted_;
};

// The content types cpp-httplib compresses for a client that accepts gzip.
bool Compressible(const std::string& type) {
    // Types are matched by prefix, so "text/html; charset=utf-8" counts as text; an event stream
    // is the one text type left out.
    if (type.rfind("text/", 0) == 0) return type.rfind("text/event-stream", 0) != 0;
    for (const char* t : {"image/svg+xml", "application/javascript", "application/json", "application/xml",
                          "application/protobuf", "application/xhtml+xml"})
        if (type.rfind(t, 0) == 0) return true;
    return false;
}

// Ends every connection this process accepted on `port`: a client that keeps
// its connection open would otherwise hold a pool thread (and with it Stop)
// until the keep-alive time-out. The service's own sockets are those whose
// local port is `port` and that have a peer (the listening socket has none).
void ShutDownAcceptedSockets(int port) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    while (dirent* e = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are no numbers, and the descriptor that this directory scan
        // itself uses.
        if (end == e->d_name || *end != 0 || fd == dirfd(fds)) continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // getsockname fails for descriptors that are not sockets, which drops files and pipes. A
        // client socket in this same process has the service's port as its peer port, not its
        // local one, so it is passed over too.
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        // shutdown rather than close: the pool thread still owns the descriptor and closes it once
        // its read ends. Closing it here would let the number be reused under that thread.
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) shutdown(int(fd), SHUT_RDWR);
    }
    closedir(fds);
}

}  // namespace

LoopbackWebService::LoopbackWebService() : server_(std::make_unique<httplib::Server>()) {}

LoopbackWebService::~LoopbackWebService() { Stop(); }

std::string LoopbackWebService::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackWebService::Answer(const std::string& path, LoopbackReply reply) {
    auto stored = std::make_shared<const LoopbackReply>(std::move(reply));
    Pyx::MutexLock g(lock_);
    replies_[path] = std::move(stored);
}

void LoopbackWebService::SetHandler(Handler handler) {
    Pyx::MutexLock g(lock_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackWebService::Requests() const {
    Pyx::MutexLock g(lock_);
    std::vector<RecordedRequest> out;
    out.reserve(requests_.size());
    for (const auto& r : requests_) out.push_back(*r);
    return out;
}

std::size_t LoopbackWebService::RequestCount() const {
    Pyx::MutexLock g(lock_);
    return requestCount_;
}

// Trims the log at once, oldest first. A limit of 0 empties it and keeps later requests out, while
// requestCount_ goes on counting.
void LoopbackWebService::SetRequestLogLimit(std::size_t limit) {
    Pyx::MutexLock g(lock_);
    requestLogLimit_ = limit;
    while (requests_.size() > requestLogLimit_) requests_.pop_front();
}

// The count restarts as well, so a later WaitForRequests(1) waits for a new request.
void LoopbackWebService::ClearRequests() {
    Pyx::MutexLock g(lock_);
    requests_.clear();
    requestCount_ = 0;
}

bool LoopbackWebService::WaitForRequests(std::size_t n, int timeoutMs) const {
    // One fixed deadline for the whole wait: wake-ups for requests that do not yet reach `n` do
    // not prolong it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Pyx::MutexLock g(lock_);
    while (requestCount_ < n)
        if (changed_.wait_until(lock_, until) == std::cv_status::timeout) return requestCount_ >= n;
    return true;
}

// Sleeps in slices of at most 10 ms, so a stop is noticed within about one slice. The last slice
// is not shortened: 25 ms becomes three slices, about 30 ms.
bool LoopbackWebService::Pause(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    return !stopping_.load();
}

std::shared_ptr<const LoopbackReply> LoopbackWebService::Choose(RecordedRequest request) {
    auto recorded = std::make_shared<const RecordedRequest>(std::move(request));
    Pyx::MutexLock g(lock_);
    ++requestCount_;
    if (requestLogLimit_ > 0) {
        requests_.push_back(recorded);
        while (requests_.size() > requestLogLimit_) requests_.pop_front();
    }
    // Waiters wake when the request is logged, before its reply is chosen or sent; a test must not
    // take the count as proof that the client has its answer.
    changed_.notify_all();
    auto it = replies_.find(recorded->path);
    if (it != replies_.end()) return it->second;
    // The handler is copied and called after the unlock, so it may itself call Answer, Requests or
    // other methods that take lock_. Several pool threads can be in it at once, so it must guard
    // its own state.
    Handler handler = handler_;
    g.Unlock();
    if (handler) return std::make_shared<const LoopbackReply>(handler(*recorded));
    return std::make_shared<const LoopbackReply>(MakeReply(404, "<html><body>not found</body></html>", "text/html"));
}

bool LoopbackWebService::Start(int port) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        for (const auto& [name, value] : req.headers) r.headers.emplace(Pyx::AsciiLower(name), value);
        r.body = req.body;
        for (const auto& [name, file] : req.files)
            r.parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
        const std::shared_ptr<const LoopbackReply> reply = Choose(std::move(r));
        if (reply->hang) {
            while (Pause(10)) {
            }
            res.status = 503;
            return;
        }
        if (reply->delayMs > 0 && !Pause(reply->delayMs)) {
            res.status = 503;
            return;
        }
        res.status = reply->status;
        if (!reply->location.empty()) res.set_header("Location", reply->location);
        const bool plain = reply->chunkSize == 0 && !reply->stall && reply->cutAfter == SIZE_MAX &&
                           reply->announcedLength == SIZE_MAX;
        // A body the server would compress (or an empty one) goes through
        // set_content as before; any other is sent straight from the stored reply.
        if (plain && (reply->body.empty() || Compressible(reply->contentType))) {
            res.set_content(reply->body, reply->contentType.c_str());
            return;
        }
        const std::size_t announced = reply->announcedLength != SIZE_MAX ? reply->announcedLength : reply->body.size();
        // The library calls this with a growing offset until the announced length is sent; false
        // ends the connection. A body of 10 bytes with chunkSize 4 goes out as 4, 4 and 2. With
        // cutAfter 5 and no chunkSize, the first call sends 5 of the 10 announced bytes and the
        // second, at offset 5, returns false.
        res.set_content_provider(
            announced, reply->contentType, [this, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                const std::string& body = reply->body;
                const std::size_t limit = std::min(reply->cutAfter, body.size());
                // Nothing left to send of an announced body: close the connection early.
                if (offset >= limit) return false;
                const std::size_t n =
                    reply->chunkSize == 0 ? limit - offset : std::min(reply->chunkSize, limit - offset);
                if (!sink.write(body.data() + offset, n)) return false;
                if (reply->stall) {
                    while (Pause(10)) {
                    }
                    return false;
                }
                return reply->chunkDelayMs <= 0 || Pause(reply->chunkDelayMs);
            });
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    // Clients may send any number of requests over one connection.
    server_->set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    server_->set_tcp_nodelay(true);
    // Every accepted connection becomes one task of the pool: count them there.
    // Clients that keep their connections open hold a pool thread each while
    // idle, so the pool is larger than the library's default.
    server_->new_task_queue = [this] { return new CountingPool(connections_); };
    // Binding happens on the caller's thread, so port_ is known before Start returns. On failure
    // it is -1 and no thread exists, which makes Stop skip the socket sweep and the join.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would be lost: wait (bounded) until it runs.
    for (int i = 0; i < 20000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The order matters: the flag frees handlers waiting in Pause, stop() ends accepting, the sweep
// wakes threads reading from idle connections, and only then can the join finish. A second call
// finds nothing to join. stopping_ stays set, so a stopped object is not for starting again.
void LoopbackWebService::Stop() {
    stopping_.store(true);
    if (server_) server_->stop();
    if (port_ > 0) ShutDownAcceptedSockets(port_);
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackWebService::Pack(std::string_view data, std::optional<uint32_t> statedLength) {
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::string out(4 + packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data() + 4), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), Z_BEST_SPEED);
    // compressBound gave only an upper limit; compress2 has since put the real size in packedSize,
    // so the unused tail is cut off.
    out.resize(4 + packedSize);
    const uint32_t length = statedLength.value_or(static_cast<uint32_t>(data.size()));
    // The length goes lowest byte first: 300 (0x12C) is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace velmora::testing
