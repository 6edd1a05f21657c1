// The engine event the bridge sends when the lightmap server dies:
// lmInterfaceEventNames::ServerExeFailureEvent holds "lmIfaceServerExeFailure",
// interned while the library is loaded.
//
// The bridge does not link the engine's event system: the program that loads
// it installs the sender (SetSender; lmInterfaceEventSender.h has the one that
// hands events to the engine's event system), which gets the event's name, its
// schedule (1) and the record of the sending source file, with no payload. The
// report comes from the process watch's thread; the event system queues every
// send from a thread other than the main one and delivers it there. Without a
// sender the event goes nowhere.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/PyxCore/PyxEventMsg.h"

namespace lmif {

struct lmInterfaceEventNames {
    static Pyx::PString ServerExeFailureEvent;

    using Sender = void (*)(const Pyx::PString& name, int schedule, const Pyx::SendInfo* info);
    static void SetSender(Sender sender);
    static void SendServerFailure(const Pyx::SendInfo* info);
};

}  // namespace lmif
