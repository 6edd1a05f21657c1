#include "interface/InterfaceUnitTestVerbs.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#include "KVR/core/KVRTask.h"
#include "KVR/core/unittests/KVRUnitTestManager.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxOptions.h"
#include "platform/PathText.h"

namespace velmora::ui {

namespace {

// The plug-in folders, a relative one in the application folder (the current folder may
// be a home's).
std::vector<std::filesystem::path> PluginFolders(KVRTask* task) {
    std::vector<std::filesystem::path> paths;
    const auto folders = task->GetOS() ? task->GetOS()->GetOptions().GetAll(u"PluginDir")
                                       : std::vector<std::u16string>();
    for (std::u16string folder : folders) {
        std::erase(folder, u'"');
        std::filesystem::path path = velmora::platform::OsPath(folder);
        if (path.is_relative()) path = velmora::platform::OsPath(KVRTask::GetApplicationFolderPath().View()) / path;
        paths.push_back(path);
    }
    return paths;
}

// Loads the test plug-ins of `folder` into `tests`; how many it added.
std::size_t AddPlugins(const std::filesystem::path& folder, LoadedUnitTests& tests) {
    std::size_t plugins = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".so") continue;
        // A test plug-in stays mapped once loaded (its tests' texts live in it until the
        // program ends).
        void* library = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) continue;
        using Register = int (*)(KVRUnitTestManager*);
        auto add = reinterpret_cast<Register>(dlsym(library, "KVRRegisterUnitTests"));
        if (!add) {
            dlclose(library);
            continue;
        }
        add(tests.manager.get());
        ++plugins;
        tests.plugins.push_back(library);
    }
    return plugins;
}

}  // namespace

LoadedUnitTests::LoadedUnitTests() = default;

void LoadedUnitTests::Unload() {
    manager.reset();  // the tests' code lies in the plug-ins
    for (void* library : plugins) dlclose(library);
    plugins.clear();
}

LoadedUnitTests::~LoadedUnitTests() { Unload(); }

std::size_t LoadUnitTests(LoadedUnitTests& tests) {
    tests.Unload();
    tests.manager = std::make_unique<KVRUnitTestManager>();
    std::size_t plugins = 0;
    for (const auto& folder : PluginFolders(GetTask())) plugins += AddPlugins(folder, tests);
    return plugins;
}

StepResult PlayUnitTests(Player& player, const SessionStep&, float) {
    LoadedUnitTests& tests = player.state.unitTests;
    const std::size_t plugins = LoadUnitTests(tests);
    const uint32_t count = tests.manager->GetTestCount();
    tests.manager->ExecuteAllTests();
    player.Report("ran " + Count(count, "unit test") + " of " + Count(plugins, "test plug-in") + "; their log is " + (std::filesystem::current_path() / "KVRUnitTests.txt").string());
    return StepResult::Done;
}

}  // namespace velmora::ui
