#include "KVR/core/KVRWebWaits.h"

#include <algorithm>
#include <utility>

#include "Pyx/PyxBasis/PyxTime.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"

KVRWebWaits::Id KVRWebWaits::Begin(std::string what, std::function<void()> cancel) {
    const Id id = next_++;
    waits_.push_back(Wait{id, std::move(what), std::move(cancel), Pyx::Time::GetSeconds()});
    return id;
}

void KVRWebWaits::End(Id id) {
    std::erase_if(waits_, [id](const Wait& w) { return w.id == id; });
    Frame(false);
}

bool KVRWebWaits::Cancelled(Id id) const {
    const auto it = std::find_if(waits_.begin(), waits_.end(), [id](const Wait& w) { return w.id == id; });
    return it != waits_.end() && it->cancelled;
}

std::string KVRWebWaits::StatusLine(const std::vector<std::string>& whats) {
    if (whats.empty()) return {};
    std::string line = "Waiting for the web service: ";
    for (std::size_t i = 0; i < whats.size(); ++i) line += (i ? ", " : "") + whats[i];
    return line + " (Esc stops waiting)";
}

void KVRWebWaits::Frame(bool escapePressed) {
    const double now = Pyx::Time::GetSeconds();
    std::vector<std::function<void()>> cancels;
    std::vector<std::string> shown;
    for (Wait& w : waits_) {
        if (w.cancelled) continue;
        if (!w.shown && now - w.began >= kShowAfterSeconds) {
            w.shown = true;
            notices_.push_back("waiting for the web service: " + w.what + " (Escape stops waiting)");
        }
        if (!w.shown) continue;
        if (escapePressed) {
            w.cancelled = true;
            notices_.push_back("Escape: stopped waiting for the web service: " + w.what);
            if (w.cancel) cancels.push_back(w.cancel);
            continue;
        }
        shown.push_back(w.what);
    }
    std::string status = StatusLine(shown);
    if (status != status_) {
        status_ = std::move(status);
        KVRPlanView::Get()->SetStatus(status_);
    }
    // Last: a cancel may end its wait (and so change the list) at once.
    for (const auto& cancel : cancels) cancel();
}

std::vector<std::string> KVRWebWaits::TakeNotices() { return std::exchange(notices_, {}); }
