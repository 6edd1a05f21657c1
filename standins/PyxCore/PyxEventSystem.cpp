/*
 * Routes named events to listeners, either straight through Deliver or by way of a queue that
 * ProcessQueue drains on the main thread. Both SendEvent overloads choose the path from the
 * schedule and the calling thread, and Enqueue stores what cannot run now. One mutex guards the
 * queue, the listener table, the key table and the main thread id. It is not held while a listener
 * runs, so listeners may send, register or revoke from inside a call.
 */
#include "standins/PyxCore/PyxEventSystem.h"

#include <algorithm>

namespace Pyx {

std::atomic<EventSystem*> EventSystem::singleton{nullptr};

namespace {
// Orders creation and deletion of the singleton; readers load the pointer without it.
Pyx::CheckedMutex g_singletonLock;
}

void EventSystem::StaticInit() { (void)GetSingleton(); }

EventSystem* EventSystem::GetSingleton() {
    if (EventSystem* s = singleton.load(std::memory_order_acquire))
        return s;
    Pyx::MutexLock guard(g_singletonLock);
    // Loaded again under the lock because another thread may have created the system between the
    // first check and here; the release store below pairs with the acquire loads, so readers see a
    // fully constructed object.
    EventSystem* s = singleton.load(std::memory_order_acquire);
    if (!s) {
        s = new EventSystem;
        singleton.store(s, std::memory_order_release);
    }
    return s;
}

void EventSystem::StaticShutdown() {
    EventSystem* s;
    {
        Pyx::MutexLock guard(g_singletonLock);
        s = singleton.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete s;
}

EventSystem::EventSystem() : mainThread_(std::this_thread::get_id()) {}

EventSystem::~EventSystem() {
    std::deque<Pending> pending;
    {
        Pyx::MutexLock guard(lock_);
        pending.swap(queue_);
        listeners_.clear();
    }
    for (auto& p : pending)
        if (p.payload)
            p.payload->ReleaseReference();
}

// The constructor records whichever thread first reached GetSingleton, so App::Init calls this
// after StaticInit in case another thread got there earlier.
void EventSystem::SetMainThread() {
    Pyx::MutexLock guard(lock_);
    mainThread_ = std::this_thread::get_id();
}

bool EventSystem::IsMainThread() const {
    Pyx::MutexLock guard(lock_);
    return mainThread_ == std::this_thread::get_id();
}

EventObsolescence* EventSystem::RegisterObsolescenceKey(const PString& key) {
    Pyx::MutexLock guard(lock_);
    auto& slot = keys_[std::u16string(key.View())];
    if (!slot)
        slot = std::make_unique<EventObsolescence>(key);
    return slot.get();
}

bool EventSystem::SendEvent(const PString& name, EventSchedule schedule, const SendInfo* info, EventObsolescence* const& key,
                            void* userData) {
    if (name.IsNull())
        return false;
    if (schedule == EventScheduleImmediate && IsMainThread()) {
        Deliver(name, nullptr, userData, info);
        return true;
    }
    // An immediate send from another thread also ends up here. The info and userData pointers are
    // stored as they are, so they must stay valid until delivery.
    return Enqueue(name, nullptr, key, userData, info);
}

bool EventSystem::SendEvent(EventMsgBase& payload, EventSchedule schedule, const SendInfo* info, EventObsolescence* const& key,
                            void* userData) {
    if (payload.GetName().IsNull())
        return false;
    if (schedule == EventScheduleImmediate && IsMainThread()) {
        Deliver(payload.GetName(), &payload, userData, info);
        return true;
    }
    return Enqueue(payload.GetName(), &payload, key, userData, info);
}

bool EventSystem::Enqueue(const PString& name, const EventMsgBase* payload, EventObsolescence* key, void* userData,
                          const SendInfo* info) {
    Pending p;
    p.name = name;
    // Cloned before the lock is taken, so the payload's copy constructor never runs under it.
    p.payload = payload ? payload->Clone() : nullptr;
    p.key = key;
    p.userData = userData;
    p.info = info;
    EventMsgBase* replaced = nullptr;
    {
        Pyx::MutexLock guard(lock_);
        if (key) {
            // Keys are compared by pointer. Since each keyed send removes its predecessor, at most
            // one match can be waiting: with A(K), B queued, sending C(K) leaves B, C.
            auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Pending& q) { return q.key == key; });
            if (it != queue_.end()) {
                replaced = it->payload;
                queue_.erase(it);
            }
        }
        queue_.push_back(std::move(p));
    }
    if (replaced)
        replaced->ReleaseReference();
    return true;
}

