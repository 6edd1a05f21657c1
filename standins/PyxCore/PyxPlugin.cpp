/*
 * Finds plug-in libraries and loads them on demand. A scan opens each new library, copies the name
 * and identifiers from its factory into a PluginConfig and closes it again; a caller later opens
 * the library through that config and creates instances. One PluginSystem per process holds the
 * configs, and collections pick from them by type. Unloading depends on the factory's reference
 * count, which its instances raise, so library code stays loaded while they exist.
 */
#include "standins/PyxCore/PyxPlugin.h"

#include <algorithm>
#include <filesystem>

#include <dlfcn.h>

#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/PyxCore/PyxApp.h"

namespace Pyx {

PluginLibrary::~PluginLibrary() { Close(); }

bool PluginLibrary::Open() {
    if (IsOpen())
        return true;
    PyxGetPluginsFunction get = nullptr;
    if (path_.empty()) {
        // The application's own module: always loaded, asked for its export.
        if (void* self = dlopen(nullptr, RTLD_NOW)) {
            get = reinterpret_cast<PyxGetPluginsFunction>(dlsym(self, "PyxGetPlugins"));
            // The program itself cannot be unloaded, so the function pointer stays valid after
            // this handle is dropped.
            dlclose(self);
        }
    } else {
        if (!library_.Open(path_, true, nullptr))
            return false;
        get = reinterpret_cast<PyxGetPluginsFunction>(library_.Import("PyxGetPlugins"));
    }
    factory_ = get ? get() : nullptr;
    if (!factory_) {
        library_.Close();
        return false;
    }
    return true;
}

bool PluginLibrary::IsOpen() const { return factory_ != nullptr && (path_.empty() || library_.IsOpen()); }

bool PluginLibrary::Close() {
    if (factory_) {
        // One reference is this object's own and each live instance adds one, so a single instance
        // makes the count 2 and the close is refused. The release has to come before the unload
        // because deleting the factory runs code from the library.
        if (factory_->GetReferenceCount() > 1)
            return false;  // instances still use the library's code
        factory_->ReleaseReference();
        factory_ = nullptr;
    }
    library_.Close();
    return true;
}

PluginInstance* PluginConfig::CreateInstance() const {
    PluginType* f = library_ ? library_->GetFactory() : nullptr;
    return f ? f->CreateInstance() : nullptr;
}

PluginSystem* PluginSystem::Get() {
    static PluginSystem system;
    return &system;
}

std::size_t PluginSystem::Scan(const Options& options) {
    folders_ = options.GetAll(u"PluginDir");
    namespace fs = std::filesystem;
    // The application's own plug-ins come first (an application without the export has none).
    if (!selfScanned_) {
        // Set before the attempt, so an application without the export is not asked again until
        // Reset.
        selfScanned_ = true;
        auto self = std::make_shared<PluginLibrary>(u"");
        if (self->Open()) {
            PluginType* f = self->GetFactory();
            configs_.push_back(std::make_unique<PluginConfig>(f->GetName(), f->GetUId(), f->GetTypeUId(), self));
            self->Close();
        }
    }
    for (const auto& folder : folders_) {
        std::error_code ec;
        fs::path dir(OsPath(folder));
        std::vector<fs::path> files;
        // A missing or unreadable folder sets ec and gives no files. The extension test takes
        // widgets.so but not widgets.so.1, whose extension is .1.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && it->path().extension() == ".so")
                files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::u16string path = Utf8ToUtf16(fs::absolute(file, ec).string());
            bool known = std::any_of(configs_.begin(), configs_.end(),
                                     [&](const auto& c) { return c->GetLibrary()->GetPath() == path; });
            if (known || std::find(passedOver_.begin(), passedOver_.end(), path) != passedOver_.end())
                continue;
            // Ask the library for its factory, then unload it again.
            auto library = std::make_shared<PluginLibrary>(path);
            if (!library->Open()) {
                passedOver_.push_back(path);
                continue;
            }
            PluginType* f = library->GetFactory();
            configs_.push_back(std::make_unique<PluginConfig>(f->GetName(), f->GetUId(), f->GetTypeUId(), library));
            library->Close();
        }
    }
    return configs_.size();
}

void PluginSystem::ScanIfChanged(const Options* options) {
    if (!options) {
        App* app = App::Get();
        if (!app)
            return;
        options = &app->GetOS()->GetOptions();
    }
    // Folder lists compare in order; selfScanned_ covers the first call, when folders_ is empty
    // and may equal an option set without folders.
    if (!selfScanned_ || options->GetAll(u"PluginDir") != folders_)
        Scan(*options);
}

void PluginSystem::Reset() {
    std::vector<std::unique_ptr<PluginConfig>> kept;
    for (auto& c : configs_)
        if (!c->GetLibrary()->Close())
            kept.push_back(std::move(c));
    configs_ = std::move(kept);
    passedOver_.clear();
    folders_.clear();
    selfScanned_ = false;
}

// The configs stay owned by the system, so a collection must not be used after Reset has dropped
// them.
PluginCollection::PluginCollection(const UId& typeUid) {
    PluginSystem* system = PluginSystem::Get();
    system->ScanIfChanged();
    for (const auto& c : system->GetConfigs())
        if (c->GetTypeUId() == typeUid)
            configs_.push_back(c.get());
}

}  // namespace Pyx
