// The internet test's proxy advice to the options dialog (message 0x50A).
//
// The message carries its own copy of the proxy text as its bytes (UTF-16LE,
// msg::ProxyAdviceMessage), so a late delivery, after the test dialog that
// found the proxy has closed, reads nothing freed. Such bytes only travel
// within the process: the page is looked for among this process's windows.
//
// FindInternetSettingsPage finds the page as the test must: the window titled
// "velmoraLauncherInternetSettingsTab" (string 103) while the tab control
// "velmoraLauncherOptionsTabsControl" (string 104) and the dialog "OPTIONS"
// (string 2) are open too; when any is missing there is no page and
// PostProxyFound posts nothing.
//
// Safe to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/WindowBus.h"

namespace velmora::launcher {

// The options dialog's internet page, or 0 when the dialog is not open.
platform::WindowHandle FindInternetSettingsPage(const platform::WindowBus& bus, uint16_t language);
// Posts 0x50A (1, its own copy of `proxy`) to that page. False when there is
// no page or the post failed.
bool PostProxyFound(platform::WindowBus& bus, uint16_t language, std::u16string_view proxy);
// The text a 0x50A carries; nullopt when it carries none.
std::optional<std::u16string> ProxyFoundText(const platform::WindowMessage& m);

}  // namespace velmora::launcher
