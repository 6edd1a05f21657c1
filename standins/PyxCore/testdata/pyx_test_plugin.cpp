// A plug-in library for the plug-in system tests: one factory of "TestWidget"
// instances, of the test widget plug-in type. Each instance counts itself in a
// variable the test reads through the export PyxTestLiveWidgets, and holds an
// interned name from the library's own copy of the base library.
#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/PyxCore/PyxPluginType.h"

namespace {

int g_live = 0;

class TestWidgetBase : public Pyx::PluginInstance {
public:
    virtual int Answer() const = 0;
};

class TestWidget : public TestWidgetBase {
public:
    TestWidget() { ++g_live; }
    ~TestWidget() override { --g_live; }
    int Answer() const override { return 42; }

private:
    Pyx::PString name_{u"TestWidget"};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Pyx::PluginType* PyxGetPlugins() {
    return new Pyx::PluginFactoryOf<TestWidget, TestWidgetBase>(u"TestWidget",
                                                               Pyx::UId("6a1f0c3e-2b7d-4c55-9e0a-1d2c3b4a5f60"),
                                                               Pyx::UId("0b9e8d7c-6f5a-4e3d-8c2b-1a0f9e8d7c6b"));
}

extern "C" __attribute__((visibility("default"))) int PyxTestLiveWidgets() { return g_live; }

extern "C" __attribute__((visibility("default"))) int PyxTestWidgetAnswer(Pyx::PluginInstance* instance) {
    return static_cast<TestWidgetBase*>(instance)->Answer();
}
