// What the user sees while a home loads.
//
// A load runs within one frame and holds the frames meanwhile, so nothing else draws while it
// goes on. A load that has gone on for kShowAfterSeconds says so in the window's status band,
// over plain paper rather than a plan (the home is not whole: KVRPlanView::SetLoading), put on
// the window at once each time it changes, at most every kEverySeconds:
//   "Loading Million.home: 420000 objects read (3 s)"                 the file is being read
//   "Loading Million.home: 600000 of 1000000 objects placed (25 s)"   the home is made of it
//   "Loaded Million.home (1000000 objects): drawing the plan"         the load is over
// and in a line when it begins to show, every kLineEverySeconds after that, as the placing
// begins and as it ends ("loading the home <path>: 420000 objects read so far (3 s)",
// "loading the home <path>: 0 of 1000000 objects placed (5 s)"). When the load is over the
// status band shows what it showed before, and the next frame draws the whole home's plan
// (or, after a load that failed, the home as it was).
// A load that ends within kShowAfterSeconds changes nothing the user sees.
//
// It hears the home model's LoadHomeProgress (the reading of the file, and the load's end),
// LoadHomeStarted (the object count) and LoadHomeCompleted, and the home manager's
// HomeLoadSaveObjectProcessed (the objects placed so far). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {
class EventMsgBase;
}

namespace velmora::ui {

class InterfaceLoading {
public:
    static constexpr double kShowAfterSeconds = 1.0;
    static constexpr double kEverySeconds = 0.25;
    static constexpr double kLineEverySeconds = 5.0;
    // The objects placed between two looks at the clock (which costs more than placing a few).
    static constexpr int32_t kPlacedTold = 5000;
    using Reporter = std::function<void(const std::string&)>;

    explicit InterfaceLoading(Reporter report);
    ~InterfaceLoading();
    InterfaceLoading(const InterfaceLoading&) = delete;
    InterfaceLoading& operator=(const InterfaceLoading&) = delete;

    void OnEvent(const Pyx::PString& name, Pyx::EventMsgBase* payload);
    // Whether a load shows now.
    bool Showing() const { return shown_; }

private:
    void Begin(const Pyx::PString& file, double began);
    // `turn`: the load turns from one phase to the next (a line says so once it shows).
    void Update(bool turn = false);
    // `loaded`: the home loaded (else the load failed, and the home is as it was).
    void End(bool loaded);
    std::string Progress() const;

    Reporter report_;
    bool active_ = false;  // a load is on
    bool shown_ = false;   // and it shows
    Pyx::PString file_;
    std::string name_;     // the file's name without its folder
    double began_ = 0.0;   // when the load began (Pyx::Time seconds)
    double lastShown_ = 0.0, lastLine_ = 0.0;
    uint64_t read_ = 0;
    int64_t count_ = -1;   // the home's objects, once the reading is done
    int64_t placed_ = 0;
    std::string statusBefore_;
};

}  // namespace velmora::ui
