// A behaviour-manager plug-in for the program tests: one factory of the manager type
// whose instances are behaviour managers named "FixtureBehaviorManager". It brings its
// own copy of the engine's base library, so nothing of the program's state is shared.
#include "standins/KVRCore/KVRManager.h"

namespace {

class FixtureBehaviorManager : public KVRBehaviorManager {
public:
    FixtureBehaviorManager() : KVRBehaviorManager(Pyx::PString(u"FixtureBehaviorManager"), 0) {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Pyx::PluginType* PyxGetPlugins() {
    // The second identifier is the manager plug-in type's (KVRManager::uid).
    return new Pyx::PluginFactoryOf<FixtureBehaviorManager, KVRManager>(
        u"FixtureBehaviorManager", Pyx::UId(std::string_view("8d2e5f10-4c6b-4a3e-9f21-7b0c3d5e6a42")),
        Pyx::UId(std::string_view("6f1d4c2a-9b3e-4e7a-8c51-2d0f7a9b3c11")));
}
