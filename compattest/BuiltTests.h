// The tests of the suite. InstallBuiltTests puts the operation of each of the
// 22 tests into its slot of the table. The system tests read the machine
// through `sources`, the graphics tests through `graphics` (its Direct3D side
// from the fixture machine named by $VELMORA_DIRECTX_MACHINE, else a machine
// without DirectX); both are this machine by default.
#pragma once

#include <memory>

#include "compattest/GraphicsTests.h"
#include "compattest/SystemSources.h"
#include "compattest/TestTable.h"

namespace velmora::compat {

void InstallBuiltTests(TestTable& table);
void InstallBuiltTests(TestTable& table, std::shared_ptr<const SystemSources> sources,
                       std::shared_ptr<const GraphicsSources> graphics);

}  // namespace velmora::compat
