// KVRBackgroundTransfer: one request of a KVRTransportHTTP made on a thread of its own, so
// that the main thread goes on (the window drawing, the keys answered) while the web
// service answers, or does not.
//
// The main thread sets the request up on Transport(), then Start names what it waits for
// in words ("the shared home 7"): the request runs on the transfer's thread and the wait
// is registered with the main task's KVRWebWaits, so that it shows after a moment and
// Escape stops it (the transport is cancelled; Cancelled then answers true). IsFinished
// tells, without waiting, whether the request has returned; Finish waits for it, ends the
// wait and gives Perform's result (the transport's getters then tell the rest). Cancel
// stops the request from the main thread; the destructor cancels and waits. The cause of a
// failure in words: Cause ("the web service did not answer within 30 s", ...).
//
// Main thread only, but for the request itself, which runs on the transfer's thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "KVR/core/KVRWebWaits.h"
#include "KVR/online/KVRTransportHTTP.h"

class KVRBackgroundTransfer {
public:
    KVRBackgroundTransfer() = default;
    ~KVRBackgroundTransfer();
    KVRBackgroundTransfer(const KVRBackgroundTransfer&) = delete;
    KVRBackgroundTransfer& operator=(const KVRBackgroundTransfer&) = delete;

    KVRTransportHTTP& Transport() { return transport_; }
    void Start(std::string what);
    bool IsStarted() const { return thread_.joinable(); }
    bool IsFinished() const { return finished_.load(std::memory_order_acquire); }
    bool Finish();
    void Cancel();
    // The user stopped waiting (Escape) or Cancel was called.
    bool Cancelled() const { return cancelled_; }
    // Why the last request failed, in words.
    std::string Cause() const;

private:
    KVRTransportHTTP transport_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    bool result_ = false;
    bool cancelled_ = false;
    KVRWebWaits::Id wait_ = 0;
};
