// The options dialog drawn with wxWidgets: a thin view over OptionsDialog.
//
// A wxDialog of template 131's size with a wxNotebook of three pages, each
// page's controls placed from its template (dialog units in pixels as the
// status form is), drawn from the view model after every click and every
// pump of the window bus, and forwarding clicks, typing, selections and tab
// changes to it. While it is shown a timer of its own pumps the bus (it opens
// from inside a pump of the frame's timer), so the internet test's proxy
// advice reaches the internet page; a button's command posted to that page
// over the bus runs after the pump that delivered it. OK refused by the model shows the
// refusal in a message box and keeps the dialog open.
#pragma once

#include <wx/wx.h>

#include <memory>

#include "launcher/LauncherOptions.h"
#include "platform/WindowBus.h"

namespace velmora::launcher::view {

// Shows the opened `dialog` modally until its outcome is OK or Cancel.
void ShowOptionsDialog(wxWindow* parent, OptionsDialog& dialog, platform::WindowBus& bus);

// The window of the opened `dialog`, not shown (tests look at its controls).
std::unique_ptr<wxDialog> MakeOptionsDialogWindow(wxWindow* parent, OptionsDialog& dialog, platform::WindowBus& bus);

}  // namespace velmora::launcher::view
