// The video-sharing service as this machine runs it: HTTPS on 127.0.0.1 with the
// certificate and key it is given, serving
//   POST /youtube/accounts/ClientLogin    form Email, Passwd, service, source; 200 with
//                                         "SID=..", "LSID=..", "Auth=<token>" lines for the
//                                         one account, else 403 "Error=BadAuthentication"
//   POST /feeds/api/users/default/uploads multipart/related with the token in
//                                         "Authorization: GoogleLogin auth=<token>" and a
//                                         developer key; answers the upload status (201 by
//                                         default) with an Atom entry of the new video;
//                                         401 without the token
// Every request is recorded with its headers and the parts of a multipart body. Uploads
// can be held (the answer waits until released or the service stops), so a client can
// be caught in the middle of one. Stop ends the service promptly.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace httplib {
class SSLServer;
}

namespace velmora::standins {

struct VideoServicePart {
    std::map<std::string, std::string> headers;  // names in lower case
    std::string name;                            // from Content-Disposition
    std::string filename;
    std::string content;
};

struct VideoServiceRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::vector<VideoServicePart> parts;  // multipart bodies only
    std::string Header(const std::string& lowerName) const;
};

// The parts of a multipart body whose Content-Type header (with its boundary) is `type`.
std::vector<VideoServicePart> ParseMultipart(const std::string& type, const std::string& body);

class VideoService {
public:
    VideoService(std::string certificateFile, std::string keyFile);
    ~VideoService();
    VideoService(const VideoService&) = delete;
    VideoService& operator=(const VideoService&) = delete;

    bool Start();
    void Stop();
    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path) const;

    void SetAccount(std::string user, std::string password);
    void SetUploadStatus(int status);
    void HoldUploads(bool hold);
    const std::string& Token() const { return token_; }

    std::vector<VideoServiceRequest> Requests() const;
    // Waits (bounded) until at least `n` requests arrived.
    bool WaitForRequests(std::size_t n, int timeoutMs = 20000) const;

private:
    std::string certificateFile_;
    std::string keyFile_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable Pyx::CheckedMutex lock_;
    mutable std::condition_variable_any changed_;
    std::string user_ VELMORA_GUARDED_BY(lock_) = "demo@example.com";
    std::string password_ VELMORA_GUARDED_BY(lock_) = "demo-password";
    const std::string token_ = "tok-4f2a9c";
    int uploadStatus_ VELMORA_GUARDED_BY(lock_) = 201;
    bool hold_ VELMORA_GUARDED_BY(lock_) = false;
    bool stopping_ VELMORA_GUARDED_BY(lock_) = false;
    std::vector<VideoServiceRequest> requests_ VELMORA_GUARDED_BY(lock_);
};

}  // namespace velmora::standins
