/*
 * Loads a page as a tree of frames, each with its own script context, from disk or over HTTP. Load
 * starts LoadFrame on the main address; LoadFrame fetches, creates the context, runs scripts and
 * calls itself for sub-frames, while a shared report and frame list collect the results of the
 * whole tree. The caller keeps that list and passes it to Release, which tears the contexts down.
 * The fetcher decides the address a document is known by, and relative addresses and the
 * local-file rule work from that one.
 */
#include "CefPageLoader.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "CefURL.h"
#include "HtmlScan.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "platform/OpenBeneath.h"

namespace cefstandin {

using velmora::platform::Result;
using velmora::platform::Status;

namespace {

// A path as the path of a file address (bytes outside the unreserved and
// path characters as %XX).
std::string FileAddress(const std::string& path) {
    return "file://" + Pyx::PercentEncode(path, [](unsigned char c) {
               return std::isalnum(c) != 0 || (c != 0 && std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr);
           });
}

Result<FetchedDocument> FetchFile(const CefURLParts& parts) {
    if (!parts.host.empty() && parts.host != "localhost")
        return Status::Error(EINVAL, "file address on another host: " + parts.whole);
    const std::string path = PercentDecode(parts.path);
    // realpath takes a C string and would stop at the NUL, so /a%00b would open /a.
    if (path.find('\0') != std::string::npos) return Status::Error(EINVAL, "file address holds a NUL: " + parts.whole);
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return Status::FromErrno("open " + path);
    FetchedDocument document;
    const std::string canonical = real;
    std::free(real);
    document.url = FileAddress(canonical);
    if (!parts.query.empty()) document.url += "?" + parts.query;
    if (!parts.fragment.empty()) document.url += "#" + parts.fragment;
    // The canonical path holds no link: one that appears on the way now is not followed.
    const int fd = velmora::platform::OpenNoFollow(canonical, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return Status::FromErrno("open " + canonical);
    // O_NONBLOCK above keeps the open from hanging on a FIFO without a writer. The type is then
    // checked on the descriptor, so it holds for the very file that is read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::Error(EINVAL, "not a file: " + canonical);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Status failed = Status::FromErrno("read " + canonical);
            ::close(fd);
            return failed;
        }
        if (n == 0) break;
        document.bytes.append(buffer, static_cast<std::size_t>(n));
        // Counts the bytes actually read, since a file can grow after fstat; the excess is at most
        // one buffer.
        if (document.bytes.size() > PageLoader::kMaxDocument) {
            ::close(fd);
            return Status::Error(EFBIG, "document too large: " + canonical);
        }
    }
    ::close(fd);
    return document;
}

Result<FetchedDocument> FetchHttp(const CefURLParts& parts) {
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
            // Returning false makes httplib cancel the transfer, which it then reports as an
            // error. That is why tooLarge is tested before the response.
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge) return Status::Error(EFBIG, "document too large: " + parts.whole);
    if (!response) return Status::Error(EIO, "cannot fetch " + parts.whole + ": " + httplib::to_string(response.error()));
    // Other success codes and redirects are failures too: httplib does not follow redirects unless
    // told to.
    if (response->status != 200)
        return Status::Error(EIO, "cannot fetch " + parts.whole + ": HTTP " + std::to_string(response->status));
    return FetchedDocument{parts.whole, std::move(body)};
}

bool IsLocalAddress(const std::string& url) {
    CefURLParts parts;
    return CefParseURL(url, parts) && parts.scheme == "file";
}

}  // namespace

// Picks the loader by scheme. Anything but file and http, https included, is refused.
PageFetcher DefaultFetcher() {
    return [](const std::string& url) -> Result<FetchedDocument> {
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

void PageLoader::LoadFrame(CefRefPtr<CefBrowser> browser, const std::string& address, CefRefPtr<CefFrame> parent,
                           int depth, CefRefPtr<CefRenderProcessHandler> handler, std::vector<LoadedFrame>& frames,
                           PageLoadReport& report) {
    // Tested before fetching, so a frame over the limit costs no request. Depth runs from 0 to 7,
    // and the frame count spans the whole page because the report is shared through the recursion.
    if (report.frames >= kMaxFrames || depth >= kMaxDepth) return;
    auto document = fetch_(address);
    if (!document) {
        // No parent means the main document; only its failure is reported.
        if (!parent) report.failure = CefString(document.status().message).ToString16();
        return;
    }
    // Refers into document, which therefore has to live until the sub-frames below are done.
    const std::string& url = document->url;  // as loaded
    // The counter belongs to the loader, not to one load, so a later page from the same loader
    // gets fresh ids.
    CefRefPtr<CefFrame> frame = new CefFrame(browser, nextFrameId_++, CefString(url), parent);
    CefRefPtr<CefV8Context> context = CefV8Context::Create(browser, frame);
    if (!context) {
        if (!parent) report.failure = u"cannot create a script context";
        return;
    }
    // Listed before the handler or a script runs, so Release will cover this context whatever they
    // do.
    frames.push_back({frame, context});
    ++report.frames;
    if (handler) {
        // The handler runs inside the context and before the page's scripts, so what it installs
        // is there for them.
        context->Enter();
        handler->OnContextCreated(browser, frame, context);
        context->Exit();
    }
    const std::vector<HtmlItem> items = ScanHtml(document->bytes);
    for (const HtmlItem& item : items) {
        // Validity is tested before each script; once the context is invalid, the remaining
        // scripts are skipped and not counted as errors.
        if (item.kind != HtmlItem::Kind::Script || !context->IsValid()) continue;
        CefRefPtr<CefV8Value> result;
        CefString exception;
        if (!context->Eval(CefString(item.text), CefString(url), result, exception)) ++report.scriptErrors;
    }
    // Judged by the address as loaded, not the one asked for.
    const bool local = IsLocalAddress(url);
    for (const HtmlItem& item : items) {
        if (item.kind != HtmlItem::Kind::Frame) continue;
        std::string inner = ResolveURL(url, item.text);
        // A local file never loads under a page that is not itself local.
        if (!local && IsLocalAddress(inner)) continue;
        LoadFrame(browser, inner, frame, depth + 1, handler, frames, report);
    }
}

void PageLoader::Release(CefRefPtr<CefBrowser> browser, CefRefPtr<CefRenderProcessHandler> handler,
                         std::vector<LoadedFrame>& frames) {
    // Parents are listed before their children, so going backwards reaches inner frames first:
    // main, A, A1, B are released as B, A1, A, main.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (handler) handler->OnContextReleased(browser, it->frame, it->context);
        // Comes after the callback, which may still need the context.
        it->context->Dispose();
    }
    // Drops the references and leaves nothing for a second Release to dispose of again.
    frames.clear();
}

}  // namespace cefstandin
