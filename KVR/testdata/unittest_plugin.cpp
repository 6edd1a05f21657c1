// A test plug-in: it registers its tests with the program's unit-test manager, which it
// reaches (with the GUID maker) through the program's exported symbols.
#include "KVR/core/gdi/KVRGUID.h"
#include "KVR/core/unittests/KVRUnitTest.h"
#include "KVR/core/unittests/KVRUnitTestManager.h"

namespace {

// Passes when the program makes two different 36-character GUIDs.
class GuidTest : public KVRUnitTest {
public:
    GuidTest() : KVRUnitTest(Pyx::PString(u"GUIDs differ"), Pyx::PString(u"Program")) {}
    int Run() override {
        const Pyx::String a = KVRGUID::CreateGUID();
        const Pyx::String b = KVRGUID::CreateGUID();
        return a.View().size() == 36 && a.View() != b.View() ? Passed : Failed;
    }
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
    manager->AddTest(new GuidTest);
    manager->AddTest(new UnpreparedTest);
    return 2;
}
}
