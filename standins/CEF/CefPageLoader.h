// How a renderer loads a page into a browser.
//
// Load fetches the document at the address (file:// from disk, http:// over
// the network, through the PageFetcher seam), makes its frame and script
// context, hands the context to the application's OnContextCreated, then runs
// the page's inline scripts in document order, each on its own: a script that
// does not compile or throws is counted and the next one still runs. Then it
// loads each sub-frame the same way (address taken relative to its parent), in
// document order, depth first, at most kMaxDepth frames deep and kMaxFrames
// per page, so a page that frames itself ends. A local (file://) sub-frame is
// loaded only under a local document, as browsers refuse a web page's
// frames of local files. A main document that cannot be
// fetched is the load's failure; a sub-frame that cannot be fetched is left
// out. Documents larger than kMaxDocument are refused.
//
// Release gives every frame of the last page back: OnContextReleased, then the
// context's heap goes (innermost frames first).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CefApp.h"
#include "platform/Status.h"

namespace cefstandin {

struct FetchedDocument {
    std::string url;  // the address as loaded (a local file's canonical path)
    std::string bytes;
};
using PageFetcher = std::function<velmora::platform::Result<FetchedDocument>(const std::string& url)>;
PageFetcher DefaultFetcher();

struct PageLoadReport {
    uint32_t frames = 0;
    uint32_t scriptErrors = 0;
    std::u16string failure;  // empty when the main document loaded
};

struct LoadedFrame {
    CefRefPtr<CefFrame> frame;
    CefRefPtr<CefV8Context> context;
};

class PageLoader {
public:
    static constexpr int kMaxDepth = 8;
    static constexpr uint32_t kMaxFrames = 64;
    static constexpr std::size_t kMaxDocument = 32u << 20;

    explicit PageLoader(PageFetcher fetch) : fetch_(std::move(fetch)) {}

    PageLoadReport Load(CefRefPtr<CefBrowser> browser, const std::string& url,
                        CefRefPtr<CefRenderProcessHandler> handler, std::vector<LoadedFrame>& frames);
    static void Release(CefRefPtr<CefBrowser> browser, CefRefPtr<CefRenderProcessHandler> handler,
                        std::vector<LoadedFrame>& frames);

private:
    void LoadFrame(CefRefPtr<CefBrowser> browser, const std::string& url, CefRefPtr<CefFrame> parent, int depth,
                   CefRefPtr<CefRenderProcessHandler> handler, std::vector<LoadedFrame>& frames,
                   PageLoadReport& report);
    PageFetcher fetch_;
    int64_t nextFrameId_ = 1;
};

}  // namespace cefstandin
