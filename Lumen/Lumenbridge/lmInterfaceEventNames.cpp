/*
 * Routes the failure event through one process-wide callback that can be replaced atomically.
 */
#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"

#include <atomic>

namespace lmif {

Pyx::PString lmInterfaceEventNames::ServerExeFailureEvent(u"lmIfaceServerExeFailure");

namespace {
std::atomic<lmInterfaceEventNames::Sender> g_sender{nullptr};
}

void lmInterfaceEventNames::SetSender(Sender sender) { g_sender.store(sender); }

void lmInterfaceEventNames::SendServerFailure(const Pyx::SendInfo* info) {
    // A single load makes the pointer tested the one called, even if SetSender runs in between.
    if (Sender s = g_sender.load()) s(ServerExeFailureEvent, 1, info);
}

}  // namespace lmif
