/*
 * Runs an HTTPS server with a login page and an upload page and keeps a copy of each request that
 * reaches them. Start binds a port and leaves the listening to a thread; a handler parses the
 * request, records it and then decides on the answer. Handlers and callers share the state behind
 * lock_, and changed_ wakes both a caller waiting for requests and an upload being held. The
 * settings are read when an answer is made, so they can change while the server runs. Stop
 * releases held uploads before it joins the thread.
 */
#include "standins/videoservice/VideoService.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::standins {
namespace {

// The value of `key="..."` or `key=...` in a header's parameters.
std::string Parameter(const std::string& header, const std::string& key) {
    // The search runs on a lower-case copy, so `key` must be in lower case; the value is cut from
    // the original header and keeps its case.
    std::string lower = Pyx::AsciiLower(header);
    for (std::size_t at = lower.find(key + "="); at != std::string::npos; at = lower.find(key + "=", at + 1)) {
        // A match counts only at the start or after a space or semicolon. Looking for name in
        // `form-data; filename="a.mp4"; name="video"` first hits the tail of filename, sees the e
        // before it and moves on.
        if (at > 0 && lower[at - 1] != ' ' && lower[at - 1] != ';')
            continue;
        std::size_t start = at + key.size() + 1;
        if (start < header.size() && header[start] == '"') {
            std::size_t end = header.find('"', start + 1);
            return header.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        }
        std::size_t end = header.find(';', start);
        std::string value = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    }
    return "";
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In form encoding a plus sign is a space, so a literal plus arrives as %2B. A percent
        // sign without two hex digits behind it is kept, which also spares std::stoi a text it
        // would throw on.
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

std::map<std::string, std::string> Form(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // Pairs are split before they are decoded, so %26 inside a value does not break it up. The
    // bound is <= because "a=1&" leaves an empty last piece, stored under an empty name. A
    // repeated name keeps its last value.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t eq = pair.find('=');
        out[Unescape(pair.substr(0, eq))] = eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string VideoServiceRequest::Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
}

std::vector<VideoServicePart> ParseMultipart(const std::string& type, const std::string& body) {
    std::vector<VideoServicePart> parts;
    const std::string boundary = Parameter(type, "boundary");
    if (boundary.empty())
        return parts;
    const std::string delimiter = "--" + boundary;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        std::size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0)
            break;
        start = body.find("\r\n", start);
        if (start == std::string::npos)
            break;
        start += 2;
        // The line break before a delimiter belongs to the delimiter, not to the content. A part
        // with no delimiter after it is dropped, and the parts found so far are returned.
        std::size_t next = body.find("\r\n" + delimiter, start);
        if (next == std::string::npos)
            break;
        std::size_t headersEnd = body.find("\r\n\r\n", start);
        VideoServicePart part;
        std::size_t contentStart = start;
        if (headersEnd != std::string::npos && headersEnd < next) {
            std::size_t line = start;
            while (line < headersEnd) {
                // This search cannot fail: a line break stands at headersEnd itself, so eol is at
                // most headersEnd and the loop ends there.
                std::size_t eol = body.find("\r\n", line);
                std::string text = body.substr(line, eol - line);
                std::size_t colon = text.find(':');
                if (colon != std::string::npos) {
                    std::string value = text.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    part.headers[Pyx::AsciiLower(text.substr(0, colon))] = value;
                }
                line = eol + 2;
            }
            contentStart = headersEnd + 4;
        } else if (body.compare(start, 2, "\r\n") == 0) {
            contentStart = start + 2;
        }
        part.content = body.substr(contentStart, next - contentStart);
        // Indexing adds an empty entry when the part has no such header, and both names then come
        // out empty.
        part.name = Parameter(part.headers["content-disposition"], "name");
        part.filename = Parameter(part.headers["content-disposition"], "filename");
        parts.push_back(std::move(part));
        at = next + 2;
    }
    return parts;
}

VideoService::VideoService(std::string certificateFile, std::string keyFile)
    : certificateFile_(std::move(certificateFile)), keyFile_(std::move(keyFile)) {}

VideoService::~VideoService() { Stop(); }

std::string VideoService::Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

