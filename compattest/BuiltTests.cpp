/*
 * Fills a test table with adapters that bind each test function to the data it reads. The shorter
 * overload builds both machine sources once and passes them on, so the tests of one table share
 * the same two objects.
 */
#include "compattest/BuiltTests.h"

#include "compattest/SystemTests.h"

namespace velmora::compat {

void InstallBuiltTests(TestTable& table) {
    InstallBuiltTests(table, std::make_shared<const SystemSources>(SystemSources::Machine()),
                      std::make_shared<const GraphicsSources>(GraphicsSources::Machine()));
}

void InstallBuiltTests(TestTable& table, std::shared_ptr<const SystemSources> sources,
                       std::shared_ptr<const GraphicsSources> graphics) {
    using SystemTest = TestResult (*)(const SystemSources&, PyxExtensionCheck&, TestText&, TestText&);
    // The lambda copies the shared pointer, so the sources live as long as the stored operation.
    // It is dereferenced unchecked when a test runs, so it must not be null.
    auto system = [&](int index, SystemTest test) {
        table.SetTest(index, [sources, test](PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
            return test(*sources, suite, summary, detail);
        });
    };
    auto graphic = [&](int index, GraphicsTest test) {
        table.SetTest(index, [graphics, test](PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
            return test(*graphics, suite, summary, detail);
        });
    };
    // The index is the table slot; system and graphics tests are interleaved, so 7 sits between
    // graphics slots.
    system(0, TestWindowsVersion);
    system(1, TestInternet);
    system(2, TestCpu);
    system(3, TestSystemMemory);
    system(4, TestDiskSpace);
    graphic(5, TestOpenGL);
    graphic(6, TestDirectX);
    system(7, TestDesktopMode);
    graphic(8, TestCardType);
    graphic(9, TestDriverAge);
    graphic(10, TestAGPMemory);
    graphic(11, TestVideoMemory);
    graphic(12, TestStencil);
    graphic(13, TestMultiTexture);
    graphic(14, TestDXT);
    graphic(15, TestCombiners);
    graphic(16, TestVertexShaders);
    graphic(17, TestPixelShaders);
    graphic(18, TestBumpMapping);
    graphic(19, TestSphereMap);
    graphic(20, TestCubeMap);
    graphic(21, TestVertexBuffers);
}

}  // namespace velmora::compat
