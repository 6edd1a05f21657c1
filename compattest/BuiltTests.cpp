#include "compattest/BuiltTests.h"

#include "compattest/SystemTests.h"

namespace velmora::compat {

void InstallBuiltTests(TestTable& table) {
    InstallBuiltTests(table, std::make_shared<const SystemSources>(SystemSources::Machine()));
}

void InstallBuiltTests(TestTable& table, std::shared_ptr<const SystemSources> sources) {
    using SystemTest = TestResult (*)(const SystemSources&, PyxExtensionCheck&, TestText&, TestText&);
    auto install = [&](int index, SystemTest test) {
        table.SetTest(index, [sources, test](PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
            return test(*sources, suite, summary, detail);
        });
    };
    install(0, TestWindowsVersion);
    // The internet test (TestInternet) is built and tested on fixture lookups; it
    // joins the suite once the installer runs under test can answer its lookup.
    install(2, TestCpu);
    install(3, TestSystemMemory);
    install(4, TestDiskSpace);
    install(7, TestDesktopMode);
}

}  // namespace velmora::compat
