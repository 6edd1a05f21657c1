// The engine event the bridge sends when the lightmap server dies:
// lmInterfaceEventNames::ServerExeFailureEvent holds "lmIfaceServerExeFailure",
// interned while the library is loaded.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"

namespace lmif {

struct lmInterfaceEventNames {
    static Pyx::PString ServerExeFailureEvent;
};

}  // namespace lmif
