/*
 * Picks the role of a process from its command line and, for a renderer, serves messages from a
 * channel until that channel closes. CefExecuteProcess reads the "type" switch and hands a
 * renderer to RunRenderer, which connects, announces startup to the handler and then keeps one
 * record per browser id. A navigation releases the old frames, loads new ones and is answered with
 * a LoadEnd message. Browsers still present when the loop ends are released in the same way as
 * those destroyed by message.
 */
#include <cstdio>
#include <map>

#include "CefApp.h"
#include "CefChannel.h"
#include "CefPageLoader.h"

namespace cefstandin {
namespace {

struct BrowserState {
    CefRefPtr<CefBrowser> browser;
    // Holds what the last load left behind; it goes through PageLoader::Release before the next
    // load and before the record is dropped.
    std::vector<LoadedFrame> frames;
};

int RunRenderer(CefRefPtr<CefCommandLine> commandLine, CefRefPtr<CefApp> application) {
    const std::string socketPath = commandLine->GetSwitchValue("channel-socket").ToString();
    auto connected = Channel::Connect(socketPath);
    if (!connected) {
        std::fprintf(stderr, "renderer: %s\n", connected.status().message.c_str());
        return 1;
    }
    std::shared_ptr<Channel> channel = std::move(connected.value());
    // May be null, with or without an application. Pages are still loaded and answered then, so
    // direct calls on it are guarded.
    CefRefPtr<CefRenderProcessHandler> handler = application ? application->GetRenderProcessHandler() : nullptr;
    if (handler) {
        handler->OnRenderThreadCreated(CefListValue::Create());
        handler->OnWebKitInitialized();
    }

    PageLoader loader(DefaultFetcher());
    std::map<uint32_t, BrowserState> browsers;
    int exitCode = 0;
    for (;;) {
        Channel::Received received = channel->Receive(std::chrono::milliseconds(-1));
        // An orderly close leaves the exit code at 0; an outcome that is neither a close nor a
        // message ends the loop with 1.
        if (received.outcome == Channel::Outcome::Closed) break;
        if (received.outcome != Channel::Outcome::Message) {
            std::fprintf(stderr, "renderer: %s\n", received.error.c_str());
            exitCode = 1;
            break;
        }
        const WireMessage& m = received.message;
        switch (m.kind) {
            case WireKind::BrowserCreated: {
                // A repeated id is ignored, so the existing browser and its frames are not
                // overwritten.
                if (browsers.count(m.browserId)) break;
                BrowserState& state = browsers[m.browserId];
                state.browser = new CefBrowser(static_cast<int>(m.browserId), channel);
                if (handler) handler->OnBrowserCreated(state.browser);
                break;
            }
            case WireKind::Navigate: {
                WireMessage end;
                end.kind = WireKind::LoadEnd;
                // The reply repeats the ids of the request and is sent even for an unknown
                // browser, which is reported in its text.
                end.browserId = m.browserId;
                end.navigationId = m.navigationId;
                auto it = browsers.find(m.browserId);
                if (it == browsers.end()) {
                    end.text = u"no such browser";
                } else {
                    BrowserState& state = it->second;
                    PageLoader::Release(state.browser, handler, state.frames);
                    const PageLoadReport report =
                        loader.Load(state.browser, CefString(m.text).ToString(), handler, state.frames);
                    end.frames = report.frames;
                    end.scriptErrors = report.scriptErrors;
                    end.text = report.failure;
                }
                if (!channel->Send(end)) exitCode = 1;
                break;
            }
            case WireKind::BrowserDestroyed: {
                auto it = browsers.find(m.browserId);
                if (it == browsers.end()) break;
                PageLoader::Release(it->second.browser, handler, it->second.frames);
                if (handler) handler->OnBrowserDestroyed(it->second.browser);
                browsers.erase(it);
                break;
            }
            default:
                std::fprintf(stderr, "renderer: unexpected channel message %d\n", static_cast<int>(m.kind));
                break;
        }
        // The breaks above leave just the switch, so a failed send needs this check to end the
        // loop.
        if (exitCode != 0) break;
    }
    for (auto& [id, state] : browsers) {
        PageLoader::Release(state.browser, handler, state.frames);
        if (handler) handler->OnBrowserDestroyed(state.browser);
    }
    return exitCode;
}

}  // namespace
}  // namespace cefstandin

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windowsSandboxInfo) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(args.argc, args.argv);
    // Read before the application gets the command line, so a change it makes to "type" does not
    // alter the branch taken below.
    const CefString processType = commandLine->GetSwitchValue("type");
    if (application) application->OnBeforeCommandLineProcessing(processType, commandLine);
    // By CEF's convention -1 tells the caller that this is the browser process and it should carry
    // on; a process type other than "renderer" returns 0 at once.
    if (processType.empty()) return -1;
    if (processType == CefString("renderer")) return cefstandin::RunRenderer(commandLine, application);
    return 0;
}
