/*
 * Keeps one placement object subscribed to ScreenResChanging and turns each usable payload into a
 * new area for the attached display's window. Attach swaps the subscription and the display; the
 * event system then calls OnScreenResChanging through the callback built here.
 */
#include "standins/KVRRendererOriginal/KVRScreenPlacement.h"

#include "standins/KVRRendererOriginal/KVRRenderMsg.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "Pyx/PyxBasis/PyxWindow.h"
#include "standins/PyxGfx/PyxDisplay.h"

namespace {

Pyx::EventCallBackExternal Callback(KVRScreenPlacement* self) {
    return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<KVRScreenPlacement>(
        Pyx::PString(u"KVRScreenPlacement::OnScreenResChanging"), self, &KVRScreenPlacement::OnScreenResChanging));
}

}  // namespace

KVRScreenPlacement* KVRScreenPlacement::Get() {
    static KVRScreenPlacement placement;
    return &placement;
}

bool KVRScreenPlacement::Attach(Pyx::Display* display) {
    Pyx::EventSystem* events = Pyx::EventSystem::singleton;
    // The old subscription goes first, so attaching again does not leave two.
    if (listening_ && events) events->RevokeInterest(KVRRenderMsg::ScreenResChanging, Callback(this));
    listening_ = false;
    display_ = display;
    // Detaching succeeds even without an event system; attaching does not.
    if (!display || !events) return display == nullptr;
    listening_ = events->ExpressInterest(KVRRenderMsg::ScreenResChanging, Callback(this), true);
    return listening_;
}

void KVRScreenPlacement::OnScreenResChanging(const Pyx::PString&, Pyx::EventMsgBase* payload) {
    // A payload of another type becomes null and is ignored.
    auto* changing = dynamic_cast<KVRMsgScreenResChanging*>(payload);
    if (!changing || !display_) return;
    const Pyx::Rect rect{changing->x, changing->y, changing->width, changing->height};
    if (rect.width <= 0 || rect.height <= 0) return;
    display_->GetWindow()->SetArea(rect);
    last_ = rect;
    ++placements_;
}
