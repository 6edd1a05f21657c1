// The plug-in ABI shared by the engine and plug-in libraries (header only, so a
// plug-in needs nothing of the engine's state).
//
// A plug-in library exports `extern "C" Pyx::PluginType* PyxGetPlugins()`; each
// call returns one new factory with one reference for the caller. A factory
// (PluginType) names the plug-in, its own identifier and the identifier of the
// plug-in type it belongs to, and creates instances. An instance is tied to its
// factory (Assign adds a reference to the factory) and ends with DeleteThis,
// which deletes it and then drops that reference, so a factory, and the library
// whose code it is, outlive every instance.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Pyx/PyxBasis/PyxUId.h"

namespace Pyx {

class PluginInstance;

class PluginType {
public:
    PluginType(const char16_t* name, const UId& uid, const UId& typeUid) : name_(name ? name : u""), uid_(uid), typeUid_(typeUid) {}
    PluginType(const PluginType&) = delete;
    PluginType& operator=(const PluginType&) = delete;

    virtual int32_t AddReference() { return count_.fetch_add(1) + 1; }
    virtual int32_t ReleaseReference() {
        int32_t left = count_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    virtual ~PluginType() = default;
    // A new instance tied to this factory, or null.
    virtual PluginInstance* CreateInstance() = 0;

    const std::u16string& GetName() const { return name_; }
    const UId& GetUId() const { return uid_; }
    const UId& GetTypeUId() const { return typeUid_; }
    int32_t GetReferenceCount() const { return count_.load(); }

private:
    std::atomic<int32_t> count_{1};
    std::u16string name_;
    UId uid_;
    UId typeUid_;
};

class PluginInstance {
public:
    PluginInstance() = default;
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;
    virtual ~PluginInstance() = default;

    // Ties the instance to its factory (one reference to the factory).
    void Assign(PluginType* factory) {
        if (factory)
            factory->AddReference();
        if (factory_)
            factory_->ReleaseReference();
        factory_ = factory;
    }
    // Deletes the instance, then releases its factory.
    virtual void DeleteThis() {
        PluginType* factory = factory_;
        factory_ = nullptr;
        delete this;
        if (factory)
            factory->ReleaseReference();
    }
    PluginType* GetFactory() const { return factory_; }

private:
    PluginType* factory_ = nullptr;
};

// Factory of instances of T, a plug-in of type Base (T derives from Base, Base
// from PluginInstance).
template <class T, class Base>
class PluginFactoryOf : public PluginType {
public:
    using PluginType::PluginType;
    PluginInstance* CreateInstance() override {
        T* instance = new T;
        instance->Assign(this);
        return static_cast<Base*>(instance);
    }
};

using PyxGetPluginsFunction = PluginType* (*)();

}  // namespace Pyx
