/*
 * Runs a virtual body on its own thread and lets others wait for its end. A started object cannot
 * be started again, even after it finished and was joined.
 */
#include "KVRThread.h"

#include <chrono>
#include <system_error>

KVRThread::~KVRThread() { Join(); }

bool KVRThread::Init(Pyx::OS* os) {
    os_ = os;
    return true;
}

void KVRThread::SetExitFlag() { exitFlag_.store(true, std::memory_order_release); }

void KVRThread::Done() { Join(); }

void KVRThread::Join() {
    // A thread cannot join itself, so a call made from within Run does nothing.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool KVRThread::Start() {
    if (thread_.joinable() || IsFinished()) return false;
    try {
        thread_ = std::thread([this] {
            Run();
            SetFinishedFlag();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void KVRThread::SetFinishedFlag() {
    {
        // Taking the lock stops the flag changing between a waiter's test and its sleep, which
        // would lose the notification until the timeout.
        Pyx::MutexLock g(finishedLock_);
        finished_.store(true, std::memory_order_release);
    }
    finishedSignal_.notify_all();
}

bool KVRThread::WaitTillFinished(uint32_t timeoutMs) {
    Pyx::MutexLock g(finishedLock_);
    if (!thread_.joinable()) return true;
    return finishedSignal_.wait_for(finishedLock_, std::chrono::milliseconds(timeoutMs), [this] { return IsFinished(); });
}
