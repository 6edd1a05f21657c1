// A web service on the loopback interface for tests and stand-ins
// (cpp-httplib), which records every request it receives.
//
// Answers are chosen by path (the target without its query): Answer sets the
// reply for one path, SetHandler decides for every request no fixed reply
// matches; anything else gets 404. A reply can be delayed, sent slowly in
// chunks, stall after its first chunk until the service stops, carry any
// status, hang (the request is taken and nothing at all is answered until the
// service stops: a stalled server), redirect (Location), be packed (4-byte length + zlib, the length
// optionally stated wrong), be cut short (the full length announced, fewer
// bytes sent, the connection closed) or announce fewer bytes than it sends.
//
// Every request is recorded whole: method, target, path, headers, body and the
// parts of a multipart form; the log keeps the most recent requests (1000 by
// default) while RequestCount counts all. The service counts the connections it
// accepted, sets TCP_NODELAY on them and sends reply bodies from the stored
// reply without copying them. Stop (or the destructor) ends the service
// promptly, also while replies are stalled. Listens on 127.0.0.1 only.
#pragma once

#include "TestSupportOnly.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace httplib {
class Server;
}

namespace velmora::testing {

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::vector<RecordedPart> parts;  // multipart forms only, in the order of their names
    std::string Header(const std::string& lowerName) const;
};

struct LoopbackReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::string location;                    // sent as Location when not empty
    int delayMs = 0;                         // before the answer starts
    std::size_t chunkSize = 0;               // 0: the body in one piece
    int chunkDelayMs = 0;                    // pause after every chunk
    bool stall = false;                      // after the first chunk, wait until the service stops
    bool hang = false;                       // answer nothing at all until the service stops
    std::size_t cutAfter = SIZE_MAX;         // send only this many bytes of the announced body, then close
    std::size_t announcedLength = SIZE_MAX;  // Content-Length to announce (default: the body's)
};

// A reply with a status, a body and its content type.
LoopbackReply MakeReply(int status, std::string body, std::string contentType = "application/octet-stream");

class LoopbackWebService {
public:
    using Handler = std::function<LoopbackReply(const RecordedRequest&)>;

    LoopbackWebService();
    ~LoopbackWebService();
    LoopbackWebService(const LoopbackWebService&) = delete;
    LoopbackWebService& operator=(const LoopbackWebService&) = delete;

    // Starts listening on 127.0.0.1 (port 0: any free port); false when it cannot.
    bool Start(int port = 0);
    void Stop();
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path) const;

    void Answer(const std::string& path, LoopbackReply reply);
    void SetHandler(Handler handler);

    // The most recent requests (at most the log limit), oldest first.
    std::vector<RecordedRequest> Requests() const;
    // Requests received since the start or the last ClearRequests.
    std::size_t RequestCount() const;
    void SetRequestLogLimit(std::size_t limit);
    // Connections accepted since the start.
    std::size_t ConnectionCount() const { return connections_.load(); }
    // Waits (bounded) until at least `n` requests arrived.
    bool WaitForRequests(std::size_t n, int timeoutMs = 20000) const;
    void ClearRequests();

    // A packed payload of `data`; `statedLength` overrides the length field.
    static std::string Pack(std::string_view data, std::optional<uint32_t> statedLength = std::nullopt);

private:
    std::shared_ptr<const LoopbackReply> Choose(RecordedRequest request);
    // Sleeps up to `ms`; false when the service stops meanwhile.
    bool Pause(int ms) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable Pyx::CheckedMutex lock_;
    mutable std::condition_variable_any changed_;
    std::map<std::string, std::shared_ptr<const LoopbackReply>> replies_ VELMORA_GUARDED_BY(lock_);
    Handler handler_ VELMORA_GUARDED_BY(lock_);
    std::deque<std::shared_ptr<const RecordedRequest>> requests_ VELMORA_GUARDED_BY(lock_);
    std::size_t requestCount_ VELMORA_GUARDED_BY(lock_) = 0;
    std::size_t requestLogLimit_ VELMORA_GUARDED_BY(lock_) = 1000;
    std::atomic<std::size_t> connections_{0};
};

}  // namespace velmora::testing
