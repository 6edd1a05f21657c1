// A test plug-in: it registers its tests with the unit-test manager that the running
// program hands it.
#include <unistd.h>

#include "KVR/core/unittests/KVRUnitTest.h"
#include "KVR/core/unittests/KVRUnitTestManager.h"

namespace {

// Passes when the manager keeps its log in the program's current folder.
class LogTest : public KVRUnitTest {
public:
    LogTest() : KVRUnitTest(Pyx::PString(u"Log is kept"), Pyx::PString(u"Program")) {}
    int Run() override { return access("KVRUnitTests.txt", W_OK) == 0 ? Passed : Failed; }
};

// A test that cannot prepare itself: the manager records it without running it.
class UnpreparedTest : public KVRUnitTest {
public:
    UnpreparedTest() : KVRUnitTest(Pyx::PString(u"Needs a printer"), Pyx::PString(u"Devices")) {}
    bool Init() override { return false; }
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const char* GetLibBuildType() { return "DistBuild"; }
__attribute__((visibility("default"))) int GetBehaviorPluginVers() { return 2; }
__attribute__((visibility("default"))) int KVRRegisterUnitTests(KVRUnitTestManager* manager) {
    manager->SetTimeInitialization(true);
    manager->SetTimeUnInitialization(true);
    manager->AddTest(new LogTest);
    manager->AddTest(new UnpreparedTest);
    return 2;
}
}
