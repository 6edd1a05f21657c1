// The plug-in system: plug-in libraries found in the folders that the options
// name with "+PluginDir=" (Windows path texts, relative to the current folder or
// absolute).
//
// A scan first asks the application's own module (a PluginLibrary with an empty path;
// the program exports PyxGetPlugins when it offers plug-ins of its own), then lists the
// shared libraries (".so") of each folder, opens each one just
// long enough to ask its PyxGetPlugins export for its factory, and records one
// PluginConfig per plug-in (name, identifier, type identifier, library); a
// library without the export, or that does not load, is passed over and listed
// in GetPassedOver. Libraries stay closed until PluginLibrary::Open. Close drops
// the factory and unloads the library, but refuses while instances of the
// factory live. A PluginCollection lists the plug-ins of one type; making one
// scans first when the option set's folders changed since the last scan.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxDynamicLibrary.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "standins/PyxCore/PyxPluginType.h"

namespace Pyx {

class PluginLibrary {
public:
    explicit PluginLibrary(std::u16string path) : path_(std::move(path)) {}
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool IsOpen() const;
    // Loads the library and takes its factory. True when open afterwards.
    bool Open();
    // Drops the factory and unloads the library; false (and still open) while
    // instances of its factory live.
    bool Close();
    // The factory while open, else null.
    PluginType* GetFactory() const { return factory_; }
    const std::u16string& GetPath() const { return path_; }

private:
    std::u16string path_;
    DynamicLibrary library_;
    PluginType* factory_ = nullptr;  // one reference while open
};

class PluginConfig {
public:
    PluginConfig(std::u16string name, const UId& uid, const UId& typeUid, std::shared_ptr<PluginLibrary> library)
        : name_(std::move(name)), uid_(uid), typeUid_(typeUid), library_(std::move(library)) {}

    PluginLibrary* GetLibrary() const { return library_.get(); }
    const std::u16string& GetName() const { return name_; }
    const UId& GetUId() const { return uid_; }
    const UId& GetTypeUId() const { return typeUid_; }
    // A new instance when the library is open, else null.
    PluginInstance* CreateInstance() const;

private:
    std::u16string name_;
    UId uid_;
    UId typeUid_;
    std::shared_ptr<PluginLibrary> library_;
};

class PluginSystem {
public:
    static PluginSystem* Get();

    // Scans the "PluginDir" folders of the options. Libraries already known keep
    // their state. Returns the number of plug-ins known afterwards.
    std::size_t Scan(const Options& options);
    // Scans when the folders differ from the last scan's (options of the running
    // application when none are given).
    void ScanIfChanged(const Options* options = nullptr);
    const std::vector<std::unique_ptr<PluginConfig>>& GetConfigs() const { return configs_; }
    const std::vector<std::u16string>& GetPassedOver() const { return passedOver_; }
    // Closes every library and forgets every plug-in (libraries with live
    // instances stay loaded and known).
    void Reset();

private:
    std::vector<std::u16string> folders_;
    std::vector<std::unique_ptr<PluginConfig>> configs_;
    std::vector<std::u16string> passedOver_;
    bool selfScanned_ = false;
};

class PluginCollection {
public:
    explicit PluginCollection(const UId& typeUid);
    std::size_t Count() const { return configs_.size(); }
    PluginConfig* Get(std::size_t index) const { return index < configs_.size() ? configs_[index] : nullptr; }
    std::vector<PluginConfig*>::const_iterator begin() const { return configs_.begin(); }
    std::vector<PluginConfig*>::const_iterator end() const { return configs_.end(); }

private:
    std::vector<PluginConfig*> configs_;
};

}  // namespace Pyx
