// unit-tests: every plug-in library of the plug-in folders ("PluginDir" options; a
// relative folder lies in the application folder) that exports KVRRegisterUnitTests adds
// its tests to a unit-test manager, which runs them all ("KVRUnitTests.txt" in the current
// folder). The plug-ins stay loaded (and mapped, RTLD_NODELETE) while their tests may be
// in use; the next run drops the last run's manager first.
#pragma once

#include "interface/InterfaceVerbs.h"

namespace velmora::ui {

StepResult PlayUnitTests(Player& player, const SessionStep& step, float seconds);
// Drops the last run's manager and loads the test plug-ins into a new one; how many.
std::size_t LoadUnitTests(LoadedUnitTests& tests);

}  // namespace velmora::ui