void VideoService::SetAccount(std::string user, std::string password) {
    Pyx::MutexLock g(lock_);
    user_ = std::move(user);
    password_ = std::move(password);
}

// Also applies to an upload already being held, because the handler reads the status after its
// wait.
void VideoService::SetUploadStatus(int status) {
    Pyx::MutexLock g(lock_);
    uploadStatus_ = status;
}

void VideoService::HoldUploads(bool hold) {
    Pyx::MutexLock g(lock_);
    hold_ = hold;
    changed_.notify_all();
}

std::vector<VideoServiceRequest> VideoService::Requests() const {
    Pyx::MutexLock g(lock_);
    return requests_;
}

bool VideoService::WaitForRequests(std::size_t n, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Pyx::MutexLock g(lock_);
    // HoldUploads and Stop signal changed_ too, so the count is tested again after each wake-up
    // and once more on timeout. The wait gives up lock_ while it sleeps, which lets handlers add
    // requests.
    while (requests_.size() < n)
        if (changed_.wait_until(lock_, until) == std::cv_status::timeout) return requests_.size() >= n;
    return true;
}

bool VideoService::Start() {
    server_ = std::make_unique<httplib::SSLServer>(certificateFile_.c_str(), keyFile_.c_str());
    if (!server_->is_valid())
        return false;
    auto record = [this](const httplib::Request& request) {
        VideoServiceRequest r;
        r.method = request.method;
        r.path = request.path;
        for (const auto& [name, value] : request.headers)
            r.headers.emplace(Pyx::AsciiLower(name), value);
        r.body = request.body;
        const std::string type = request.get_header_value("Content-Type");
        if (Pyx::AsciiLower(type).rfind("multipart/", 0) == 0)
            r.parts = ParseMultipart(type, request.body);
        // Taken after the parsing and released on return, before the handler locks again for its
        // answer. Recording comes before answering so that WaitForRequests can see an upload that
        // is still held.
        Pyx::MutexLock g(lock_);
        requests_.push_back(r);
        changed_.notify_all();
        return r;
    };
    server_->Post("/youtube/accounts/ClientLogin", [this, record](const httplib::Request& request, httplib::Response& response) {
        VideoServiceRequest r = record(request);
        auto form = Form(r.body);
        Pyx::MutexLock g(lock_);
        if (form["Email"] == user_ && form["Passwd"] == password_ && form["service"] == "youtube") {
            response.status = 200;
            response.set_content("SID=sid-1\nLSID=lsid-1\nAuth=" + token_ + "\n", "text/plain");
        } else {
            response.status = 403;
            response.set_content("Error=BadAuthentication\n", "text/plain");
        }
    });
    server_->Post("/feeds/api/users/default/uploads", [this, record](const httplib::Request& request, httplib::Response& response) {
        VideoServiceRequest r = record(request);
        Pyx::MutexLock g(lock_);
        while (hold_ && !stopping_) changed_.wait(lock_);
        // Checked after the hold, so an upload with a wrong token is kept waiting as well.
        if (r.Header("authorization") != "GoogleLogin auth=" + token_ || r.Header("x-gdata-key").rfind("key=", 0) != 0) {
            response.status = 401;
            response.set_content("Token invalid", "text/plain");
            return;
        }
        response.status = uploadStatus_;
        response.set_content(
            "<?xml version='1.0' encoding='UTF-8'?><entry xmlns='http://www.w3.org/2005/Atom' "
            "xmlns:app='http://www.w3.org/2007/app' xmlns:yt='http://gdata.youtube.com/schemas/2007'>"
            "<id>http://gdata.youtube.com/feeds/api/videos/vid0001</id><title>" + std::string("uploaded") +
                "</title><content>film</content><author><name>demo</name><uri>http://gdata.youtube.com/users/demo</uri>"
                "</author><app:control><yt:state name='processing'/></app:control></entry>",
            "application/atom+xml");
    });
    // Bound here and not on the thread, so that the port is known when Start returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void VideoService::Stop() {
    {
        // This must come first: a held handler sleeps on changed_, and the join below would wait
        // for it. The inner scope frees lock_ again, since handlers need it to finish. A second
        // call, as from the destructor, finds no thread to join.
        Pyx::MutexLock g(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace velmora::standins
