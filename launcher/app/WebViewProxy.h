// Hands the start page's proxy (StartPageProxy.h) to the web engine under a
// wxWebView. On WebKitGTK the proxy is a setting of the view's web context,
// reached through the view's native handle; the engine's functions are looked
// up in the running program (the web view library brings the engine in), so
// the build needs no engine headers. False, with the reason in `why`, when the
// view has no such engine or the engine lacks the functions.
// The engine takes the settings in its network process some time after the
// call, and a page loaded before then still goes the old way. `inForce` runs
// once the settings are in force, from the GUI's main loop (or before the
// return when the engine offers no way to learn it); never when false is
// returned.
#pragma once

#include <functional>
#include <string>

#include "launcher/StartPageProxy.h"

class wxWebView;

namespace velmora::launcher::view {

bool SetWebViewProxy(wxWebView& view, const WebProxySettings& settings, std::function<void()> inForce,
                     std::string& why);

}  // namespace velmora::launcher::view
