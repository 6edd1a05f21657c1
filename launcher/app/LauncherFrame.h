// The launcher's window drawn with wxWidgets: a thin view over the view models.
//
// LauncherFrame is the fixed-size frame (630 x 708, no sizing, no maximise
// box) split into the start page above and the status form below (132 pixels).
// The start page is a wxWebView (WebKitGTK) that uses the launcher's proxy,
// set when the frame is made and again after OK in OPTIONS, the page loading
// only once the engine has the proxy in force; when no web engine
// can start, a wxHtmlWindow stands in and the reason is logged. The status form paints its
// background picture and the status line, shows the progress bar and the two
// picture buttons, and forwards clicks to StatusFormModel.
//
// The frame, the form and the start page are also windows on the project's
// window-message bus (the frame titled "Velmora Launcher", so a second
// launcher finds it); a timer on the wx event loop pumps the bus, runs the
// launcher's messages through the view models and redraws what changed.
// OPTIONS (also the command 1000 posted to the form, as a click notifies it)
// shows the options dialog (LauncherOptionsView.h).
// Pictures are the BMP files in the folder `pictures`.
#pragma once

#include <wx/wx.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "launcher/LauncherDocument.h"
#include "launcher/LauncherOptions.h"
#include "launcher/LauncherWindows.h"
#include "platform/WindowBus.h"

class wxWebView;
class wxHtmlWindow;

namespace velmora::launcher::view {

class PictureButtonView;
class StatusFormView;

// The connecting dialog's window, not shown (tests look at its controls).
std::unique_ptr<wxDialog> MakeConnectingDialogWindow(wxWindow* parent, const ConnectingDialogModel& model);

class LauncherFrame : public wxFrame {
public:
    LauncherFrame(platform::WindowBus& bus, LauncherDocument& document, std::filesystem::path pictures,
                  std::filesystem::path launcherFolder, LauncherLog& log);
    ~LauncherFrame() override;

    // After the document opened: the views' initial updates (the start page
    // navigates, the form posts 0x50E to itself).
    void InitialUpdate();
    platform::WindowHandle frameHandle() const { return frameHandle_; }
    platform::WindowHandle formHandle() const { return formHandle_; }
    platform::WindowHandle viewHandle() const { return viewHandle_; }

    // The connecting dialog of the connection wait, shown modally; its Cancel stops the wait.
    void RunConnectingDialog(LauncherDocument& document);
    // What the options dialog's actions do, and the application's system proxy it offers.
    void SetOptionsActions(OptionsActions actions, std::u16string* systemProxy);

private:
    void OnPumpTimer(wxTimerEvent&);
    void RunOptionsDialog();
    void OnClose(wxCloseEvent&);
    void ShowStartPage();
    void SyncForm();
    // The start page goes out through the launcher's proxy (the process-wide default proxy); the
    // page is shown again only once the engine has the proxy in force.
    void ApplyStartPageProxy();

    platform::WindowBus& bus_;
    LauncherDocument& document_;
    std::filesystem::path pictures_;
    LauncherLog& log_;
    std::unique_ptr<StatusFormModel> formModel_;
    std::unique_ptr<StartPageModel> pageModel_;
    wxWebView* web_ = nullptr;
    wxHtmlWindow* html_ = nullptr;
    StatusFormView* form_ = nullptr;
    wxTimer pump_;
    platform::WindowHandle frameHandle_ = 0, formHandle_ = 0, viewHandle_ = 0;
    int shownNavigation_ = 0;
    int proxyChanges_ = 0;  // proxy settings handed to the web engine and not yet in force
    std::chrono::steady_clock::time_point proxyChanged_;  // when the last of them was handed over
    uint64_t shownRevision_ = ~0ull;
    OptionsActions optionsActions_;
    std::u16string* systemProxy_ = nullptr;
    bool optionsOpen_ = false;
    OptionsDialog* options_ = nullptr;  // while it is shown
    bool closeAfterOptions_ = false;
};

}  // namespace velmora::launcher::view
