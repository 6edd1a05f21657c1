// Browsers and frames as a renderer sees them.
//
// A CefBrowser is one browser window of the host, known in the renderer by
// its identifier; SendProcessMessage(PID_BROWSER, ...) sends a process message
// to the host over the renderer's channel (false when it cannot be sent: no
// message, another target, the channel gone). A CefFrame is one document of
// the browser: the main frame or a sub-frame, with its address.
#pragma once

#include <cstdint>
#include <memory>

#include "CefBase.h"
#include "CefValues.h"

namespace cefstandin {
class Channel;
}

class CefBrowser : public virtual CefBaseRefCounted {
public:
    CefBrowser(int identifier, std::shared_ptr<cefstandin::Channel> channel)
        : identifier_(identifier), channel_(std::move(channel)) {}

    int GetIdentifier() const { return identifier_; }
    bool SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message);

private:
    int identifier_;
    std::shared_ptr<cefstandin::Channel> channel_;
};

class CefFrame : public virtual CefBaseRefCounted {
public:
    CefFrame(CefRefPtr<CefBrowser> browser, int64_t identifier, CefString url, CefRefPtr<CefFrame> parent)
        : browser_(std::move(browser)), identifier_(identifier), url_(std::move(url)), parent_(std::move(parent)) {}

    int64_t GetIdentifier() const { return identifier_; }
    CefString GetURL() const { return url_; }
    bool IsMain() const { return !parent_; }
    CefRefPtr<CefFrame> GetParent() const { return parent_; }
    CefRefPtr<CefBrowser> GetBrowser() const { return browser_; }

private:
    CefRefPtr<CefBrowser> browser_;
    int64_t identifier_;
    CefString url_;
    CefRefPtr<CefFrame> parent_;
};
