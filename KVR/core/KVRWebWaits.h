// What the program waits for from the web service, while the window goes on drawing and
// taking input.
//
// Whatever waits for an answer (the start-up's download settings and core assets, a
// catalogue look-up of a slot check, a home-share fetch or upload) runs its request on a
// worker and registers the wait here (Begin), with words that say what it waits for ("the
// shared home 7") and how it is stopped (`cancel`, called on the main thread). The main
// task calls Frame once a frame (also while it pumps the engine during start-up), telling
// whether the user pressed Escape: a wait that has lasted kShowAfterSeconds shows in the
// plan's status line ("Waiting for the web service: ... (Esc stops waiting)") and, once,
// in the notices; Escape then stops every wait shown (each one's `cancel`, and
// Cancelled answers true), noted as "stopped waiting for the web service: ...". A wait
// that has not shown yet is not stopped by Escape (the key is the user's for whatever else
// it does). End forgets a wait; the one who began it ends it, cancelled or not.
//
// TakeNotices gives the lines noted since the last call, oldest first, for whoever tells
// the user. Main thread only; time comes from the engine's clock (Pyx::Time).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KVRWebWaits {
public:
    static constexpr double kShowAfterSeconds = 1.0;
    using Id = uint32_t;

    Id Begin(std::string what, std::function<void()> cancel = {});
    void End(Id id);
    bool Cancelled(Id id) const;
    // Whether a wait runs (shown or not).
    bool Any() const { return !waits_.empty(); }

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
        double began;
        bool shown = false;
        bool cancelled = false;
    };
    std::vector<Wait> waits_;
    std::vector<std::string> notices_;
    std::string status_;
    Id next_ = 1;
};
