#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"

namespace lmif {

Pyx::PString lmInterfaceEventNames::ServerExeFailureEvent(u"lmIfaceServerExeFailure");

}  // namespace lmif
