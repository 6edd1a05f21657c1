/*
 * Adds switches to the runtime's command line and, for each new script context, checks the frame's
 * URL against the allow-list before binding the page function to the global object.
 */
#include "ClientApp.h"

#include "KVRV8Handler.h"

namespace velmora::webhelper {

void ClientApp::OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) {
    if (!commandLine) return;
    commandLine->AppendSwitch("disable-gpu");
    commandLine->AppendSwitch("disable-gpu-compositing");
    commandLine->AppendSwitch("in-process-gpu");
}

void ClientApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {
    if (!frame || !context || !allowList_.Allows(frame->GetURL().ToString())) return;
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    if (!global) return;
    // The handler is reference-counted: the function keeps it alive, and nothing here deletes it.
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(kPageFunctionName, new KVRV8Handler());
    if (!function) return;
    global->SetValue(kPageFunctionName, function, V8_PROPERTY_ATTRIBUTE_NONE);
}

}  // namespace velmora::webhelper
