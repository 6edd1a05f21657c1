// The internet connection test's dialog drawn with wxWidgets: a thin view over
// InternetTestDialogModel (launcher/LauncherInternetTest.h).
//
// InstallInternetTest, called once by the program, gives the view the
// window-message bus, the pictures folder (146 failed, 147 passed, 148
// running) and how to make the test's settings (server host and port, system
// proxy, language) at the time a test starts. RunInternetTestDialog is what
// the options dialog's "Test internet connection" button calls: it runs the
// dialog modally with the Internet page's connection choice (0 default, 1
// direct, 2 use proxy) and proxy text, and returns when the dialog closed and
// its worker was stopped. The dialog is a window on the bus (class "#32770",
// titled like its caption) so the worker's 0x505-0x509 reach it; WM_CLOSE
// closes it as its close box does.
#pragma once

#include <wx/wx.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/LauncherInternetTest.h"
#include "platform/WindowBus.h"

namespace velmora::launcher::view {

void InstallInternetTest(platform::WindowBus& bus, std::filesystem::path pictures,
                         std::function<InternetTestSettings()> settings);

void RunInternetTestDialog(wxWindow* parent, int connectionChoice, const std::u16string& proxy);

// The test's window with its worker started on `settings`, not shown (tests look at its controls).
std::unique_ptr<wxDialog> MakeInternetTestDialogWindow(wxWindow* parent, platform::WindowBus& bus,
                                                       const std::filesystem::path& pictures, InternetTestSettings settings,
                                                       int connectionChoice, const std::u16string& proxy);

}  // namespace velmora::launcher::view
