#include "launcher/app/WebViewProxy.h"

#include <dlfcn.h>
#include <wx/webview.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::launcher::view {

namespace {

// The engine's network proxy modes.
constexpr int kProxyModeDefault = 0, kProxyModeNoProxy = 1, kProxyModeCustom = 2;
// The website data kind "cookies", which the engine's network process keeps.
constexpr int kWebsiteDataCookies = 1 << 8;

using AsyncReady = void (*)(void* source, void* result, void* data);

// The engine's C functions used here, by their exported names.
struct WebKitProxyApi {
    void* (*viewContext)(void* view) = nullptr;
    void* (*contextDataManager)(void* context) = nullptr;
    void (*managerSetProxy)(void* manager, int mode, void* settings) = nullptr;  // newer engines
    void (*contextSetProxy)(void* context, int mode, void* settings) = nullptr;  // older engines
    void* (*settingsNew)(const char* defaultUri, const char* const* ignoreHosts) = nullptr;
    void (*settingsAddScheme)(void* settings, const char* scheme, const char* uri) = nullptr;
    void (*settingsFree)(void* settings) = nullptr;
    // A question to the network process and its answer, and what frees the answer.
    void (*managerFetch)(void* manager, int types, void* cancellable, AsyncReady ready, void* data) = nullptr;
    void* (*managerFetchFinish)(void* manager, void* result, void** error) = nullptr;
    void (*websiteDataUnref)(void* data) = nullptr;
    void (*listFreeFull)(void* list, void (*free)(void*)) = nullptr;
    void (*errorFree)(void* error) = nullptr;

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
        Find(api.managerFetch, "webkit_website_data_manager_fetch");
        Find(api.managerFetchFinish, "webkit_website_data_manager_fetch_finish");
        Find(api.websiteDataUnref, "webkit_website_data_unref");
        Find(api.listFreeFull, "g_list_free_full");
        Find(api.errorFree, "g_error_free");
        return api;
    }
    bool usable() const {
        return viewContext && settingsNew && settingsAddScheme && settingsFree &&
               ((contextDataManager && managerSetProxy) || contextSetProxy);
    }
    bool canAsk() const {
        return managerSetProxy && managerFetch && managerFetchFinish && websiteDataUnref && listFreeFull && errorFree;
    }
};

const WebKitProxyApi& Api() {
    static const WebKitProxyApi api = WebKitProxyApi::Load();
    return api;
}

// The answer to the question asked after the settings: the network process took the settings first.
void Answered(void* manager, void* result, void* data) {
    std::unique_ptr<std::function<void()>> inForce(static_cast<std::function<void()>*>(data));
    const WebKitProxyApi& api = Api();
    void* error = nullptr;
    void* list = api.managerFetchFinish(manager, result, &error);
    if (list) api.listFreeFull(list, api.websiteDataUnref);
    // Even a failed answer came after the settings (a network process started again reads them at its start).
    if (error) api.errorFree(error);
    (*inForce)();
}

}  // namespace

bool SetWebViewProxy(wxWebView& view, const WebProxySettings& settings, std::function<void()> inForce,
                     std::string& why) {
    const WebKitProxyApi& api = Api();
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
    // The settings travel to the engine's network process, which page loads reach by another way: a
    // question after them on the same way is answered once they are in force.
    if (manager && api.canAsk())
        api.managerFetch(manager, kWebsiteDataCookies, nullptr, Answered, new std::function<void()>(std::move(inForce)));
    else
        inForce();
    return true;
}

}  // namespace velmora::launcher::view
