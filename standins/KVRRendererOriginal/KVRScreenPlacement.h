// The renderer's placement of the main window's display: while attached to a display it
// listens to ScreenResChanging (KVRRenderMsg.h) and moves the display's window to the
// announced rectangle (an empty one is ignored). It records the last rectangle applied and how many were,
// for tests. The main program attaches it once its render kernel runs and detaches it
// before the kernel goes. Main thread only.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxGeometry.h"
#include "Pyx/PyxBasis/PyxPString.h"

namespace Pyx {
class Display;
class EventMsgBase;
}

class KVRScreenPlacement {
public:
    static KVRScreenPlacement* Get();

    // Listens for the display (null detaches); false when no event system runs.
    bool Attach(Pyx::Display* display);
    void Detach() { Attach(nullptr); }

    const Pyx::Rect& GetLastRect() const { return last_; }
    uint32_t GetPlacements() const { return placements_; }

    void OnScreenResChanging(const Pyx::PString& name, Pyx::EventMsgBase* payload);

private:
    KVRScreenPlacement() = default;
    Pyx::Display* display_ = nullptr;
    bool listening_ = false;
    Pyx::Rect last_{};
    uint32_t placements_ = 0;
};
