/*
 * Keeps the list of running waits and decides, once a frame, which have run out, which now show
 * and which Escape stops. The engine's clock decides when a wait shows, real time when it is given
 * up. Either way of stopping only marks the wait, which stays listed and answers Cancelled and
 * GaveUp until End removes it. KVRWebWaitStep holds one such wait for a step on another thread and
 * turns its single cancel into a flag that Round acts on repeatedly.
 */
#include "KVR/core/KVRWebWaits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"

namespace {

// The limits are the web service's time, as the transport's own limit is: real time,
// whatever clock the engine runs on.
double RealSeconds() {
    // A steady clock never steps back, so a change of the system's time neither shortens nor
    // stretches a limit.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void KVRWebWaits::SetLimits(int32_t shortSeconds, int32_t longSeconds) {
    // Compared while still signed: -5 cast first would become a huge limit. Each value falls back
    // by itself, so (3, 0) gives 3 and 60.
    limits_.shortSeconds = shortSeconds >= 1 ? static_cast<uint32_t>(shortSeconds) : kDefaultShortSeconds;
    limits_.longSeconds = longSeconds >= 1 ? static_cast<uint32_t>(longSeconds) : kDefaultLongSeconds;
}

KVRWebWaits::Id KVRWebWaits::Begin(std::string what, std::function<void()> cancel, double limitSeconds,
                                   std::string without) {
    const Id id = next_++;
    // A negative limit becomes 0, which Frame takes as no limit.
    waits_.push_back(Wait{id, std::move(what), std::move(cancel), Pyx::Time::GetSeconds(), RealSeconds(),
                          std::max(limitSeconds, 0.0), std::move(without)});
    return id;
}

void KVRWebWaits::End(Id id, bool timedOut) {
    const auto it = std::find_if(waits_.begin(), waits_.end(), [id](const Wait& w) { return w.id == id; });
    // A wait that Frame already gave up has its notice, so it gets no second one.
    if (it != waits_.end() && timedOut && !it->gaveUp) NoteGivenUp(*it, RealSeconds());
    std::erase_if(waits_, [id](const Wait& w) { return w.id == id; });
    // Takes the ended wait out of the status line at once. As a full frame without Escape, it can
    // also show or give up other waits and call their cancels.
    Frame(false);
}

bool KVRWebWaits::Cancelled(Id id) const {
    const auto it = std::find_if(waits_.begin(), waits_.end(), [id](const Wait& w) { return w.id == id; });
    return it != waits_.end() && it->cancelled;
}

bool KVRWebWaits::GaveUp(Id id) const {
    const auto it = std::find_if(waits_.begin(), waits_.end(), [id](const Wait& w) { return w.id == id; });
    return it != waits_.end() && it->gaveUp;
}

bool KVRWebWaits::AnyShown() const {
    return std::any_of(waits_.begin(), waits_.end(), [](const Wait& w) { return w.shown && !w.cancelled; });
}

std::string KVRWebWaits::StatusLine(const std::vector<std::string>& whats) {
    if (whats.empty()) return {};
    std::string line = "Waiting for the web service: ";
    for (std::size_t i = 0; i < whats.size(); ++i) line += (i ? ", " : "") + whats[i];
    return line + " (Esc stops waiting)";
}

void KVRWebWaits::NoteGivenUp(Wait& wait, double now) {
    wait.gaveUp = true;
    wait.cancelled = true;
    // At its limit, or earlier when the request found the web service silent for too long.
    const double lasted = now - wait.started;
    // Within half a second of the limit, the limit itself is told, rounded up: 59.6 s of 60 gives
    // 60, and a limit of 0.05 gives 1. Earlier, the time that passed is told: 12.3 s of 60 gives
    // 12. The 1e-6 keeps a tiny excess in the limit from adding a whole second.
    const long seconds = wait.limit > 0.0 && lasted >= wait.limit - 0.5 ? std::lround(std::ceil(wait.limit - 1e-6))
                                                                         : std::lround(lasted);
    notices_.push_back("gave up waiting for the web service after " + std::to_string(std::max(seconds, 1L)) +
                       " s: " + wait.what + (wait.without.empty() ? "" : "; " + wait.without));
}

void KVRWebWaits::Frame(bool escapePressed) {
    const double now = Pyx::Time::GetSeconds();
    const double real = RealSeconds();
    // Copies, so that each can still be called after its wait has left the list.
    std::vector<std::function<void()>> cancels;
    std::vector<std::string> shown;
    for (Wait& w : waits_) {
        if (w.cancelled) continue;
        // Comes before Escape, so a wait that runs out in the same frame counts as given up.
        if (w.limit > 0.0 && real - w.started >= w.limit) {
            NoteGivenUp(w, real);
            if (w.cancel) cancels.push_back(w.cancel);
            continue;
        }
        if (!w.shown && now - w.began >= kShowAfterSeconds) {
            w.shown = true;
            notices_.push_back("waiting for the web service: " + w.what + (escapeReaches_ ? " (Escape stops waiting)" : ""));
        }
        if (!w.shown) continue;
        // A wait that first shows in this very frame is stopped too, and leaves both notices.
        if (escapePressed) {
            w.cancelled = true;
            notices_.push_back("Escape: stopped waiting for the web service: " + w.what);
            if (w.cancel) cancels.push_back(w.cancel);
            continue;
        }
        shown.push_back(w.what);
    }
    std::string status = StatusLine(shown);
    // The plan is told only of changes, so an unchanged line is not set again every frame.
    if (status != status_) {
        status_ = std::move(status);
        KVRPlanView::Get()->SetStatus(status_);
    }
    // Last: a cancel may end its wait (and so change the list) at once.
    for (const auto& cancel : cancels) cancel();
}

std::vector<std::string> KVRWebWaits::TakeNotices() { return std::exchange(notices_, {}); }

// The wait's own cancel captures this object and only sets the flag; the step's cancel is left to
// Round. The captured pointer is also why the class cannot be copied.
KVRWebWaitStep::KVRWebWaitStep(KVRWebWaits& waits, std::string what, std::function<void()> cancel,
                               double limitSeconds, std::string without)
    : waits_(waits), cancel_(std::move(cancel)),
      id_(waits.Begin(std::move(what), [this] { stopped_ = true; }, limitSeconds, std::move(without))) {}

KVRWebWaitStep::~KVRWebWaitStep() {
    // A wait left in the list would later call into a destroyed object.
    if (!finished_) waits_.End(id_);
}

bool KVRWebWaitStep::Round(bool quitting) {
    if (!stopped_ && !quitting) return false;
    if (cancel_) cancel_();
    return true;
}

KVRWebWaitStep::Outcome KVRWebWaitStep::Finish(bool unanswered) {
    if (finished_) return Outcome::Ended;
    finished_ = true;
    // Both answers are taken before End, after which they would be false. Giving up also marks a
    // wait cancelled, so GaveUp is tested first in the result.
    const bool gaveUp = waits_.GaveUp(id_) || unanswered;
    const bool stopped = waits_.Cancelled(id_);
    waits_.End(id_, unanswered);
    return gaveUp ? Outcome::GaveUp : stopped ? Outcome::Stopped : Outcome::Ended;
}
