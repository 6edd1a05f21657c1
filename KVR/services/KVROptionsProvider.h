// The preferences as services of the home model's service framework.
//
// KVROptionsProvider (class "OptionsServiceProvider") lists the preference ids, builds a
// property service that shows each preference's current value, checks new values and
// applies them: to the main task's settings (KVRConfig), to the parts of the program the
// preference drives (camera, sound, unit translator, renderer, home), then saves the
// settings to "config.txt" and announces ServicesChanged. Preferences that the running
// renderer cannot take over ask the main task for a restart instead.
//
// Value texts: a bool is "true" or "false" in any letter case, or a base-10 integer
// (non-zero is true); a choice is one of the offered option names; the eye height is a
// decimal number within the service's range (1.2 to 2.13). ValidateServiceValue refuses
// what does not read that way (an unknown autosave choice, a screen size that is not
// offered), and SetServiceValue leaves the setting as it was for such a value.
//
// KVROptionsProviderGroup owns the one provider; the main task registers it with the
// service provider manager. Main thread only.
#pragma once

#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/KVRCore/KVRServiceProvider.h"

class KVROptionsProvider : public KVRServiceProvider {
public:
    static const Pyx::PString& ProviderClass();  // "OptionsServiceProvider"

    bool ValidateServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                              const Pyx::PString& serviceId, const Pyx::PString& value, Pyx::PString& error) override;
    bool SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType, const Pyx::PString& serviceId,
                         const Pyx::PString& value) override;
    KVRServiceRef GetService(const Pyx::PString& provider, const Pyx::PString& serviceId) override;
    void EnumerateServiceIDList(Pyx::Array<Pyx::PString>& ids, const Pyx::PString& serviceType) override;
};

class KVROptionsProviderGroup : public KVRServiceProviderGroup {
public:
    KVROptionsProviderGroup();
    ~KVROptionsProviderGroup() override;
    KVROptionsProviderGroup(const KVROptionsProviderGroup&) = delete;
    KVROptionsProviderGroup& operator=(const KVROptionsProviderGroup&) = delete;

    Pyx::PString GetProviderGroupClass() const override { return KVROptionsProvider::ProviderClass(); }
    KVRServiceProvider* GetServiceProvider(const Pyx::PString&) override { return provider_; }

private:
    KVROptionsProvider* provider_;
};
