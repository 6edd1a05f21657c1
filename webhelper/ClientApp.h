// The application object webhelper hands to the browser runtime.
//
// It is its own browser-process and render-process handler and changes one
// thing: in every new script context whose frame's origin is on the allow-list
// it defines the global function PostKVRMessage (writable, enumerable,
// configurable, replacing any earlier value), with a handler of its own for
// that context. Frames of other origins get no such function. Before the
// runtime reads its command line, every process type gets the switches
// "disable-gpu", "disable-gpu-compositing" and "in-process-gpu".
#pragma once

#include "CefApp.h"
#include "OriginAllowList.h"

namespace velmora::webhelper {

class ClientApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    explicit ClientApp(OriginAllowList allowList) : allowList_(std::move(allowList)) {}

    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;

private:
    OriginAllowList allowList_;
};

}  // namespace velmora::webhelper
