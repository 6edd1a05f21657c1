// The sender of the bridge's events for a program that links the engine's
// event system: install it with
//   lmif::lmInterfaceEventNames::SetSender(&lmif::SendThroughEventSystem);
// It sends the event by name with its schedule and sender record, no
// obsolescence key and no payload. Sent from another thread (the process
// watch's), the event is queued and reaches the listeners on the main thread
// when the task loop pumps the queue. Nothing is sent while the event system
// does not exist.
#pragma once

#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace lmif {

inline void SendThroughEventSystem(const Pyx::PString& name, int schedule, const Pyx::SendInfo* info) {
    Pyx::EventSystem* events = Pyx::EventSystem::singleton;
    if (!events) return;
    Pyx::EventObsolescence* noKey = nullptr;
    events->SendEvent(name, static_cast<Pyx::EventSchedule>(schedule), info, noKey, nullptr);
}

}  // namespace lmif
