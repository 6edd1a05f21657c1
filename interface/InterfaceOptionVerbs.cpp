#include "interface/InterfaceOptionVerbs.h"

#include <cstdio>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRTask.h"
#include "KVR/services/KVROptionsProvider.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "interface/InterfaceMessages.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRService.h"
#include "standins/KVRCore/KVRServiceProviderManager.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

KVRServiceProvider* Preferences(Player& player) {
    KVRCore* core = GetCore();
    KVRServiceProviderManager* manager = core ? core->GetServiceProviderManager() : nullptr;
    KVRServiceProvider* provider =
        manager ? manager->FindServiceProvider(KVROptionsProvider::ProviderClass()) : nullptr;
    if (!provider) player.Fail("the preferences are not available");
    return provider;
}

// A preference's value in words: a switch is on or off, an option its words, a number or
// a size as it is; a preference the picture settings do not offer now has none.
std::string ValueOf(KVRServiceProvider* provider, const PString& id) {
    KVRServiceRef service = provider->GetService(KVROptionsProvider::ProviderClass(), id);
    auto* property = dynamic_cast<KVRPropertyService*>(service.Get());
    if (!property) return "not offered now";
    const PString value = property->ValueText();
    if (property->GetKind() == KVRPropertyService::KindBool) return value.View() == u"0" ? "off" : "on";
    return PreferenceText(value.View());
}

std::string NameOf(const std::string& id) { return PreferenceText(Pyx::Utf8ToUtf16(id)); }

std::string Decimal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The values set-option takes for a preference, in words: a switch takes true or false,
// a number its range, a choice one of its option ids (each with its words when they
// differ).
std::string Allowed(KVRServiceProvider* provider, const PString& id) {
    KVRServiceRef service = provider->GetService(KVROptionsProvider::ProviderClass(), id);
    auto* property = dynamic_cast<KVRPropertyService*>(service.Get());
    if (!property) return "";
    if (auto* number = dynamic_cast<KVRNumericPropertyService*>(property))
        return "a number from " + Decimal(number->GetMinimum()) + " to " + Decimal(number->GetMaximum());
    if (auto* choice = dynamic_cast<KVROptionsPropertyService*>(property)) {
        std::string list;
        const Pyx::Array<PString>& options = choice->GetOptions();
        for (uint32_t i = 0; i < options.GetCount(); ++i) {
            const std::string option = Text(options[i]);
            const std::string words = PreferenceText(options[i].View());
            list += (i ? ", " : "") + option + (words == option ? "" : " for " + words);
        }
        return "one of " + list;
    }
    return "true (on) or false (off)";
}

// A preference as `options` lists it: its name, its id, its value and what it takes.
std::string Described(KVRServiceProvider* provider, const PString& id) {
    const std::string allowed = Allowed(provider, id);
    return PreferenceText(id.View()) + " [" + Text(id) + "]: " + ValueOf(provider, id) +
           (allowed.empty() ? "" : "; takes " + allowed);
}

// Whether `options` lists the preference `id` (offered now or not).
bool Listed(KVRServiceProvider* provider, const std::string& id) {
    Pyx::Array<PString> ids;
    provider->EnumerateServiceIDList(ids, KVRPropertyService::PROPERTY_SERVICE_TYPE);
    const PString wanted = P(id);
    for (uint32_t i = 0; i < ids.GetCount(); ++i)
        if (ids[i] == wanted) return true;
    return false;
}

// The preference a step names, or null after player.Fail: one that is listed but not
// offered now (the picture settings or the display leave it out) is answered as such.
KVRServiceProvider* Preference(Player& player, const std::string& id) {
    KVRServiceProvider* provider = Preferences(player);
    if (provider && !provider->GetService(KVROptionsProvider::ProviderClass(), P(id))) {
        if (Listed(provider, id))
            player.Fail("the preference " + NameOf(id) + " [" + id +
                        "] is not offered now (it depends on the picture settings and the display)");
        else
            player.Fail("there is no preference " + id + " (options lists them)");
        return nullptr;
    }
    return provider;
}

// Whether `value` is one of a choice preference's option names (true for a preference
// that is not a choice).
bool OneOfItsOptions(KVRServiceProvider* provider, const std::string& id, const std::string& value) {
    KVRServiceRef service = provider->GetService(KVROptionsProvider::ProviderClass(), P(id));
    auto* choice = dynamic_cast<KVROptionsPropertyService*>(service.Get());
    if (!choice) return true;
    const Pyx::Array<PString>& options = choice->GetOptions();
    const PString wanted = P(value);
    for (uint32_t i = 0; i < options.GetCount(); ++i)
        if (options[i] == wanted) return true;
    return false;
}

}  // namespace

StepResult PlayOptions(Player& player, const SessionStep&, float) {
    KVRServiceProvider* provider = Preferences(player);
    if (!provider) return StepResult::Failed;
    Pyx::Array<PString> ids;
    provider->EnumerateServiceIDList(ids, KVRPropertyService::PROPERTY_SERVICE_TYPE);
    // A line for each: its words, [the id set-option takes]: its value; what it takes.
    player.Report(Count(ids.GetCount(), "preference") + " (name [id]: value; the values set-option takes):");
    for (uint32_t i = 0; i < ids.GetCount(); ++i) player.Report("  " + Described(provider, ids[i]));
    return StepResult::Done;
}

StepResult PlayGetOption(Player& player, const SessionStep& step, float) {
    const std::string& id = step.texts[0];
    KVRServiceProvider* provider = Preference(player, id);
    if (!provider) return StepResult::Failed;
    player.Report(NameOf(id) + ": " + ValueOf(provider, P(id)));
    return StepResult::Done;
}

StepResult PlaySetOption(Player& player, const SessionStep& step, float) {
    const std::string& id = step.texts[0];
    const std::string& value = step.texts[1];
    KVRServiceProvider* provider = Preference(player, id);
    if (!provider) return StepResult::Failed;
    const PString& type = KVRPropertyService::PROPERTY_SERVICE_TYPE;
    // A choice takes only its own option names, whatever the provider would let through.
    if (!OneOfItsOptions(provider, id, value))
        return player.Fail("the value '" + value + "' is not an option of the preference " + NameOf(id) + ": it takes " +
                           Allowed(provider, P(id)));
    PString error;
    if (!provider->ValidateServiceValue(KVROptionsProvider::ProviderClass(), type, P(id), P(value), error)) {
        // The cause: what the provider said, and what the preference takes.
        const std::string said = error.IsNull() || error.Length() == 0 ? "" : " (" + Text(error) + ")";
        const std::string allowed = Allowed(provider, P(id));
        return player.Fail("the value '" + value + "' does not suit the preference " + NameOf(id) + said +
                           (allowed.empty() ? "" : ": it takes " + allowed));
    }
    const Marks before = player.Mark();
    provider->SetServiceValue(KVROptionsProvider::ProviderClass(), type, P(id), P(value));
    // The settings file keeps the change only when it could be written.
    const KVRConfig* config = GetTask() ? GetTask()->GetConfig() : nullptr;
    if (!config || config->LastSaveFailed()) {
        std::string why = player.WhySince(before);
        if (why.ends_with(".")) why.pop_back();
        player.Report(NameOf(id) + " set to " + ValueOf(provider, P(id)) +
                      " for this run only: the settings could not be saved (" + why +
                      "), so the next start has the earlier value");
        return StepResult::Done;
    }
    player.Report(NameOf(id) + " set to " + ValueOf(provider, P(id)) + " (saved in the settings)");
    return StepResult::Done;
}

}  // namespace velmora::ui
