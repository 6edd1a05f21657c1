// The handler behind the page function PostKVRMessage.
//
// A call with at least one argument answers true (whatever becomes of the
// message) and sends the process message "UIMessage" to the browser process:
// one argument, at index 0, the first argument's text; further arguments are
// ignored. A call without arguments answers false and sends nothing. A call
// under any other function name is not handled. No exception is ever raised.
#pragma once

#include "CefV8.h"

namespace velmora::webhelper {

inline constexpr char kPageFunctionName[] = "PostKVRMessage";
inline constexpr char kUIMessageName[] = "UIMessage";

class KVRV8Handler : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override;
};

}  // namespace velmora::webhelper
