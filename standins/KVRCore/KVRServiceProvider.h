// The home model's service provider base: an object that offers named service
// values to the user interface. Every operation has a neutral default here (no
// services); providers override what they offer.
#pragma once

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"

class KVRServiceProvider {
public:
    virtual ~KVRServiceProvider() = default;
    virtual bool ValidateServiceValue(const Pyx::PString&, const Pyx::PString&) { return false; }
    virtual bool SetServiceValue(const Pyx::PString&, const Pyx::PString&) { return false; }
    virtual bool GetService(const Pyx::PString&, Pyx::PString&) { return false; }
    virtual bool IsServiceVisible(const Pyx::PString&) { return false; }
    virtual bool IsServiceReadOnly(const Pyx::PString&) { return true; }
    virtual bool ShouldAddService(const Pyx::PString&) { return false; }
    virtual bool EnumerateServiceIDList(Pyx::Array<Pyx::PString>&) { return true; }
    virtual bool EnumerateChildServiceProviders(Pyx::Array<KVRServiceProvider*>&) { return true; }
};
