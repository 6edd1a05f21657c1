/*
 * Builds the behaviour managers, finds them by name and passes the frame updates on to them.
 * CreateManagers fills two lists: managers_ maps names to pointers for lookup and updates, while
 * owned_ holds the references to plug-in instances that the destructor releases. A manager put in
 * through AddManager is in managers_ alone, so its lifetime stays with the caller, who has to
 * remove it before deleting it. Shutdown comes before any release, and the destructor calls it in
 * case nobody did.
 */
#include "standins/KVRCore/KVRBehaviorCoordinator.h"

#include <atomic>

#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRDraggingInterface.h"
#include "standins/KVRCore/KVRManager.h"
#include "standins/PyxCore/PyxPlugin.h"

namespace {

// Static to the program, not to one coordinator, because FailNextInit is called before the
// coordinator it is meant for need exist.
std::atomic<bool> g_failNextInit{false};

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRBehaviorCoordinator");
    return client;
}

void LogCreated(const std::u16string& name) {
    Log()->OutputString(Pyx::LogClient::LevelWarning, u"Behaviour manager created: %s", name.c_str());
}

}  // namespace

KVRBehaviorCoordinator::KVRBehaviorCoordinator(Pyx::RenderKernel* kernel) : kernel_(kernel) {}

// The name list is emptied before the references are released, so that no lookup can return a
// manager that is already gone.
KVRBehaviorCoordinator::~KVRBehaviorCoordinator() {
    Shutdown();
    managers_.clear();
    for (KVRManager* manager : owned_) manager->ReleaseReference();
    owned_.clear();
    dragging_.reset();
}

void KVRBehaviorCoordinator::FailNextInit(bool fail) { g_failNextInit.store(fail); }

bool KVRBehaviorCoordinator::Init(const Pyx::Options* options) {
    options_ = options;
    // The exchange reads and clears the flag in one step, so one request fails one Init and the
    // following call succeeds again.
    initialised_ = !g_failNextInit.exchange(false);
    return initialised_;
}

bool KVRBehaviorCoordinator::CreateManagers() {
    if (managersCreated_) return true;
    // Set before the work starts, so a second call returns true at once and makes no second set of
    // managers, even when some plug-ins were left out.
    managersCreated_ = true;
    dragging_ = std::make_unique<KVRDraggingInterface>();
    AddManager(KVRDraggingInterface::Name, dragging_.get());
    LogCreated(std::u16string(KVRDraggingInterface::Name.View()));
    for (Pyx::PluginConfig* plugin : Pyx::PluginCollection(KVRManager::uid)) {
        const std::u16string& name = plugin->GetName();
        if (!plugin->GetLibrary()->IsOpen() && !plugin->GetLibrary()->Open()) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"Unable to open the behaviour manager plug-in %s",
                                name.c_str());
            continue;
        }
        auto* manager = static_cast<KVRManager*>(plugin->CreateInstance());
        if (!manager) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"The plug-in %s made no behaviour manager", name.c_str());
            continue;
        }
        if (!manager->Initialize()) {
            Log()->OutputString(Pyx::LogClient::LevelError, u"The behaviour manager %s did not initialise",
                                name.c_str());
            // The instance is not in owned_ yet, so its one reference has to be given back here.
            manager->ReleaseReference();
            continue;
        }
        // From here the destructor releases the instance, even if a later manager of the same name
        // replaces it in managers_.
        owned_.push_back(manager);
        AddManager(Pyx::PString(std::u16string_view(name)), manager);
        LogCreated(name);
    }
    return true;
}

void KVRBehaviorCoordinator::Update(float seconds) {
    ++updates_;
    // Managers that are not KVRBehaviorManagers have no per-frame work and are passed over by the
    // cast.
    for (auto& entry : managers_)
        if (auto* behaviors = dynamic_cast<KVRBehaviorManager*>(entry.second)) behaviors->Update(seconds);
}

void KVRBehaviorCoordinator::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    for (KVRManager* manager : owned_) manager->Shutdown();
}

void KVRBehaviorCoordinator::AddManager(const Pyx::PString& name, KVRManager* manager) {
    // Names stay unique: a second manager of a name replaces the first and goes to the end of the
    // update order.
    RemoveManager(name);
    managers_.emplace_back(name, manager);
}

void KVRBehaviorCoordinator::RemoveManager(const Pyx::PString& name) {
    for (auto it = managers_.begin(); it != managers_.end(); ++it)
        if (it->first == name) {
            managers_.erase(it);
            return;
        }
}

KVRManager* KVRBehaviorCoordinator::GetManager(const Pyx::PString& name) const {
    for (const auto& entry : managers_)
        if (entry.first == name) return entry.second;
    return nullptr;
}

std::vector<std::u16string> KVRBehaviorCoordinator::GetManagerNames() const {
    std::vector<std::u16string> names;
    for (const auto& entry : managers_) names.emplace_back(entry.first.View());
    return names;
}
