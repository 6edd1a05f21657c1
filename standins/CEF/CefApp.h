// The application side of the runtime: what a program hands to the runtime's
// sub-process entry, and the entry itself.
//
// CefApp, CefBrowserProcessHandler and CefRenderProcessHandler hold the
// runtime's callbacks; every one has a default that does nothing (no handler,
// navigation not cancelled, message not handled), so an application overrides
// only what it needs.
//
// CefExecuteProcess reads the process type from the "--type" switch. Without
// one this is the browser process: the entry returns -1 at once and the caller
// goes on. With one, the application's OnBeforeCommandLineProcessing sees the
// command line, and the sub-process runs to its end and the entry returns its
// exit code: a "renderer" connects to the host's channel socket (switch
// "--channel-socket"), loads the pages the host sends it and sends the
// process messages of its pages back, until the host closes the channel (0) or
// the channel fails (1); the other sub-process types have nothing to do in
// this runtime and return 0.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefCommandLine.h"
#include "CefV8.h"
#include "CefValues.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnContextInitialized() {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {}
    virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) {}
    virtual void* GetPrintHandler() { return nullptr; }
};

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    enum NavigationType { NAVIGATION_LINK_CLICKED, NAVIGATION_FORM_SUBMITTED, NAVIGATION_BACK_FORWARD,
                          NAVIGATION_RELOAD, NAVIGATION_FORM_RESUBMITTED, NAVIGATION_OTHER };

    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) {}
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) {}
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {}
    virtual void* GetLoadHandler() { return nullptr; }
    virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url,
                                    NavigationType type, bool isRedirect) {
        return false;
    }
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {}
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {}
    virtual void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context, const CefString& exception) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                          CefRefPtr<CefProcessMessage> message) {
        return false;
    }
};

class CefApp : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) {}
    virtual void OnRegisterCustomSchemes(void* registrar) {}
    virtual void* GetResourceBundleHandler() { return nullptr; }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

struct CefMainArgs {
    CefMainArgs() = default;
    CefMainArgs(int argc, char** argv) : argc(argc), argv(argv) {}
    int argc = 0;
    char** argv = nullptr;
};

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windowsSandboxInfo);
