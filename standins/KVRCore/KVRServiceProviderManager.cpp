/*
 * Routes each service call to the provider its first text names, then hands the call on with that
 * same text, so one provider can answer under several names. FindServiceProvider makes that choice
 * for all of them, and the calls answer false or an empty reference when it finds none. The
 * register and unregister methods fill the two tables it searches, which hold plain pointers.
 */
#include "standins/KVRCore/KVRServiceProviderManager.h"

#include "Pyx/PyxBasis/PyxFormat.h"
#include "standins/KVRCore/KVRObject.h"

const Pyx::PString KVRPropertyService::PROPERTY_SERVICE_TYPE{u"PropertyService"};

// %g keeps six significant digits and drops trailing zeros: 2.0 gives "2", 0.25 gives "0.25", and
// 1234567 gives "1.23457e+06".
Pyx::PString KVRNumericPropertyService::ValueText() const {
    return Pyx::PString(std::u16string_view(Pyx::StrFormatW(u"%g", static_cast<double>(value_))));
}

KVRServiceProvider* KVRServiceProviderManager::FindServiceProvider(const Pyx::PString& provider) {
    // A matching group ends the search: if it answers null, neither the single providers nor the
    // home's objects are tried.
    if (auto group = groups_.find(provider); group != groups_.end())
        return group->second->GetServiceProvider(provider);
    auto found = providers_.find(provider);
    if (found != providers_.end())
        return found->second;
    // Every object of the home answers for its own id.
    return KVRObject::GetObjectByLocalUniqueID(provider);
}

bool KVRServiceProviderManager::EnumerateServices(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                                  Pyx::Array<Pyx::PString>& ids) {
    KVRServiceProvider* found = FindServiceProvider(provider);
    if (!found) return false;
    found->EnumerateServiceIDList(ids, serviceType);
    return true;
}

bool KVRServiceProviderManager::GetServices(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                            std::vector<KVRServiceRef>& services) {
    KVRServiceProvider* found = FindServiceProvider(provider);
    if (!found) return false;
    Pyx::Array<Pyx::PString> ids;
    found->EnumerateServiceIDList(ids, serviceType);
    // An id for which the provider returns an empty reference is skipped, so fewer services than
    // ids may come back. They are appended to what `services` already holds, and true means only
    // that the provider was found.
    for (uint32_t i = 0; i < ids.GetCount(); ++i)
        if (KVRServiceRef service = found->GetService(provider, ids[i])) services.push_back(std::move(service));
    return true;
}

KVRServiceRef KVRServiceProviderManager::GetService(const Pyx::PString& provider, const Pyx::PString& serviceId) {
    KVRServiceProvider* found = FindServiceProvider(provider);
    return found ? found->GetService(provider, serviceId) : KVRServiceRef();
}

bool KVRServiceProviderManager::SetServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                                const Pyx::PString& serviceId, const Pyx::PString& value,
                                                const Pyx::ConfigData*) {
    KVRServiceProvider* found = FindServiceProvider(provider);
    // False covers both an unknown provider and one that refused the value; the caller cannot tell
    // them apart here.
    return found && found->SetServiceValue(provider, serviceType, serviceId, value);
}

bool KVRServiceProviderManager::ValidateServiceValue(const Pyx::PString& provider, const Pyx::PString& serviceType,
                                                     const Pyx::PString& serviceId, const Pyx::PString& value,
                                                     Pyx::PString& error) {
    KVRServiceProvider* found = FindServiceProvider(provider);
    return found && found->ValidateServiceValue(provider, serviceType, serviceId, value, error);
}

bool KVRServiceProviderManager::RegisterServiceProviderGroup(KVRServiceProviderGroup* group) {
    if (!group) return false;
    // The class is asked for again when unregistering, so a group must keep answering the same one
    // while it is registered.
    groups_[group->GetProviderGroupClass()] = group;
    return true;
}

bool KVRServiceProviderManager::UnregisterServiceProviderGroup(KVRServiceProviderGroup* group) {
    if (!group) return false;
    auto found = groups_.find(group->GetProviderGroupClass());
    // Only the group now in the table can take its entry out: once B has replaced A under one
    // class, unregistering A returns false and leaves B in place.
    if (found == groups_.end() || found->second != group) return false;
    groups_.erase(found);
    return true;
}

bool KVRServiceProviderManager::RegisterServiceProvider(const Pyx::PString& provider,
                                                        KVRServiceProvider* serviceProvider) {
    if (!serviceProvider || provider.IsNull()) return false;
    // A later provider under the same text takes the place of the earlier one.
    providers_[provider] = serviceProvider;
    return true;
}

bool KVRServiceProviderManager::UnregisterServiceProvider(const Pyx::PString& provider) {
    // This goes by the text alone, unlike the group version: whichever provider holds it now is
    // removed, and false means none did.
    return providers_.erase(provider) > 0;
}
