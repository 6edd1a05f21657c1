// KVRBackgroundTransfer: one request of a KVRTransportHTTP made on a thread of its own, so
// that the main thread goes on (the window drawing, the keys answered) while the web
// service answers, or does not.
//
// The main thread sets the request up on Transport(), then Start names what it waits for
// in words ("the shared home 7"), how long it may take and what the program goes on
// without when it gives up: the request runs on the transfer's thread and the wait is
// registered with the main task's KVRWebWaits, so that it shows after a moment, Escape
// stops it (the transport is cancelled; Cancelled then answers true) and it is given up
// when its limit runs out, whatever the web service does meanwhile: the transport itself
// ends the request by then (its time limit), and so does the wait's frame on the main
// thread (GaveUp). IsFinished tells, without waiting, whether the request has returned;
// Finish waits for it, ends the wait and gives Perform's result (the transport's getters
// then tell the rest). Cancel stops the request from the main thread; the destructor
// cancels and waits. The cause of a failure in words: Cause ("the web service did not
// answer within 20 s", "the web service's answer was cut short", ...).
//
// LimitMs gives the limit of a kind of wait as the main task's settings set it (the
// defaults without a task).
//
// Main thread only, but for the request itself, which runs on the transfer's thread.
#pragma once

#include <atomic>
#include <cstdint>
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
    const KVRTransportHTTP& Transport() const { return transport_; }
    enum class Length { Short, Long };
    static uint32_t LimitMs(Length length);

    // `limitMs` 0: no limit (only Escape or Cancel stop the request).
    void Start(std::string what, uint32_t limitMs, std::string without);
    bool IsStarted() const { return thread_.joinable(); }
    bool IsFinished() const { return finished_.load(std::memory_order_acquire); }
    bool Finish();
    void Cancel();
    // The user stopped waiting (Escape), Cancel was called or the limit ran out.
    bool Cancelled() const { return cancelled_; }
    // The limit ran out (after Finish).
    bool GaveUp() const { return gaveUp_; }
    // Why the last request failed, in words.
    std::string Cause() const;

private:
    KVRTransportHTTP transport_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    bool result_ = false;
    bool cancelled_ = false;
    bool gaveUp_ = false;
    bool stalled_ = false;  // the transport gave up for want of any bytes
    uint32_t limitMs_ = 0;
    int64_t elapsedMs_ = 0;  // how long Perform took (written by the transfer's thread before finished_)
    KVRWebWaits::Id wait_ = 0;
};
