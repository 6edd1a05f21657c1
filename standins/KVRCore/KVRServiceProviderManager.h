// The home model's service provider manager: the one way the user interface and the
// home model reach services.
//
// Providers are found by the first text of every call: a registered provider group
// whose class equals it (compared by identity), else a provider registered under that
// text, else the home's object with that local unique id. The manager owns neither; whoever registers keeps the
// object alive until it unregisters it or the manager ends.
//
// The application derives its own manager and overrides SetServiceValue to add
// placeholders, announcements and undo steps around the base's store. The base's
// undo switch (on by default) tells the derived manager whether to record undo steps.
#pragma once

#include <unordered_map>
#include <vector>

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRServiceProvider.h"

namespace Pyx {
class ConfigData;
}

class KVRServiceProviderManager {
public:
    KVRServiceProviderManager() = default;
    KVRServiceProviderManager(const KVRServiceProviderManager&) = default;
    KVRServiceProviderManager& operator=(const KVRServiceProviderManager&) = default;
    virtual ~KVRServiceProviderManager() = default;

    virtual bool Initialise() { return true; }
    // Appends the ids of the provider's services of that type; false for an unknown provider.
    virtual bool EnumerateServices(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                   Pyx::Array<Pyx::PString>& ids);
    // Every service of that type the provider offers now.
    virtual bool GetServices(const Pyx::PString& provider, const Pyx::PString& serviceType,
                             std::vector<KVRServiceRef>& services);
    virtual KVRServiceRef GetService(const Pyx::PString& provider, const Pyx::PString& serviceId);
    // Stores the value through the provider; the property set is for derived managers.
    virtual bool SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                 const Pyx::PString& serviceId, const Pyx::PString& value,
                                 const Pyx::ConfigData* properties = nullptr);
    virtual bool ValidateServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                      const Pyx::PString& serviceId, const Pyx::PString& value, Pyx::PString& error);

    // A second group of the same class replaces the first. False for null.
    bool RegisterServiceProviderGroup(KVRServiceProviderGroup* group);
    bool UnregisterServiceProviderGroup(KVRServiceProviderGroup* group);
    bool RegisterServiceProvider(const Pyx::PString& provider, KVRServiceProvider* serviceProvider);
    bool UnregisterServiceProvider(const Pyx::PString& provider);

    // The provider that answers for the text, or null.
    KVRServiceProvider* FindServiceProvider(const Pyx::PString& provider);

    bool IsUndoEnabled() const { return undoEnabled; }
    void SetUndoEnabled(bool enabled) { undoEnabled = enabled; }

protected:
    bool undoEnabled = true;

private:
    std::unordered_map<Pyx::PString, KVRServiceProviderGroup*> groups_;
    std::unordered_map<Pyx::PString, KVRServiceProvider*> providers_;
};
