// The tests this build has. InstallBuiltTests puts the operation of every test
// that is built into its slot of the table; the slots of tests not built yet
// stay empty, so the runner skips them and nothing reports them.
#pragma once

#include "compattest/TestTable.h"

namespace velmora::compat {

void InstallBuiltTests(TestTable& table);

}  // namespace velmora::compat
