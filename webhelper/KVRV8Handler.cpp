/*
 * Turns a script's call of the page function into a process message that carries the first
 * argument to the browser process.
 */
#include "KVRV8Handler.h"

namespace velmora::webhelper {

bool KVRV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval, CefString& exception) {
    if (!(name == CefString(kPageFunctionName))) return false;
    if (arguments.empty()) {
        retval = CefV8Value::CreateBool(false);
        return true;
    }
    // The script's result says only that an argument was given; it does not depend on whether a
    // browser is found below.
    retval = CefV8Value::CreateBool(true);

    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kUIMessageName);
    message->GetArgumentList()->SetString(0, arguments[0]->GetStringValue());
    if (browser) browser->SendProcessMessage(PID_BROWSER, message);
    return true;
}

}  // namespace velmora::webhelper
