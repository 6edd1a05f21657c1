// The named-event system.
//
// Events are named by interned strings and compared by identity. Listeners
// register a callback for one name (ExpressInterest) and are called in the
// order they registered.
//
// Delivery:
//   - schedule 0 sent on the main thread: delivered at once, on the sender's
//     thread, before SendEvent returns; the listeners see the sender's payload.
//   - schedules 1 and 2, and every send from another thread (whatever its
//     schedule): the event is queued under the system's lock with a clone of the
//     payload, and delivered on the main thread when the task loop pumps the
//     queue (ProcessQueue, run by the task "EventThreadManager"). Queued events
//     are delivered in the order they were sent; events sent during a pump wait
//     for the next one.
//   - a queued event sent with an obsolescence key replaces the event with the
//     same key that is still waiting (whatever its name); the replaced payload is
//     released and the new event takes its turn at the end of the queue.
//   - every payload clone is released exactly once: after its delivery, when it
//     is replaced, or when the system shuts down with it still queued.
//
// The main thread is the thread that ran StaticInit (SetMainThread moves it).
// A listener revoked while a delivery runs is not called after the revocation.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/PyxCore/PyxEventCallBack.h"
#include "standins/PyxCore/PyxEventMsg.h"

namespace Pyx {

enum EventSchedule : int32_t {
    EventScheduleImmediate = 0,
    EventScheduleNextFrame = 1,
    EventScheduleDeferred = 2,
};

// A key under which a newer queued event replaces an older one.
class EventObsolescence {
public:
    explicit EventObsolescence(const PString& key) : key_(key) {}
    const PString& GetKey() const { return key_; }

private:
    PString key_;
};

class EventSystem {
public:
    // Null before StaticInit and after StaticShutdown. Any thread may read it (and call
    // GetSingleton) at any time; one creation wins. Shutting down while another thread
    // still uses the system is the caller's fault.
    static std::atomic<EventSystem*> singleton;

    // Creates the singleton when there is none; the calling thread becomes the
    // main thread.
    static void StaticInit();
    // The singleton, created first when needed.
    static EventSystem* GetSingleton();
    // Deletes the singleton, releasing queued payloads and listeners.
    static void StaticShutdown();

    EventSystem();
    ~EventSystem();
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    // Sends an event without payload. `key` may be null. True when the event was
    // delivered or queued.
    bool SendEvent(const PString& name, EventSchedule schedule, const SendInfo* info, EventObsolescence* const& key,
                   void* userData);
    // Sends a payload under its own name.
    bool SendEvent(EventMsgBase& payload, EventSchedule schedule, const SendInfo* info, EventObsolescence* const& key,
                   void* userData);
    bool SendEvent(EventMsgBase* payload, EventSchedule schedule, const SendInfo* info, EventObsolescence* const& key,
                   void* userData) {
        return payload && SendEvent(*payload, schedule, info, key, userData);
    }

    // The key for a text; the same text always gives the same key.
    EventObsolescence* RegisterObsolescenceKey(const PString& key);

    // Registers the handle's callback for `name` (one more reference to it).
    // With `once`, a callback equal to one already registered for the name is
    // not added again (false).
    bool ExpressInterest(const PString& name, const EventCallBackExternal& callback, bool once);
    // Removes the registration equal to the handle's callback; false when none.
    bool RevokeInterest(const PString& name, const EventCallBackExternal& callback);

    // Delivers the queued events; only on the main thread (elsewhere it does
    // nothing). Returns how many events were delivered.
    uint32_t ProcessQueue();

    void SetMainThread();
    bool IsMainThread() const;

    // What tests and diagnostics read back.
    std::size_t PendingCount() const;
    std::size_t ListenerCount(const PString& name) const;
    // The user data of the event being delivered (null outside a delivery).
    void* GetCurrentUserData() const { return currentUserData_; }
    const SendInfo* GetCurrentSendInfo() const { return currentInfo_; }

private:
    struct Registration {
        explicit Registration(EventCallBackBase* cb) : callback(cb) { callback->AddReference(); }
        ~Registration() { callback->ReleaseReference(); }
        EventCallBackBase* callback;
        bool active = true;  // guarded by the lock
    };
    using RegistrationPtr = std::shared_ptr<Registration>;
    struct Pending {
        PString name;
        EventMsgBase* payload = nullptr;  // one owned reference (a clone)
        EventObsolescence* key = nullptr;
        void* userData = nullptr;
        const SendInfo* info = nullptr;
    };

    bool Enqueue(const PString& name, const EventMsgBase* payload, EventObsolescence* key, void* userData,
                 const SendInfo* info) VELMORA_EXCLUDES(lock_);
    void Deliver(const PString& name, EventMsgBase* payload, void* userData, const SendInfo* info) VELMORA_EXCLUDES(lock_);

    mutable CheckedMutex lock_;
    std::thread::id mainThread_ VELMORA_GUARDED_BY(lock_);
    std::unordered_map<PString, std::vector<RegistrationPtr>> listeners_ VELMORA_GUARDED_BY(lock_);
    std::deque<Pending> queue_ VELMORA_GUARDED_BY(lock_);
    std::map<std::u16string, std::unique_ptr<EventObsolescence>> keys_ VELMORA_GUARDED_BY(lock_);
    // Delivery context, main thread only.
    void* currentUserData_ = nullptr;
    const SendInfo* currentInfo_ = nullptr;
};

}  // namespace Pyx
