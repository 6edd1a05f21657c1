// Synchronisation objects of the engine: one small family of wait objects with a
// common virtual interface, a spin lock for very short regions, a scoped guard
// and the process-wide registry of named thread-local indices.
//
//   SyncObject       a wait handle. Lock(ms) waits (kWaitForever = no time-out)
//                    and is true only when the object was signalled/taken;
//                    Unlock() / Unlock(count) are false unless a kind says more.
//   Mutex            recursive, owned by the locking thread; Unlock releases once
//                    (either form) and is false for a thread that does not own it.
//   CriticalSection  recursive; Lock ignores the time-out and always waits
//                    until the section is free (true); Unlock() leaves it;
//                    Unlock(count) is false.
//   WEvent           auto-reset (default) or manual-reset event. Lock waits for
//                    the signal (an auto-reset event is reset by the wait);
//                    Unlock() is true and does nothing, Unlock(count) is false;
//                    Set / Reset change the state.
//   Semaphore        counting; Lock takes one, Unlock(count) gives back count
//                    (false, and nothing given back, past the maximum).
//   Thread           Lock waits for the thread to end. Made running or not; a
//                    thread that was started is joined by the destructor.
//   SpinLock         not a SyncObject. Never recursive: a thread that locks twice
//                    spins on itself. On a process that may use one processor
//                    only it locks through a CriticalSection instead of spinning.
//   ScopedLock       locks (no time-out) on construction, releases on
//                    destruction when the lock was taken.
//
// A WEvent or Semaphore given a name is a real named object shared between the
// processes of the same user (owner-only rights): an event in shared memory, a
// POSIX named semaphore. Opening a name that exists joins the existing object
// (its initial state and kind are the creator's).
//
// Thread ids are the kernel's thread ids; masks are bit masks of processors
// 0..63. Affinity calls reach only threads of this process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Pyx {

class PString;

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

namespace detail {
// What a SyncObject waits on. Each kind of object installs its own.
class WaitHandle {
public:
    virtual ~WaitHandle() = default;
    virtual bool Wait(uint32_t timeoutMs) = 0;
};
}  // namespace detail

class SyncObject {
public:
    SyncObject() = default;
    virtual ~SyncObject();
    SyncObject(const SyncObject&) = delete;
    SyncObject& operator=(const SyncObject&) = delete;

    // The wait handle (null when the object has none, as a CriticalSection).
    virtual operator void*() const;
    virtual bool Lock(uint32_t timeoutMs = kWaitForever);
    virtual bool Unlock(uint32_t count);
    virtual bool Unlock();

    // Same as Lock: true when the object was signalled within the time.
    bool Wait(uint32_t timeoutMs) { return Lock(timeoutMs); }

protected:
    explicit SyncObject(detail::WaitHandle* handle) : handle_(handle) {}
    detail::WaitHandle* handle_ = nullptr;
};

class Mutex : public SyncObject {
public:
    Mutex();
    bool Unlock(uint32_t count) override;
    bool Unlock() override;
};

class CriticalSection : public SyncObject {
public:
    CriticalSection();
    ~CriticalSection() override;
    bool Lock(uint32_t timeoutMs = kWaitForever) override;
    bool Unlock(uint32_t count) override;
    bool Unlock() override;

private:
    struct Section;
    Section* section_;
};

class WEvent : public SyncObject {
public:
    // Unnamed, auto-reset, not signalled.
    WEvent();
    // name null or empty: unnamed.
    WEvent(bool manualReset, bool initiallySet, const char16_t* name = nullptr);
    bool Unlock(uint32_t count) override;
    bool Unlock() override;
    bool Set();
    bool Reset();
    // False when a named event could not be created or opened; every wait fails then.
    bool IsValid() const;
};

class Semaphore : public SyncObject {
public:
    Semaphore(int32_t initialCount, int32_t maximumCount, const char16_t* name = nullptr);
    bool Unlock(uint32_t count) override;
    bool Unlock() override;
    bool IsValid() const;
};

using ThreadFunction = uint32_t (*)(void* argument);

class Thread : public SyncObject {
public:
    // startRunning false makes the thread not running until Resume.
    Thread(const char16_t* name, ThreadFunction function, void* argument, bool startRunning = true);
    ~Thread() override;  // waits for a started thread to end

    // Starts a thread made not running; false when it already runs or ran.
    bool Resume();
    // Windows-style priority (-15 idle, -2 lowest ... 0 normal ... 2 highest,
    // 15 time-critical), applied as the thread's nice value: five steps per
    // level from the process's own. False when the system refuses it (raising
    // needs privileges).
    bool SetPriority(int32_t priority);
    int32_t GetPriority() const;
    // Kernel thread id; 0 until started.
    uint32_t GetId() const;
    // The function's result once the thread has ended.
    bool GetExitCode(uint32_t& code) const;

    static uint32_t GetProcessId();
    static uint32_t GetCurrentThreadId();
    // Absolute path of the running program.
    static std::u16string GetProcessName();
    static bool SetAffinityMask(uint32_t threadId, uint64_t mask);
    // 0 when the thread cannot be reached.
    static uint64_t GetAffinityMask(uint32_t threadId);

private:
    struct State;
    State* S() const;
};

class SpinLock {
public:
    SpinLock();
    virtual ~SpinLock();
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    bool Lock();
    void Unlock();
    bool UsesFallback() const { return fallback_ != nullptr; }

private:
    std::atomic<int32_t> count_{0};
    CriticalSection* fallback_ = nullptr;
};

class ScopedLock {
public:
    explicit ScopedLock(SyncObject* lock);
    explicit ScopedLock(SyncObject& lock) : ScopedLock(&lock) {}
    explicit ScopedLock(SpinLock& lock);
    ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    bool Acquired() const { return acquired_; }
    // Early release; true (and the guard no longer releases) when it succeeded.
    bool Unlock();

private:
    SyncObject* sync_ = nullptr;
    SpinLock* spin_ = nullptr;
    bool acquired_ = false;
};

// Process-wide registry of named thread-local indices (the thread-specific data
// keys of the system). Asking twice for the same interned name gives the same
// index; kNoTlsIndex when the system has no key left (registered all the same).
// Indices live until process exit.
constexpr uint32_t kNoTlsIndex = 0xFFFFFFFFu;

class TlsRegistry {
public:
    static uint32_t GetIndex(const PString& name);
    // Registered entries and room of the entry array (it starts with 16 and,
    // when full, grows to 1 + floor(1.7 * needed)).
    static uint32_t Count();
    static uint32_t Capacity();
    // Makes sure the registry exists and its standard indices are registered.
    static void Startup();
};

// The standard indices, kNoTlsIndex until the registry starts.
extern uint32_t ThreadIndex;
extern uint32_t ProfilePtIndex;
extern uint32_t ProfileTraceIndex;
extern uint32_t ProfileRenderIndex;

}  // namespace Pyx
