// The home model's manager and behaviour-manager plug-in bases, as far as the
// main program's own database manager needs them: a manager is an engine
// plug-in instance (tied to its factory, reference counted) with a name and the
// life-cycle operations the home model calls; a behaviour manager adds the
// behaviour operations. Every operation has a neutral default here.
//
// Managers are plug-ins of the type KVRManager::uid.
#pragma once

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxReference.h"
#include "Pyx/PyxBasis/PyxUId.h"
#include "standins/PyxCore/PyxPluginType.h"

class KVRObject;
class KVRBehavior;
class KVRTriggerList;
namespace Pyx {
class ConfigData;
}

class KVRPlugin : public Pyx::PluginInstance, public Pyx::ReferenceCount {
public:
    KVRPlugin() = default;
    // A copy is a new instance (one reference, its holder's) tied to the same factory.
    KVRPlugin(const KVRPlugin& other) : Pyx::PluginInstance(), Pyx::ReferenceCount(other) { Assign(other.GetFactory()); }
    KVRPlugin& operator=(const KVRPlugin& other) {
        Assign(other.GetFactory());
        return *this;
    }

    // The last reference ends the instance the plug-in way (instance, then its factory).
    void DeleteThis() override { Pyx::PluginInstance::DeleteThis(); }
};

class KVRManager : public KVRPlugin {
public:
    static const Pyx::UId uid;

    explicit KVRManager(const Pyx::PString& name) : name_(name) {}
    const Pyx::PString& GetName() const { return name_; }

    virtual int GetVersion() const { return 1; }
    virtual void Cleanup() {}
    virtual int GetManagerVersion() const { return 1; }
    virtual bool Initialize() { return true; }
    virtual void Shutdown() {}
    virtual void Unload() {}
    // The managers this one needs, and those that need it, by plug-in identifier.
    virtual bool GetDependancies(Pyx::Array<Pyx::UId>&) const { return true; }
    virtual bool GetDependants(Pyx::Array<Pyx::UId>&) const { return true; }

private:
    Pyx::PString name_;
};

class KVRBehaviorInterface {
public:
    virtual ~KVRBehaviorInterface() = default;
    virtual bool SupportsMultipleBehavioursPerObject() const { return false; }
};

class KVRBehaviorManager : public KVRManager {
public:
    KVRBehaviorManager(const Pyx::PString& interfaceName, int flags) : KVRManager(interfaceName), flags_(flags) {}
    int GetFlags() const { return flags_; }

    virtual bool Update(float) { return true; }
    virtual void AddBehaviors(KVRObject*, KVRTriggerList*, Pyx::ConfigData*) {}
    virtual KVRBehavior* CreateBehavior(KVRObject*, const Pyx::PString&) { return nullptr; }
    virtual void BehaviorDeleted(KVRBehavior*) {}
    virtual bool GetBehaviorObjects(Pyx::Array<KVRObject*>&) const { return true; }

private:
    int flags_;
};
