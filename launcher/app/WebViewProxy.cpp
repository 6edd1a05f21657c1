#include "launcher/app/WebViewProxy.h"

#include <dlfcn.h>
#include <wx/webview.h>

#include <cstring>
#include <vector>

namespace velmora::launcher::view {

namespace {

// The engine's network proxy modes.
constexpr int kProxyModeDefault = 0, kProxyModeNoProxy = 1, kProxyModeCustom = 2;

// The engine's C functions used here, by their exported names.
struct WebKitProxyApi {
    void* (*viewContext)(void* view) = nullptr;
    void* (*contextDataManager)(void* context) = nullptr;
    void (*managerSetProxy)(void* manager, int mode, void* settings) = nullptr;  // newer engines
    void (*contextSetProxy)(void* context, int mode, void* settings) = nullptr;  // older engines
    void* (*settingsNew)(const char* defaultUri, const char* const* ignoreHosts) = nullptr;
    void (*settingsAddScheme)(void* settings, const char* scheme, const char* uri) = nullptr;
    void (*settingsFree)(void* settings) = nullptr;

    template <typename F>
    static void Find(F& function, const char* name) {
        function = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
    }
    static WebKitProxyApi Load() {
        WebKitProxyApi api;
        Find(api.viewContext, "webkit_web_view_get_context");
        Find(api.contextDataManager, "webkit_web_context_get_website_data_manager");
        Find(api.managerSetProxy, "webkit_website_data_manager_set_network_proxy_settings");
        Find(api.contextSetProxy, "webkit_web_context_set_network_proxy_settings");
        Find(api.settingsNew, "webkit_network_proxy_settings_new");
        Find(api.settingsAddScheme, "webkit_network_proxy_settings_add_proxy_for_scheme");
        Find(api.settingsFree, "webkit_network_proxy_settings_free");
        return api;
    }
    bool usable() const {
        return viewContext && settingsNew && settingsAddScheme && settingsFree &&
               ((contextDataManager && managerSetProxy) || contextSetProxy);
    }
};

}  // namespace

bool SetWebViewProxy(wxWebView& view, const WebProxySettings& settings, std::string& why) {
    static const WebKitProxyApi api = WebKitProxyApi::Load();
    if (std::strcmp(wxWebViewBackendDefault, wxWebViewBackendWebKit) != 0) {
        why = "the web view's engine is not WebKit";
        return false;
    }
    if (!api.usable()) {
        why = "the web engine has no network proxy settings";
        return false;
    }
    void* context = view.GetNativeBackend() ? api.viewContext(view.GetNativeBackend()) : nullptr;
    if (!context) {
        why = "the web view has no web context";
        return false;
    }
    int mode = kProxyModeDefault;
    void* proxy = nullptr;
    switch (settings.mode) {
        case WebProxySettings::Mode::Desktop: break;
        case WebProxySettings::Mode::Direct: mode = kProxyModeNoProxy; break;
        case WebProxySettings::Mode::Custom: {
            mode = kProxyModeCustom;
            std::vector<const char*> ignore;
            for (const std::string& host : settings.ignoreHosts) ignore.push_back(host.c_str());
            ignore.push_back(nullptr);
            proxy = api.settingsNew(settings.defaultUri.empty() ? nullptr : settings.defaultUri.c_str(), ignore.data());
            for (const auto& [scheme, uri] : settings.schemes) api.settingsAddScheme(proxy, scheme.c_str(), uri.c_str());
            break;
        }
    }
    void* manager = api.contextDataManager && api.managerSetProxy ? api.contextDataManager(context) : nullptr;
    if (manager) api.managerSetProxy(manager, mode, proxy);
    else api.contextSetProxy(context, mode, proxy);
    if (proxy) api.settingsFree(proxy);
    return true;
}

}  // namespace velmora::launcher::view
