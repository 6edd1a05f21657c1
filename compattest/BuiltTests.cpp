#include "compattest/BuiltTests.h"

namespace velmora::compat {

void InstallBuiltTests(TestTable& table) {
    // The system tests, the version tests and the graphics feature tests
    // install themselves here as they are built.
    (void)table;
}

}  // namespace velmora::compat
