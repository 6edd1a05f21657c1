// KVRThread: a thread of the home model with an exit flag and a finished flag.
//
// Init keeps the engine's OS object; Start runs Run on a new thread and sets the
// finished flag when Run returns. SetExitFlag asks Run to return (Run polls
// IsExitFlagged); WaitTillFinished waits a bounded time for the end. Done joins
// the thread, however long that takes, so a thread is never destroyed, nor is
// anything it uses, while it still runs; the destructor joins too when Done was
// not called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace Pyx {
class OS;
}

class KVRThread {
public:
    KVRThread() = default;
    KVRThread(const KVRThread&) = delete;
    KVRThread& operator=(const KVRThread&) = delete;
    virtual ~KVRThread();

    virtual bool Init(Pyx::OS* os);
    virtual void SetExitFlag();
    virtual void Done();
    // The thread's body.
    virtual void Run() = 0;

    // False when the thread was already started or cannot be made.
    bool Start();
    // True when the thread ended within `timeoutMs`.
    bool WaitTillFinished(uint32_t timeoutMs);
    bool IsFinished() const { return finished_.load(std::memory_order_acquire); }
    bool IsExitFlagged() const { return exitFlag_.load(std::memory_order_acquire); }
    void SetFinishedFlag();
    Pyx::OS* GetOS() const { return os_; }

protected:
    void Join();

private:
    Pyx::OS* os_ = nullptr;
    std::thread thread_;
    std::atomic<bool> exitFlag_{false};
    std::atomic<bool> finished_{false};
    Pyx::CheckedMutex finishedLock_;  // for the finished signal's waits
    std::condition_variable_any finishedSignal_;
};
