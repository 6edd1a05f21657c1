// What the program waits for from the web service, while the window goes on drawing and
// taking input.
//
// Whatever waits for an answer (the start-up's download settings and core assets, a
// catalogue look-up of a slot check, a home-share fetch or upload) runs its request on a
// worker and registers the wait here (Begin), with words that say what it waits for ("the
// shared home 7"), how it is stopped (`cancel`, called on the main thread), how long it
// may last and what the program goes on without when it gives up. The main task calls
// Frame once a frame (also while it pumps the engine during start-up), telling whether
// the user pressed Escape: a wait that has lasted kShowAfterSeconds shows in the plan's
// status line ("Waiting for the web service: ... (Esc stops waiting)") and, once, in the
// notices (saying that Escape stops it only while a key can reach the program: its window
// on a display, SetEscapeReaches); Escape then stops every wait shown (each one's `cancel`, and Cancelled answers
// true), noted as "stopped waiting for the web service: ...". A wait that has not shown
// yet is not stopped by Escape (the key is the user's for whatever else it does).
//
// Every wait has a limit, counted from Begin whatever the web service does meanwhile
// (answers nothing, or a trickle of bytes): when Frame finds it run out, the wait is given
// up (its `cancel`; Cancelled and GaveUp answer true) and noted as "gave up waiting for
// the web service after N s: <what>; <what the program goes on without>". A request that
// gave up by itself (its own limit, or a web service silent for too long) tells End so,
// which notes the same line (once). End forgets a wait; the one who began it ends it,
// cancelled or not.
//
// The limits the program's waits take are the settings' (SetLimits): the short one for
// small answers (the download settings, the check of a home code), the long one for
// homes and assets (a home-share fetch or upload, the core assets).
//
// KVRWebWaitStep is one such wait for a step that runs on another thread (the core assets'
// download, the download settings): the wait shows, runs out and is stopped as any other;
// once it is stopped (Escape, its limit) Round repeats the step's cancel until the step has
// ended, since a cancel that comes before the step made its request, or between two of its
// requests, would be lost; Finish ends the wait and tells how it ended.
//
// TakeNotices gives the lines noted since the last call, oldest first, for whoever tells
// the user. Main thread only. When a wait shows comes from the engine's clock (Pyx::Time);
// limits are counted in real time, the web service's, as the transport's own limit is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KVRWebWaits {
public:
    static constexpr double kShowAfterSeconds = 1.0;
    static constexpr uint32_t kDefaultShortSeconds = 20;
    static constexpr uint32_t kDefaultLongSeconds = 60;
    using Id = uint32_t;

    struct Limits {
        uint32_t shortSeconds = kDefaultShortSeconds;
        uint32_t longSeconds = kDefaultLongSeconds;
    };
    // Values below 1 s keep the defaults.
    void SetLimits(int32_t shortSeconds, int32_t longSeconds);
    const Limits& GetLimits() const { return limits_; }
    // Whether the user can press Escape (the window is on a display); true until told.
    void SetEscapeReaches(bool reaches) { escapeReaches_ = reaches; }

    // `limitSeconds` 0: the wait lasts until it ends or the user stops it.
    Id Begin(std::string what, std::function<void()> cancel = {}, double limitSeconds = 0.0,
             std::string without = {});
    // `timedOut`: the request gave up by itself (its limit, or no bytes for too long).
    void End(Id id, bool timedOut = false);
    bool Cancelled(Id id) const;
    // The wait ran out of time (whether Frame or the request found it).
    bool GaveUp(Id id) const;
    // Whether a wait runs (shown or not), whether one shows.
    bool Any() const { return !waits_.empty(); }
    bool AnyShown() const;

    void Frame(bool escapePressed);

    // The status line shown now (empty: none).
    const std::string& GetStatus() const { return status_; }
    std::vector<std::string> TakeNotices();

    // The status line of the waits `whats` (empty: none).
    static std::string StatusLine(const std::vector<std::string>& whats);

private:
    struct Wait {
        Id id;
        std::string what;
        std::function<void()> cancel;
        double began;    // engine clock
        double started;  // real time
        double limit;
        std::string without;
        bool shown = false;
        bool cancelled = false;
        bool gaveUp = false;
    };
    void NoteGivenUp(Wait& wait, double now);

    std::vector<Wait> waits_;
    std::vector<std::string> notices_;
    std::string status_;
    Limits limits_;
    bool escapeReaches_ = true;
    Id next_ = 1;
};

class KVRWebWaitStep {
public:
    enum class Outcome { Ended, GaveUp, Stopped };
    KVRWebWaitStep(KVRWebWaits& waits, std::string what, std::function<void()> cancel, double limitSeconds,
                   std::string without);
    ~KVRWebWaitStep();
    KVRWebWaitStep(const KVRWebWaitStep&) = delete;
    KVRWebWaitStep& operator=(const KVRWebWaitStep&) = delete;

    // The user stopped the wait or its limit ran out: the step is to end.
    bool Stopped() const { return stopped_; }
    // Once a round while the step runs: cancels it when stopped, or when `quitting`; true
    // when it did.
    bool Round(bool quitting);
    // Once the step has ended: ends the wait. `unanswered`: the step gave up a request for
    // want of an answer by itself, told as a wait given up at its limit.
    Outcome Finish(bool unanswered);

private:
    KVRWebWaits& waits_;
    std::function<void()> cancel_;
    KVRWebWaits::Id id_;
    bool stopped_ = false;
    bool finished_ = false;
};
