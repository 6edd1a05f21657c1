// The browser host's side of the runtime, enough to drive a renderer: it
// starts the helper program as a renderer sub-process with the switches the
// runtime passes ("--type=renderer", "--lang=en-US", "--renderer-client-id=N",
// "--channel-socket=<path>"), waits for it to connect, creates browsers in it,
// navigates them and collects the process messages their pages send.
//
// The messages kept until TakeMessages are bounded in number and in memory
// (Options): past either bound the oldest go first, and the load that dropped
// some says how many.
//
// The channel socket lies in a fresh folder only this user can enter; the host
// takes the one connection whose peer is the process it started (checked by
// the socket's peer credentials) and removes the folder when it ends.
// Everything happens on the calling thread; every wait is bounded by a time-out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CefChannel.h"
#include "platform/Process.h"
#include "platform/Status.h"

namespace cefstandin {

struct HostMessage {
    uint32_t browserId = 0;
    std::u16string name;
    std::vector<ListEntry> arguments;
};

struct LoadResult {
    uint32_t frames = 0;
    uint32_t scriptErrors = 0;
    std::u16string failure;  // empty when the page loaded
    uint32_t droppedMessages = 0;  // the oldest kept messages let go meanwhile
};

class BrowserHost {
public:
    struct Options {
        std::filesystem::path helper;  // absolute path of the sub-process program
        std::chrono::milliseconds timeout{60000};
        std::size_t maxKeptMessages = 4096;
        std::size_t maxKeptBytes = 2 * std::size_t{kMaxBody};  // texts and argument slots of the kept messages
    };

    static velmora::platform::Result<std::unique_ptr<BrowserHost>> Start(const Options& options);
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    velmora::platform::Status CreateBrowser(uint32_t browserId);
    velmora::platform::Status DestroyBrowser(uint32_t browserId);
    // Navigates the browser and waits until the renderer has loaded the page;
    // the process messages sent meanwhile are collected.
    velmora::platform::Result<LoadResult> Load(uint32_t browserId, const std::string& url);
    // The process messages received so far, taken out.
    std::vector<HostMessage> TakeMessages();

    // Closes the channel and waits for the renderer's exit code.
    velmora::platform::Result<int> Shutdown();
    pid_t pid() const { return process_.id(); }

private:
    BrowserHost(velmora::platform::Process process, std::unique_ptr<Channel> channel, std::filesystem::path folder,
                const Options& options);
    velmora::platform::Status SendBrowserMessage(WireKind kind, uint32_t browserId);
    // Keeps `message`, letting the oldest go past the bounds; how many went.
    uint32_t Keep(HostMessage message);

    velmora::platform::Process process_;
    std::unique_ptr<Channel> channel_;
    std::filesystem::path folder_;
    std::chrono::milliseconds timeout_;
    std::size_t maxKeptMessages_, maxKeptBytes_;
    uint32_t nextNavigation_ = 1;
    std::deque<HostMessage> messages_;
    std::size_t keptBytes_ = 0;
    bool ended_ = false;
};

}  // namespace cefstandin
