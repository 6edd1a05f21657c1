// Test support for the event system (included by tests only): a fresh event system for
// a fixture, a payload that counts its live copies and a listener that records each
// delivery.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace Pyx::testing {

// The event system as a fixture's own: a new one for its life, whatever an earlier test left
// queued or registered, and none left behind for the next. The calling thread is its main
// thread. A fixture declares it before every member that registers with the event system.
class FreshEventSystem {
public:
    FreshEventSystem() {
        EventSystem::StaticShutdown();
        EventSystem::StaticInit();
    }
    ~FreshEventSystem() { EventSystem::StaticShutdown(); }
    FreshEventSystem(const FreshEventSystem&) = delete;
    FreshEventSystem& operator=(const FreshEventSystem&) = delete;
};

inline const PString kCountedName{u"Counted_Test"};

struct CountedPayload : EventMsgTemplate<kCountedName, 1, CountedPayload> {
    static inline std::atomic<int> live{0};
    explicit CountedPayload(int v = 0) : value(v) { ++live; }
    CountedPayload(const CountedPayload& o) : EventMsgTemplate(o), value(o.value) { ++live; }
    ~CountedPayload() override { --live; }
    int value;
};

struct Delivery {
    PString name;
    int value;  // -1 without payload
    std::thread::id thread;
    void* userData;
};

class Recorder {
public:
    void On(const PString& name, EventMsgBase* payload) {
        MutexLock g(mutex_);
        int v = payload && payload->GetName() == kCountedName ? static_cast<CountedPayload*>(payload)->value : -1;
        deliveries_.push_back(
            Delivery{name, v, std::this_thread::get_id(), EventSystem::GetSingleton()->GetCurrentUserData()});
    }
    void Listen(const PString& name) {
        EventCallBackExternal h(new EventCallCppP<Recorder>(PString(u"Recorder::On"), this, &Recorder::On));
        EventSystem::GetSingleton()->ExpressInterest(name, h, true);
    }
    bool Revoke(const PString& name) {
        EventCallBackExternal h(new EventCallCppP<Recorder>(PString(u"Recorder::On"), this, &Recorder::On));
        return EventSystem::GetSingleton()->RevokeInterest(name, h);
    }
    std::vector<Delivery> Take() {
        MutexLock g(mutex_);
        return std::move(deliveries_);
    }
    std::vector<int> Values() {
        std::vector<int> v;
        for (const auto& d : Take())
            v.push_back(d.value);
        return v;
    }

private:
    CheckedMutex mutex_;
    std::vector<Delivery> deliveries_ VELMORA_GUARDED_BY(mutex_);
};

}  // namespace Pyx::testing
