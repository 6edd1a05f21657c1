// The thin wxWidgets view of the compatibility-test wizard: a window that
// draws the wizard's view model (page texts, progress, problem links, buttons,
// report link, contact dialog) and forwards clicks and timer ticks to it. It
// decides nothing itself.
//
// RunWizardWindow opens the display, installs a message-box host that shows
// boxes as dialogs (from any thread), shows the window, initialises the
// wizard, runs until the wizard has an exit code, and returns 0; it returns -1
// when the display cannot be opened. `afterTick` (optional) runs after each
// 50 ms tick, for programs that drive the window themselves.
#pragma once

#include <functional>

namespace velmora::compat {
class Wizard;
}

namespace velmora::compat::view {

int RunWizardWindow(const char* programName, Wizard& wizard, std::function<void()> afterTick = {});

}  // namespace velmora::compat::view
