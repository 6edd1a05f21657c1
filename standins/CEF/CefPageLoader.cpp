#include "CefPageLoader.h"

#include <httplib.h>

#include <fstream>
#include <sstream>

#include "CefURL.h"
#include "HtmlScan.h"

namespace cefstandin {

using velmora::platform::Result;
using velmora::platform::Status;

namespace {

Result<std::string> FetchFile(const CefURLParts& parts) {
    if (!parts.host.empty() && parts.host != "localhost")
        return Status::Error(EINVAL, "file address on another host: " + parts.whole);
    const std::string path = PercentDecode(parts.path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::FromErrno("open " + path);
    std::string data;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (data.size() > PageLoader::kMaxDocument) return Status::Error(EFBIG, "document too large: " + path);
    }
    if (in.bad()) return Status::FromErrno("read " + path);
    return data;
}

Result<std::string> FetchHttp(const CefURLParts& parts) {
    if (parts.origin.empty()) return Status::Error(EINVAL, "unreadable address: " + parts.whole);
    const int port = parts.port.empty() ? 80 : std::stoi(parts.port);
    httplib::Client client(parts.host, port);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(30));
    std::string target = parts.path.empty() ? "/" : parts.path;
    if (!parts.query.empty()) target += "?" + parts.query;
    std::string body;
    bool tooLarge = false;
    auto response = client.Get(target, [&](const char* data, size_t length) {
        if (body.size() + length > PageLoader::kMaxDocument) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge) return Status::Error(EFBIG, "document too large: " + parts.whole);
    if (!response) return Status::Error(EIO, "cannot fetch " + parts.whole + ": " + httplib::to_string(response.error()));
    if (response->status != 200)
        return Status::Error(EIO, "cannot fetch " + parts.whole + ": HTTP " + std::to_string(response->status));
    return body;
}

bool IsLocalAddress(const std::string& url) {
    CefURLParts parts;
    return CefParseURL(url, parts) && parts.scheme == "file";
}

}  // namespace

PageFetcher DefaultFetcher() {
    return [](const std::string& url) -> Result<std::string> {
        CefURLParts parts;
        if (!CefParseURL(url, parts)) return Status::Error(EINVAL, "not an address: " + url);
        if (parts.scheme == "file") return FetchFile(parts);
        if (parts.scheme == "http") return FetchHttp(parts);
        return Status::Error(EPROTONOSUPPORT, "unsupported address: " + url);
    };
}

PageLoadReport PageLoader::Load(CefRefPtr<CefBrowser> browser, const std::string& url,
                                CefRefPtr<CefRenderProcessHandler> handler, std::vector<LoadedFrame>& frames) {
    PageLoadReport report;
    LoadFrame(browser, url, nullptr, 0, handler, frames, report);
    return report;
}

void PageLoader::LoadFrame(CefRefPtr<CefBrowser> browser, const std::string& url, CefRefPtr<CefFrame> parent,
                           int depth, CefRefPtr<CefRenderProcessHandler> handler, std::vector<LoadedFrame>& frames,
                           PageLoadReport& report) {
    if (report.frames >= kMaxFrames || depth >= kMaxDepth) return;
    auto document = fetch_(url);
    if (!document) {
        if (!parent) report.failure = CefString(document.status().message).ToString16();
        return;
    }
    CefRefPtr<CefFrame> frame = new CefFrame(browser, nextFrameId_++, CefString(url), parent);
    CefRefPtr<CefV8Context> context = CefV8Context::Create(browser, frame);
    if (!context) {
        if (!parent) report.failure = u"cannot create a script context";
        return;
    }
    frames.push_back({frame, context});
    ++report.frames;
    if (handler) {
        context->Enter();
        handler->OnContextCreated(browser, frame, context);
        context->Exit();
    }
    const std::vector<HtmlItem> items = ScanHtml(*document);
    for (const HtmlItem& item : items) {
        if (item.kind != HtmlItem::Kind::Script || !context->IsValid()) continue;
        CefRefPtr<CefV8Value> result;
        CefString exception;
        if (!context->Eval(CefString(item.text), CefString(url), result, exception)) ++report.scriptErrors;
    }
    const bool local = IsLocalAddress(url);
    for (const HtmlItem& item : items) {
        if (item.kind != HtmlItem::Kind::Frame) continue;
        std::string address = ResolveURL(url, item.text);
        // A local file never loads under a page that is not itself local.
        if (!local && IsLocalAddress(address)) continue;
        LoadFrame(browser, address, frame, depth + 1, handler, frames, report);
    }
}

void PageLoader::Release(CefRefPtr<CefBrowser> browser, CefRefPtr<CefRenderProcessHandler> handler,
                         std::vector<LoadedFrame>& frames) {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (handler) handler->OnContextReleased(browser, it->frame, it->context);
        it->context->Dispose();
    }
    frames.clear();
}

}  // namespace cefstandin
