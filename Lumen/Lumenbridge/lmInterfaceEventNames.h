// The engine event the bridge sends when the lightmap server dies:
// lmInterfaceEventNames::ServerExeFailureEvent holds "lmIfaceServerExeFailure",
// interned while the library is loaded.
//
// The bridge does not link the engine's event system: the program that loads
// it installs its sender (SetSender), which sends the event with schedule 1 and
// no payload; a send from another thread is queued for the main thread there.
// Without a sender the event goes nowhere.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"

namespace lmif {

struct lmInterfaceEventNames {
    static Pyx::PString ServerExeFailureEvent;

    using Sender = void (*)(const Pyx::PString& name, int schedule);
    static void SetSender(Sender sender);
    static void SendServerFailure();
};

}  // namespace lmif
