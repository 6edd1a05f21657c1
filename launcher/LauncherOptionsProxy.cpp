/*
 * Finds the open options dialog's internet page by window titles, posts proxy advice to it, and on
 * the receiving side reads the text back out of the message.
 */
#include "launcher/LauncherOptionsProxy.h"

#include <unistd.h>

#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"

namespace velmora::launcher {
namespace {

constexpr uint32_t kOptionsTitle = 2, kInternetPageTitle = 103, kTabsTitle = 104;

// This process's window titled with the string `title`, or 0.
platform::WindowHandle OwnWindow(const platform::WindowBus& bus, uint16_t language, uint32_t title) {
    std::u16string text = LoadLangString(language, title);
    platform::WindowHandle window = bus.FindWindow(nullptr, text.c_str());
    auto info = window ? bus.GetWindowInfo(window) : std::nullopt;
    // No match, no window info and another process's pid all give 0, so callers need a single
    // test.
    return info && info->pid == ::getpid() ? window : 0;
}

}  // namespace

platform::WindowHandle FindInternetSettingsPage(const platform::WindowBus& bus, uint16_t language) {
    if (!OwnWindow(bus, language, kOptionsTitle) || !OwnWindow(bus, language, kTabsTitle)) return 0;
    return OwnWindow(bus, language, kInternetPageTitle);
}

bool PostProxyFound(platform::WindowBus& bus, uint16_t language, std::u16string_view proxy) {
    platform::WindowHandle page = FindInternetSettingsPage(bus, language);
    // True means queued, not delivered: if the dialog closes before the next pump, the advice is
    // dropped.
    return page && bus.Post(msg::ProxyAdviceMessage(page, proxy));
}

std::optional<std::u16string> ProxyFoundText(const platform::WindowMessage& m) {
    // Without bytes the result is nullopt, so a number in lParam is not read as an address.
    if (m.copyData.empty()) return std::nullopt;
    return msg::ProxyAdviceText(m);
}

}  // namespace velmora::launcher
