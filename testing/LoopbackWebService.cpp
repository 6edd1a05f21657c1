#include "testing/LoopbackWebService.h"

#include <httplib.h>
#include <zlib.h>

#include <chrono>

namespace velmora::testing {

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

LoopbackWebService::LoopbackWebService() : server_(std::make_unique<httplib::Server>()) {}

LoopbackWebService::~LoopbackWebService() { Stop(); }

std::string LoopbackWebService::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackWebService::Answer(const std::string& path, LoopbackReply reply) {
    std::lock_guard<std::mutex> g(lock_);
    replies_[path] = std::move(reply);
}

void LoopbackWebService::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> g(lock_);
    handler_ = std::move(handler);
}

std::vector<RecordedRequest> LoopbackWebService::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

std::size_t LoopbackWebService::RequestCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_.size();
}

void LoopbackWebService::ClearRequests() {
    std::lock_guard<std::mutex> g(lock_);
    requests_.clear();
}

bool LoopbackWebService::WaitForRequests(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

bool LoopbackWebService::Pause(int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    return !stopping_.load();
}

LoopbackReply LoopbackWebService::Choose(const RecordedRequest& request) {
    std::unique_lock<std::mutex> g(lock_);
    requests_.push_back(request);
    changed_.notify_all();
    auto it = replies_.find(request.path);
    if (it != replies_.end()) return it->second;
    Handler handler = handler_;
    g.unlock();
    if (handler) return handler(request);
    LoopbackReply missing;
    missing.status = 404;
    missing.body = "<html><body>not found</body></html>";
    missing.contentType = "text/html";
    return missing;
}

bool LoopbackWebService::Start(int port) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers.emplace(lower, value);
        }
        r.body = req.body;
        for (const auto& [name, file] : req.files)
            r.parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
        LoopbackReply reply = Choose(r);
        if (reply.delayMs > 0 && !Pause(reply.delayMs)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        const bool plain =
            reply.chunkSize == 0 && !reply.stall && reply.cutAfter == SIZE_MAX && reply.announcedLength == SIZE_MAX;
        if (plain) {
            res.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        const std::size_t announced = reply.announcedLength != SIZE_MAX ? reply.announcedLength : reply.body.size();
        auto body = std::make_shared<std::string>(reply.body);
        res.set_content_provider(
            announced, reply.contentType,
            [this, reply, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                const std::size_t limit = std::min(reply.cutAfter, body->size());
                // Nothing left to send of an announced body: close the connection early.
                if (offset >= limit) return false;
                const std::size_t n = reply.chunkSize == 0 ? limit - offset : std::min(reply.chunkSize, limit - offset);
                if (!sink.write(body->data() + offset, n)) return false;
                if (reply.stall) {
                    while (Pause(10)) {
                    }
                    return false;
                }
                return reply.chunkDelayMs <= 0 || Pause(reply.chunkDelayMs);
            });
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->set_keep_alive_max_count(100);
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the accept loop runs would be lost: wait (bounded) until it runs.
    for (int i = 0; i < 20000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void LoopbackWebService::Stop() {
    stopping_.store(true);
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackWebService::Pack(std::string_view data, std::optional<uint32_t> statedLength) {
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::string out(4 + packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data() + 4), &packedSize, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), Z_BEST_SPEED);
    out.resize(4 + packedSize);
    const uint32_t length = statedLength.value_or(static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace velmora::testing
