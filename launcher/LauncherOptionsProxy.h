// The internet test's proxy advice to the options dialog (message 0x50A).
//
// The message carries its own copy of the proxy text, so a late delivery
// (after the test dialog that found the proxy has closed) reads nothing
// freed: the sender deposits a copy in the process's store and posts the
// copy's ticket as lParam; the internet page takes the copy out when the
// message runs. A ticket that is unknown (taken already, from another
// process, made up) gives nothing, so no message makes the page read memory
// at an address it was given. The store holds at most kMaxPending copies; a
// copy whose message never ran is dropped once that many newer ones came.
//
// PostProxyFound finds the page as the test does: the window titled
// "velmoraLauncherInternetSettingsTab" (string 103) while the tab control
// "velmoraLauncherOptionsTabsControl" (string 104) and the dialog "OPTIONS"
// (string 2) are open too; when any is missing nothing is posted.
//
// Safe to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/WindowBus.h"

namespace velmora::launcher {

inline constexpr size_t kMaxPendingProxyTexts = 64;

// The ticket (never 0) under which the copy waits.
int64_t DepositProxyText(std::u16string text);
// The copy, once; nullopt for an unknown ticket.
std::optional<std::u16string> TakeProxyText(int64_t ticket);

// The options dialog's internet page, or 0 when the dialog is not open.
platform::WindowHandle FindInternetSettingsPage(const platform::WindowBus& bus, uint16_t language);
// Posts 0x50A (1, ticket of a copy of `proxy`) to that page. False when there
// is no page or the post failed (the copy is then withdrawn).
bool PostProxyFound(platform::WindowBus& bus, uint16_t language, std::u16string proxy);

}  // namespace velmora::launcher
