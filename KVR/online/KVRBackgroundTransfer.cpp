/*
 * Runs one HTTP request on its own thread while the main thread polls, cancels or collects it.
 * Start resets the state and launches the thread, and Finish joins it, sorts a timeout into limit
 * or stall, and ends the registered wait. Cause relies on that sorting, so it is meaningful only
 * after Finish.
 */
#include "KVR/online/KVRBackgroundTransfer.h"

#include <chrono>
#include <utility>

#include "KVR/core/KVRTask.h"

KVRBackgroundTransfer::~KVRBackgroundTransfer() {
    if (!thread_.joinable()) return;
    transport_.Cancel();
    Finish();
}

uint32_t KVRBackgroundTransfer::LimitMs(Length length) {
    KVRWebWaits::Limits limits;
    if (KVRTask* task = GetTask()) limits = task->GetWebWaits().GetLimits();
    return (length == Length::Short ? limits.shortSeconds : limits.longSeconds) * 1000u;
}

void KVRBackgroundTransfer::Start(std::string what, uint32_t limitMs, std::string without) {
    // Assigning to a thread that is still joinable would terminate the program. An earlier request
    // is waited for here, not cancelled, and its result is dropped.
    if (thread_.joinable()) Finish();
    finished_.store(false, std::memory_order_release);
    cancelled_ = false;
    gaveUp_ = false;
    stalled_ = false;
    elapsedMs_ = 0;
    result_ = false;
    limitMs_ = limitMs;
    // The transfer ends by the limit on its own, also while nobody runs the wait's frames
    // (a caller that waits for it on the main thread).
    transport_.SetTimeLimit(limitMs);
    if (KVRTask* task = GetTask())
        wait_ = task->GetWebWaits().Begin(std::move(what), [this] { Cancel(); }, limitMs / 1000.0, std::move(without));
    thread_ = std::thread([this] {
        const auto began = std::chrono::steady_clock::now();
        result_ = transport_.Perform();
        elapsedMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
        // Stored last with release order, so whoever sees true through IsFinished also sees
        // result_ and elapsedMs_.
        finished_.store(true, std::memory_order_release);
    });
}

bool KVRBackgroundTransfer::Finish() {
    if (thread_.joinable()) thread_.join();
    // The transport gives up for want of any bytes (a stall) or at the limit: the time the
    // request took tells which.
    const bool timedOut = transport_.GetTimedOut();
    // The 250 ms of slack cover a transport that ends slightly early: with a limit of 20000, a
    // timeout after 19750 ms counts as the limit and one after 19749 ms as a stall.
    const bool limitReached = timedOut && limitMs_ != 0 && elapsedMs_ + 250 >= static_cast<int64_t>(limitMs_);
    gaveUp_ = limitReached;
    stalled_ = timedOut && !limitReached;
    if (wait_ != 0) {
        if (KVRTask* task = GetTask()) {
            KVRWebWaits& waits = task->GetWebWaits();
            if (waits.GaveUp(wait_)) gaveUp_ = true;
            waits.End(wait_, timedOut);
        }
        wait_ = 0;
    }
    // A request that succeeded just before Cancel still counts as failed.
    return result_ && !cancelled_;
}

void KVRBackgroundTransfer::Cancel() {
    cancelled_ = true;
    transport_.Cancel();
}

std::string KVRBackgroundTransfer::Cause() const {
    if (gaveUp_) {
        // Rounds up to whole seconds, so a limit of 300 ms reads as 1 s and not 0 s.
        const uint32_t seconds = limitMs_ != 0 ? (limitMs_ + 999) / 1000 : KVRTransportHTTP::kStallSeconds;
        return "the web service did not answer within " + std::to_string(seconds) + " s";
    }
    if (cancelled_) return "you stopped waiting for the web service";
    if (stalled_) return "the web service did not answer within " +
                                         std::to_string(KVRTransportHTTP::kStallSeconds) + " s";
    if (transport_.GetCutShort()) return "the web service's answer was cut short";
    return "the web service could not be reached or refused the request";
}
