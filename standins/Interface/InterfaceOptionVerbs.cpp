/*
 * Plays the session steps that list, read and change the program's preferences. Each step first
 * finds the options provider through the core's service manager; a lookup that fails has already
 * told the player why, so the step just returns Failed. Values are read through the provider's
 * property services, and a change is validated before it is set.
 */
#include "standins/Interface/InterfaceOptionVerbs.h"

#include "KVR/core/services/KVROptionsProvider.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRService.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

// A missing core, manager or provider ends in the same failure message, and the caller gets null.
KVRServiceProvider* Preferences(Player& player) {
    KVRCore* core = GetCore();
    KVRServiceProviderManager* manager = core ? core->GetServiceProviderManager() : nullptr;
    KVRServiceProvider* provider =
        manager ? manager->FindServiceProvider(KVROptionsProvider::ProviderClass()) : nullptr;
    if (!provider) player.Fail("the preferences are not available");
    return provider;
}

// The service reference is held in a local until the text has been copied, as the property pointer
// refers to the same object. A service that is not a property gives an empty string.
std::string ValueOf(KVRServiceProvider* provider, const PString& id) {
    KVRServiceRef service = provider->GetService(KVROptionsProvider::ProviderClass(), id);
    auto* property = dynamic_cast<KVRPropertyService*>(service.Get());
    return property ? Text(property->ValueText()) : std::string();
}

// The preference a step names, or null after player.Fail.
KVRServiceProvider* Preference(Player& player, const std::string& id) {
    KVRServiceProvider* provider = Preferences(player);
    // When the provider itself is null, Preferences has already reported it, so this falls through
    // to return null without a second message.
    if (provider && !provider->GetService(KVROptionsProvider::ProviderClass(), P(id))) {
        player.Fail("there is no preference " + id + " (options lists them)");
        return nullptr;
    }
    return provider;
}

}  // namespace

StepResult PlayOptions(Player& player, const SessionStep&, float) {
    KVRServiceProvider* provider = Preferences(player);
    if (!provider) return StepResult::Failed;
    Pyx::Array<PString> ids;
    provider->EnumerateServiceIDList(ids, KVRPropertyService::PROPERTY_SERVICE_TYPE);
    std::string line = std::to_string(ids.GetCount()) + " preferences:";
    for (uint32_t i = 0; i < ids.GetCount(); ++i) line += " " + Text(ids[i]) + "=" + ValueOf(provider, ids[i]);
    player.Report(line);
    return StepResult::Done;
}

StepResult PlayGetOption(Player& player, const SessionStep& step, float) {
    // The step must carry the preference's id as its first text.
    const std::string& id = step.texts[0];
    KVRServiceProvider* provider = Preference(player, id);
    if (!provider) return StepResult::Failed;
    player.Report(id + " = " + ValueOf(provider, P(id)));
    return StepResult::Done;
}

StepResult PlaySetOption(Player& player, const SessionStep& step, float) {
    const std::string& id = step.texts[0];
    // The step must carry two texts: the id, then the new value.
    const std::string& value = step.texts[1];
    KVRServiceProvider* provider = Preference(player, id);
    if (!provider) return StepResult::Failed;
    const PString& type = KVRPropertyService::PROPERTY_SERVICE_TYPE;
    PString error;
    // A refused value returns here, before SetServiceValue, so the preference is not touched.
    if (!provider->ValidateServiceValue(KVROptionsProvider::ProviderClass(), type, P(id), P(value), error))
        return player.Fail("the value '" + value + "' does not suit " + id);
    provider->SetServiceValue(KVROptionsProvider::ProviderClass(), type, P(id), P(value));
    // The value is read back from the provider, so the report shows what it now holds and not just
    // what was typed.
    player.Report(id + " set to " + ValueOf(provider, P(id)) + " (saved in the settings)");
    return StepResult::Done;
}

}  // namespace velmora::ui
