/*
 * Turns the events of a home's load into a text in the plan view's status band and lines for the
 * reporter. OnEvent puts what each event carries into the fields, Update decides by the clock
 * whether to tell it, and End gives the band back its old text. A load first becomes active and
 * later, once past the delay, shown; only a shown one has changed the window. While count_ is
 * below zero the file is still being read, which decides the wording and keeps placed objects from
 * counting.
 */
#include "interface/InterfaceLoading.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "KVR/core/KVRAppMsg.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "interface/InterfaceVerbs.h"
#include "standins/KVRCore/KVRMsg.h"
#include "standins/KVRRendererOriginal/KVRPlanView.h"
#include "standins/PyxCore/PyxEventSystem.h"

namespace velmora::ui {

namespace {

using Pyx::PString;

const PString* const kHeard[] = {&KVRMsg::LoadHomeProgress, &KVRMsg::LoadHomeStarted, &KVRMsg::LoadHomeCompleted,
                                 &KVRAppMsg::HomeLoadSaveObjectProcessed};

// Builds a new callback object at each call. The destructor revokes with another object than the
// one registered, so name, target and method must stay alike for both.
Pyx::EventCallBackExternal Callback(InterfaceLoading* loading) {
    return Pyx::EventCallBackExternal(
        new Pyx::EventCallCppP<InterfaceLoading>(PString(u"InterfaceLoading"), loading, &InterfaceLoading::OnEvent));
}

std::string Seconds(double seconds) { return std::to_string(static_cast<long long>(std::floor(seconds))) + " s"; }

}  // namespace

InterfaceLoading::InterfaceLoading(Reporter report) : report_(std::move(report)) {
    for (const PString* name : kHeard) Pyx::EventSystem::GetSingleton()->ExpressInterest(*name, Callback(this), true);
}

// A watcher destroyed while a load shows still gives the band back, through End. The event
// system's pointer is tested first, so nothing is revoked when there is none.
InterfaceLoading::~InterfaceLoading() {
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        for (const PString* name : kHeard) events->RevokeInterest(*name, Callback(this));
    End(false);
}

void InterfaceLoading::OnEvent(const PString& name, Pyx::EventMsgBase* payload) {
    if (!payload) return;
    if (name == KVRMsg::LoadHomeProgress) {
        const auto* progress = static_cast<KVRMsgLoadHomeProgress*>(payload);
        if (progress->ended) return End(false);  // a load that failed (a loaded one has ended)
        // The start is dated back by the seconds the load has already run: at clock 100.0 with 0.5
        // s gone, began_ is 99.5.
        if (!active_) Begin(progress->fileName, Pyx::Time::GetSeconds() - progress->seconds);
        read_ = progress->objectsRead;
        Update();
    } else if (name == KVRMsg::LoadHomeStarted) {
        if (!active_) Begin(PString(u""), Pyx::Time::GetSeconds());
        count_ = static_cast<KVRMsgLoadHomeStarted*>(payload)->objectCount;
        placed_ = 0;
        Update(true);
    } else if (name == KVRAppMsg::HomeLoadSaveObjectProcessed) {
        // Saves tell their objects too: only a load's count here. The home manager tells every
        // 50 objects; the clock is read only every kPlacedTold.
        const int32_t placed = static_cast<KVRAppMsgHomeLoadSaveObjectProcessed*>(payload)->processed;
        // With 5000 objects a step, 30000 goes on and 30050 returns here.
        if (!active_ || count_ < 0 || placed % kPlacedTold != 0) return;
        placed_ = placed;
        Update();
    } else if (name == KVRMsg::LoadHomeCompleted) {
        // The last step told may fall short of the total (55000 of 60000), so the count is filled
        // up before the closing line.
        if (shown_ && count_ >= 0) {
            placed_ = count_;
            Update(true);
        }
        End(true);
    }
}

void InterfaceLoading::Begin(const PString& file, double began) {
    active_ = true;
    shown_ = false;
    file_ = file;
    name_ = file.IsNull() || file.View().empty() ? std::string("the home")
                                                 : std::filesystem::path(Shown(file)).filename().string();
    began_ = began;
    read_ = 0;
    count_ = -1;
    placed_ = 0;
}

std::string InterfaceLoading::Progress() const {
    if (count_ < 0) return Count(read_, "object") + " read";
    return std::to_string(placed_) + " of " + Count(static_cast<std::size_t>(count_), "object") + " placed";
}

void InterfaceLoading::Update(bool turn) {
    const double now = Pyx::Time::GetSeconds();
    // A turn passes the quarter-second limit, but not the first delay: a short load stays unseen
    // even when its phase changes.
    if (now - began_ < kShowAfterSeconds || (shown_ && !turn && now - lastShown_ < kEverySeconds)) return;
    KVRPlanView* plan = KVRPlanView::Get();
    const std::string progress = Progress();
    if (!shown_) {
        // Taken only at the first showing; later the band holds this class's own text.
        statusBefore_ = plan->GetStatus();
        // Set one interval back, so that the first showing also reports a line.
        lastLine_ = now - kLineEverySeconds;
        shown_ = true;
    }
    lastShown_ = now;
    plan->SetLoading(true);
    plan->SetStatus("Loading " + name_ + ": " + progress + " (" + Seconds(now - began_) + ")");
    plan->ShowNow();
    if (now - lastLine_ >= kLineEverySeconds || turn) {
        lastLine_ = now;
        const std::string what = file_.IsNull() || file_.View().empty() ? "the home" : "the home " + Shown(file_);
        report_("loading " + what + ": " + progress + (count_ < 0 ? " so far" : "") + " (" + Seconds(now - began_) + ")");
    }
}

void InterfaceLoading::End(bool loaded) {
    if (shown_) {
        KVRPlanView* plan = KVRPlanView::Get();
        // count_ is still -1 if no start event came; it is raised to 0 before it becomes unsigned.
        if (loaded) {
            // The window keeps this picture until the next frame draws the whole home's plan.
            plan->SetStatus("Loaded " + name_ + " (" + Count(static_cast<std::size_t>(std::max<int64_t>(count_, 0)), "object") +
                            "): drawing the plan");
            plan->ShowNow();
        }
        plan->SetLoading(false);
        plan->SetStatus(statusBefore_);
    }
    active_ = shown_ = false;
}

}  // namespace velmora::ui
