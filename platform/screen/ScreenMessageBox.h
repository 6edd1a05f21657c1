// Message boxes on the user's display, through SDL2: while a ScreenMessageBoxes lives it
// is the process's message box host (platform/MessageBox.h) and shows each box as a modal
// SDL message box with the request's buttons (their own words where the request gives
// them), Return choosing the default button and Escape the one that cancels. The box
// takes the keyboard while it is up (ScreenBoxKeyboard.h); the program's window on the
// display (ScreenWindow::Current) is raised and gets the keyboard back when the box closes,
// and what the user pressed, clicked or typed at that window meanwhile is dropped, not
// kept for after the box. A box that
// cannot be shown (the display went away) is written to the standard error stream and
// takes the default answer, as a run without a display does. Main thread only.
#pragma once

#include "platform/MessageBox.h"

namespace velmora::platform {

class ScreenMessageBoxes : public MessageBoxHost {
public:
    ScreenMessageBoxes();
    ~ScreenMessageBoxes() override;
    ScreenMessageBoxes(const ScreenMessageBoxes&) = delete;
    ScreenMessageBoxes& operator=(const ScreenMessageBoxes&) = delete;

    int Show(const MessageBoxRequest& request) override;

private:
    MessageBoxHost* previous_;
};

}  // namespace velmora::platform
