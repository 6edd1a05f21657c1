// Test fixture: an HTTP server on the loopback address (cpp-httplib) on a free
// port, serving on its own thread for the lifetime of the object. The handlers
// are installed by `setup` before the server starts, so none changes while it
// serves.
#pragma once

#include "TestSupportOnly.h"

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace velmora::testing {

class LoopbackHttp {
public:
    explicit LoopbackHttp(const std::function<void(httplib::Server&)>& setup) {
        setup(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only ends a server that runs, so wait until it does.
        for (int i = 0; i < 1000 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LoopbackHttp() {
        server_.stop();
        thread_.join();
    }
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    int port() const { return port_; }
    // "http://<host>:<port><path>"; host "localhost" or "127.0.0.1".
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace velmora::testing