void EventSystem::Deliver(const PString& name, EventMsgBase* payload, void* userData, const SendInfo* info) {
    std::vector<RegistrationPtr> targets;
    {
        Pyx::MutexLock guard(lock_);
        auto it = listeners_.find(name);
        if (it == listeners_.end())
            return;
        // Copying the shared pointers keeps registrations alive if a listener revokes them
        // mid-delivery, and lets the table change freely. A listener added during the loop is not
        // called for this event.
        targets = it->second;
    }
    // Saved because a listener may send an immediate event, which re-enters Deliver; the outer
    // event's context must return afterwards.
    void* savedData = currentUserData_;
    const SendInfo* savedInfo = currentInfo_;
    currentUserData_ = userData;
    currentInfo_ = info;
    for (const auto& reg : targets) {
        bool active;
        {
            Pyx::MutexLock guard(lock_);
            active = reg->active;
        }
        if (active)
            reg->callback->Call(name, payload);
    }
    currentUserData_ = savedData;
    currentInfo_ = savedInfo;
}

uint32_t EventSystem::ProcessQueue() {
    std::deque<Pending> batch;
    {
        Pyx::MutexLock guard(lock_);
        if (mainThread_ != std::this_thread::get_id())
            return 0;
        // Taking the whole queue bounds the pump: if A and B wait and A's listener queues C, this
        // call returns 2 and C stays. Events in the batch can no longer be replaced by key.
        batch.swap(queue_);
    }
    uint32_t delivered = 0;
    for (auto& p : batch) {
        Deliver(p.name, p.payload, p.userData, p.info);
        // Counts events taken from the queue, including those that had no listener.
        ++delivered;
        if (p.payload) {
            EventMsgBase* payload = p.payload;
            p.payload = nullptr;
            payload->ReleaseReference();
        }
    }
    return delivered;
}

bool EventSystem::ExpressInterest(const PString& name, const EventCallBackExternal& callback, bool once) {
    EventCallBackBase* cb = callback.Get();
    if (!cb || name.IsNull())
        return false;
    // Declared before the guard, so a refused registration is destroyed after the lock is
    // released.
    auto reg = std::make_shared<Registration>(cb);
    Pyx::MutexLock guard(lock_);
    auto& list = listeners_[name];
    if (once) {
        for (const auto& r : list)
            if (r->callback->Equals(*cb))
                return false;
    }
    list.push_back(std::move(reg));
    return true;
}

bool EventSystem::RevokeInterest(const PString& name, const EventCallBackExternal& callback) {
    EventCallBackBase* cb = callback.Get();
    if (!cb)
        return false;
    RegistrationPtr removed;
    {
        Pyx::MutexLock guard(lock_);
        auto it = listeners_.find(name);
        if (it == listeners_.end())
            return false;
        auto& list = it->second;
        // Removes one match only; a callback registered twice with once false needs two
        // revocations. Clearing its active flag also stops a Deliver that already copied the list.
        auto r = std::find_if(list.begin(), list.end(), [&](const RegistrationPtr& x) { return x->callback->Equals(*cb); });
        if (r == list.end())
            return false;
        (*r)->active = false;
        removed = std::move(*r);
        list.erase(r);
        if (list.empty())
            listeners_.erase(it);
    }
    return true;  // `removed` drops the registration's reference outside the lock
}

std::size_t EventSystem::PendingCount() const {
    Pyx::MutexLock guard(lock_);
    return queue_.size();
}

std::size_t EventSystem::ListenerCount(const PString& name) const {
    Pyx::MutexLock guard(lock_);
    auto it = listeners_.find(name);
    return it == listeners_.end() ? 0 : it->second.size();
}

}  // namespace Pyx
