// The behaviour coordinator: coordinates the behaviours of the home's objects through
// its behaviour managers. The main program makes it with the render kernel, initialises
// it with the engine options, hands it to the core, lets it make its managers once the
// database exists (CreateManagers), updates it every frame, shuts it down before the
// core and deletes it.
//
// CreateManagers makes the home model's own manager (the dragging interface,
// KVRDraggingInterface.h) and one instance of every plug-in of the manager type
// (KVRManager::uid) that the engine's plug-in system knows, opening its library when it
// is not open yet; a plug-in whose library does not open, that makes no instance or
// whose Initialize fails is logged on "KVRBehaviorCoordinator" and left out. Each
// manager made is logged ("Behaviour manager created: <name>"). Plug-in managers are
// registered under their plug-in's name.
//
// Managers are found by name (GetManager; null when none is registered). The
// coordinator owns the managers it made (released when it is deleted, after their
// Shutdown); managers added with AddManager stay their owner's. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"

class KVRBehaviorManager;
class KVRManager;
namespace Pyx {
class Options;
class RenderKernel;
}

class KVRBehaviorCoordinator {
public:
    explicit KVRBehaviorCoordinator(Pyx::RenderKernel* kernel = nullptr);
    ~KVRBehaviorCoordinator();
    KVRBehaviorCoordinator(const KVRBehaviorCoordinator&) = delete;
    KVRBehaviorCoordinator& operator=(const KVRBehaviorCoordinator&) = delete;

    // Keeps the options for the managers; false when a test made it fail.
    bool Init(const Pyx::Options* options);
    bool CreateManagers();
    void Update(float seconds);
    // Shuts every manager down, once.
    void Shutdown();

    void AddManager(const Pyx::PString& name, KVRManager* manager);
    void RemoveManager(const Pyx::PString& name);
    KVRManager* GetManager(const Pyx::PString& name) const;

    // What tests read back.
    Pyx::RenderKernel* GetRenderKernel() const { return kernel_; }
    bool IsInitialised() const { return initialised_; }
    bool AreManagersCreated() const { return managersCreated_; }
    bool IsShutDown() const { return shutDown_; }
    uint32_t GetUpdateCount() const { return updates_; }
    std::vector<std::u16string> GetManagerNames() const;
    // Makes the next Init fail.
    static void FailNextInit(bool fail);

private:
    Pyx::RenderKernel* kernel_;
    const Pyx::Options* options_ = nullptr;
    bool initialised_ = false;
    bool managersCreated_ = false;
    bool shutDown_ = false;
    uint32_t updates_ = 0;
    std::vector<std::pair<Pyx::PString, KVRManager*>> managers_;
    std::vector<KVRManager*> owned_;  // one reference each (plug-in instances)
    std::unique_ptr<KVRBehaviorManager> dragging_;
};
