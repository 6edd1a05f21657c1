/*
 * Copies a process message's name and arguments into a wire message tagged with the browser's
 * identifier, and reports whether the channel took it.
 */
#include "CefBrowser.h"

#include "CefChannel.h"

bool CefBrowser::SendProcessMessage(CefProcessId target, CefRefPtr<CefProcessMessage> message) {
    if (target != PID_BROWSER || !message || !channel_) return false;
    cefstandin::WireMessage wire;
    wire.kind = cefstandin::WireKind::ProcessMessage;
    wire.browserId = static_cast<uint32_t>(identifier_);
    wire.text = message->GetName().ToString16();
    wire.arguments = message->GetArgumentList()->entries();
    return channel_->Send(wire).ok();
}
