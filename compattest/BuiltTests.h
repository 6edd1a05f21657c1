// The tests this build has. InstallBuiltTests puts the operation of every test
// that is built into its slot of the table; the slots of tests not built yet
// stay empty, so the runner skips them and nothing reports them. The tests read
// the machine through `sources` (this machine by default).
#pragma once

#include <memory>

#include "compattest/SystemSources.h"
#include "compattest/TestTable.h"

namespace velmora::compat {

void InstallBuiltTests(TestTable& table);
void InstallBuiltTests(TestTable& table, std::shared_ptr<const SystemSources> sources);

}  // namespace velmora::compat
