// The settings record the main program hands to KVRCore::Init, in its order: the user's
// id, the core data path, the common data, user data and documents folders, one further
// text, a count (1000 by default: the most objects a scene lists at once), an integer and
// a byte of flags.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

struct CoreSettings {
    enum Flag : uint8_t {
        FlagReserved = 1,
        FlagOrthoPlanCamera = 2,
        FlagLowSpecMachine = 4,
        FlagSSAO = 8,
        FlagBloom = 16,
    };

    Pyx::PString userId{u""};
    Pyx::PString corePath{u""};
    Pyx::String commonDataFolder;
    Pyx::String userDataFolder;
    Pyx::String documentsFolder;
    Pyx::PString extra{u""};
    int32_t objectListLimit = 1000;
    int32_t value = 0;
    uint8_t flags = 0;
};

// Class types of the home model's objects, registered once before the first object.
struct KVRClassTypeInfo {
    static void InitClassTypes() { initialised() = true; }
    static bool AreClassTypesInitialised() { return initialised(); }

private:
    static bool& initialised() {
        static bool done = false;
        return done;
    }
};

class KVRBehaviorManager;

// Coordinates the behaviours of the home's objects; made by the main program with the
// render kernel, initialised with the engine options and shut down before the core.
// Behaviour managers are found by name (GetManager; null when none is registered); the
// coordinator does not own them.
class KVRBehaviorCoordinator {
public:
    void AddManager(const Pyx::PString& name, KVRBehaviorManager* manager) {
        RemoveManager(name);
        managers_.emplace_back(name, manager);
    }
    void RemoveManager(const Pyx::PString& name) {
        for (auto it = managers_.begin(); it != managers_.end(); ++it)
            if (it->first == name) {
                managers_.erase(it);
                return;
            }
    }
    KVRBehaviorManager* GetManager(const Pyx::PString& name) const {
        for (const auto& entry : managers_)
            if (entry.first == name) return entry.second;
        return nullptr;
    }

    bool Init(bool succeed = true) {
        initialised_ = succeed;
        return succeed;
    }
    void Shutdown() { shutDown_ = true; }
    bool IsInitialised() const { return initialised_; }
    bool IsShutDown() const { return shutDown_; }

private:
    bool initialised_ = false;
    bool shutDown_ = false;
    std::vector<std::pair<Pyx::PString, KVRBehaviorManager*>> managers_;
};
