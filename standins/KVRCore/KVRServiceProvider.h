// The home model's service framework, provider side.
//
// A service provider answers for a set of services. The four texts that reach
// ValidateServiceValue and SetServiceValue are, in order: the provider (an object's
// local unique id, or a provider group's class), the service type, the service id and
// the value. GetService answers a new service (one reference for the caller) or an
// empty reference. Every operation has a neutral default: no services, nothing set.
//
// A provider group owns providers of one class and is registered with the service
// provider manager under that class (KVRServiceProviderManager.h).
#pragma once

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRService.h"

class KVRServiceProvider {
public:
    virtual ~KVRServiceProvider() = default;
    // True when the value may be set; `error` may receive a message key.
    virtual bool ValidateServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                      const Pyx::PString& serviceId, const Pyx::PString& value, Pyx::PString& error) {
        return false;
    }
    virtual bool SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                 const Pyx::PString& serviceId, const Pyx::PString& value) {
        return false;
    }
    virtual KVRServiceRef GetService(const Pyx::PString& provider, const Pyx::PString& serviceId) { return {}; }
    virtual bool IsServiceVisible(const Pyx::PString& serviceId) { return true; }
    virtual bool IsServiceReadOnly(const Pyx::PString& serviceId) { return false; }
    virtual bool ShouldAddService(const Pyx::PString& serviceId) { return true; }
    // Appends the ids of the services of that type.
    virtual void EnumerateServiceIDList(Pyx::Array<Pyx::PString>& ids, const Pyx::PString& serviceType) {}
    virtual void EnumerateChildServiceProviders(Pyx::Array<KVRServiceProvider*>& children) {}
};

class KVRServiceProviderGroup {
public:
    virtual ~KVRServiceProviderGroup() = default;
    virtual Pyx::PString GetProviderGroupClass() const = 0;
    virtual KVRServiceProvider* GetServiceProvider(const Pyx::PString& providerName) = 0;
};
