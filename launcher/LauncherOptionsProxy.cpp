#include "launcher/LauncherOptionsProxy.h"

#include <deque>
#include <mutex>
#include <utility>

#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"

namespace velmora::launcher {
namespace {

struct ProxyTextStore {
    std::mutex mutex;
    int64_t next = 1;
    std::deque<std::pair<int64_t, std::u16string>> pending;  // oldest first
};

ProxyTextStore& Store() {
    static ProxyTextStore store;
    return store;
}

constexpr uint32_t kOptionsTitle = 2, kInternetPageTitle = 103, kTabsTitle = 104;

}  // namespace

int64_t DepositProxyText(std::u16string text) {
    ProxyTextStore& store = Store();
    std::lock_guard lock(store.mutex);
    if (store.pending.size() >= kMaxPendingProxyTexts) store.pending.pop_front();
    int64_t ticket = store.next++;
    store.pending.emplace_back(ticket, std::move(text));
    return ticket;
}

std::optional<std::u16string> TakeProxyText(int64_t ticket) {
    ProxyTextStore& store = Store();
    std::lock_guard lock(store.mutex);
    for (auto it = store.pending.begin(); it != store.pending.end(); ++it) {
        if (it->first != ticket) continue;
        std::u16string text = std::move(it->second);
        store.pending.erase(it);
        return text;
    }
    return std::nullopt;
}

platform::WindowHandle FindInternetSettingsPage(const platform::WindowBus& bus, uint16_t language) {
    std::u16string dialog = LoadLangString(language, kOptionsTitle);
    std::u16string tabs = LoadLangString(language, kTabsTitle);
    std::u16string page = LoadLangString(language, kInternetPageTitle);
    if (!bus.FindWindow(nullptr, dialog.c_str()) || !bus.FindWindow(nullptr, tabs.c_str())) return 0;
    return bus.FindWindow(nullptr, page.c_str());
}

bool PostProxyFound(platform::WindowBus& bus, uint16_t language, std::u16string proxy) {
    platform::WindowHandle page = FindInternetSettingsPage(bus, language);
    if (!page) return false;
    int64_t ticket = DepositProxyText(std::move(proxy));
    if (bus.PostMessage(page, msg::ProxyAdvice, 1, ticket)) return true;
    TakeProxyText(ticket);
    return false;
}

}  // namespace velmora::launcher
