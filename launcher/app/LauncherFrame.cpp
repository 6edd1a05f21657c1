/*
 * Draws the launcher's main window and its connecting dialog from view models that hold the state.
 * A 20 ms timer pumps the window bus, whose handlers pass messages to the models; after each pump
 * the frame compares a navigation count and a revision number with the ones last shown and redraws
 * only on a difference. Clicks travel the other way, from a picture button to the form model and
 * through its hooks to the document or the options dialog. InitialUpdate must follow construction,
 * since it makes the first navigation and the first drawing of the form.
 */
#include "launcher/app/LauncherFrame.h"

#include <wx/dcbuffer.h>
#include <wx/filesys.h>
#include <wx/fs_inet.h>
#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/webview.h>
#include <wx/weakref.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/DialogLayout.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherStrings.h"
#include "launcher/app/LauncherOptionsView.h"
#include "launcher/app/WebViewProxy.h"
#include "launcher/app/WxText.h"

namespace velmora::launcher::view {
namespace {

// Red sits in the lowest byte, so 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
wxColour FromColourRef(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// A missing file gives wxNullBitmap instead of an error, so users of the result test IsOk() before
// drawing or measuring it.
wxBitmap LoadPicture(const std::filesystem::path& folder, const std::u16string& name) {
    std::filesystem::path file = folder / (Pyx::N(name) + ".bmp");
    if (!std::filesystem::exists(file)) return wxNullBitmap;
    return wxBitmap(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_BMP);
}

wxString FileUrl(const std::u16string& path) {
    if (path.find(u"://") != std::u16string::npos) return Wx(path);
    return wxString("file://") + Wx(path);
}

}  // namespace

// An owner-drawn picture button: its pictures by state and its text over them.
class PictureButtonView : public wxWindow {
public:
    using wxWindow::Update;  // the window's own repaint stays callable beside the model's

    // Works on its own copy of the model, so the owner has to call Update for a change to show.
    PictureButtonView(wxWindow* parent, const std::filesystem::path& pictures, const PictureButton& model,
                      std::function<void()> click)
        : wxWindow(parent, wxID_ANY, wxPoint(model.rect.x, model.rect.y), wxDefaultSize, wxBORDER_NONE),
          click_(std::move(click)) {
        // wxAutoBufferedPaintDC requires this style; OnPaint then paints the whole picture without
        // a separate background erase.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        // The four pictures share a base name and differ in the last letter. One that is absent
        // stays an invalid bitmap, which OnPaint reports when it picks.
        up_ = LoadPicture(pictures, model.resource + u"U");
        down_ = LoadPicture(pictures, model.resource + u"D");
        focused_ = LoadPicture(pictures, model.resource + u"F");
        disabled_ = LoadPicture(pictures, model.resource + u"X");
        // The button takes the size of its up picture.
        SetSize(up_.IsOk() ? up_.GetSize() : wxSize(model.rect.width, model.rect.height));
        Bind(wxEVT_PAINT, &PictureButtonView::OnPaint, this);
        // The mouse is captured so that the release arrives here even when the pointer has left
        // the button. A disabled button never sets pressed_, so the release that follows does
        // nothing either.
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
            if (!model_.enabled) return;
            pressed_ = true;
            SetFocus();
            CaptureMouse();
            Refresh();
        });
        // A click counts only when the press began on this button and the release falls inside it;
        // dragging off before letting go cancels it.
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
            if (!pressed_) return;
            pressed_ = false;
            if (HasCapture()) ReleaseMouse();
            Refresh();
            // The click runs last, after the press and the capture are cleared, because it may
            // open a modal dialog and not return until that closes.
            if (wxRect(GetClientSize()).Contains(e.GetPosition()) && click_) click_();
        });
        // wxWidgets demands this handler of a window that captures the mouse. The press is dropped
        // without a click.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { pressed_ = false; });
        // The picture depends on HasFocus(), so gaining or losing the focus needs a repaint.
        Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { Refresh(); });
        Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent&) { Refresh(); });
        Update(model);
    }

    // Moves the button but does not resize it: the size stays the one taken at construction.
    void Update(const PictureButton& model) {
        model_ = model;
        Move(model.rect.x, model.rect.y);
        Refresh();
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        ButtonState state{pressed_, HasFocus(), !model_.enabled};
        // Tells the choice which of the optional pictures were loaded. The up picture is not
        // listed, as it is the starting value below and is drawn only if it loaded.
        ButtonPictures have{down_.IsOk(), focused_.IsOk(), disabled_.IsOk()};
        const wxBitmap* picture = &up_;
        switch (PickButtonPicture(state, have)) {
            case ButtonPicture::Down: picture = &down_; break;
            case ButtonPicture::Focused: picture = &focused_; break;
            case ButtonPicture::Disabled: picture = &disabled_; break;
            case ButtonPicture::Up: break;
        }
        if (picture->IsOk()) dc.DrawBitmap(*picture, 0, 0);
        if (model_.text.empty()) return;
        wxFont font(wxFontInfo().FaceName("Arial").Bold());
        // A width of 0 lets the toolkit choose the width that suits the pixel height.
        font.SetPixelSize(wxSize(0, model_.fontHeight));
        dc.SetFont(font);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(FromColourRef(ButtonTextColour(state, model_.textColour)));
        wxSize extent = dc.GetTextExtent(Wx(model_.text));
        wxSize size = GetClientSize();
        // Centred both ways: a 60 pixel text on a 100 pixel button starts at 20. A text of 120
        // starts at -10 and is cut equally at both ends.
        dc.DrawText(Wx(model_.text), (size.x - extent.x) / 2, (size.y - extent.y) / 2);
    }

    std::function<void()> click_;
    PictureButton model_;
    wxBitmap up_, down_, focused_, disabled_;
    // True from an accepted press until the release or the loss of the capture.
    bool pressed_ = false;
};

// The status form: background picture, status line, progress bar, buttons.
class StatusFormView : public wxPanel {
public:
    // Keeps a reference to the model and reads it again at each Sync and paint. The gauge and the
    // buttons are child windows, so wxWidgets deletes them with the panel.
    StatusFormView(wxWindow* parent, const std::filesystem::path& pictures, StatusFormModel& model)
        : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(FrameLayout::kWidth, FrameLayout::kFormHeight),
                  wxBORDER_NONE),
          model_(model) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        background_ = LoadPicture(pictures, u"149");
        const PixelRect& p = model.progressRect();
        gauge_ = new wxGauge(this, wxID_ANY, 100, wxPoint(p.x, p.y), wxSize(p.width, p.height));
        options_ = new PictureButtonView(this, pictures, model.options(), [&model] { model.ClickOptions(); });
        start_ = new PictureButtonView(this, pictures, model.start(), [&model] { model.ClickStart(); });
        Bind(wxEVT_PAINT, &StatusFormView::OnPaint, this);
    }

    // Copies the model's state into the child controls; the frame calls it when the model's
    // revision has changed.
    void Sync() {
        const PixelRect& p = model_.progressRect();
        gauge_->SetSize(p.x, p.y, p.width, p.height);
        // The gauge counts from 0 while the model counts from its low bound: low 20, high 120 and
        // position 70 give range 100 and value 50. The minimum of 1 covers equal or reversed
        // bounds, and the clamp keeps the value inside the range.
        int range = std::max(1, model_.rangeHigh() - model_.rangeLow());
        gauge_->SetRange(range);
        gauge_->SetValue(std::clamp(model_.position() - model_.rangeLow(), 0, range));
        gauge_->Show(model_.progressVisible());
        options_->Update(model_.options());
        start_->Update(model_.start());
        // The status line is painted by OnPaint and is no control of its own, so a new text shows
        // only after a repaint.
        Refresh();
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        // The plain colour shows wherever the background picture is missing or does not reach.
        dc.SetBackground(wxBrush(wxColour(214, 222, 234)));
        dc.Clear();
        if (background_.IsOk()) dc.DrawBitmap(background_, 0, 0);
        // The status line: the control's font, no background, wrapped words from the top left,
        // kept to its own area (left of START).
        const PixelRect r = model_.statusTextRect();
        dc.SetFont(GetFont());
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(*wxBLACK);
        wxDCClipper clip(dc, wxRect(r.x, r.y, r.width, r.height));
        int y = r.y;
        // Skips lines that would start at or below the area's bottom edge; a line that starts
        // above it but runs over is cut by the clipper.
        auto draw = [&](const wxString& line) {
            if (y < r.y + r.height) dc.DrawText(line, r.x, y);
            y += dc.GetCharHeight();
        };
        wxString line;
        // The '\0' turns off wxSplit's escape character, which would otherwise be the backslash
        // and would swallow some of those in the text.
        for (const wxString& word : wxSplit(Wx(model_.statusText()), ' ', '\0')) {
            wxString candidate = line.empty() ? word : line + " " + word;
            // Words are added while the line still fits. The test for an empty line lets a single
            // word wider than the area have a line of its own, clipped, without an empty line
            // drawn before it.
            if (!line.empty() && dc.GetTextExtent(candidate).x > r.width) {
                draw(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        // The loop draws a line only when the next word overflows it, so the last one is still
        // waiting here.
        if (!line.empty()) draw(line);
    }

    StatusFormModel& model_;
    wxBitmap background_;
    wxGauge* gauge_;
    PictureButtonView* options_;
    PictureButtonView* start_;
};

// Builds the models first, then the page and form that draw them, then the bus windows whose
// handlers use them, and starts the pump last. The bus, the document and the log are held by
// reference and must outlive the frame.
LauncherFrame::LauncherFrame(platform::WindowBus& bus, LauncherDocument& document, std::filesystem::path pictures,
                             std::filesystem::path launcherFolder, LauncherLog& log)
    : wxFrame(nullptr, wxID_ANY, Wx(LoadLangString(document.language(), str::AppTitle)), wxDefaultPosition,
              wxSize(FrameLayout::kWidth, FrameLayout::kHeight),
              // GTK sizes a frame without a sizing border from its contents, so the border stays
              // and equal minimum and maximum sizes keep the window fixed.
              wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER),
      bus_(bus),
      document_(document),
      pictures_(std::move(pictures)),
      log_(log),
      pump_(this) {
    // formHandle_ is read when the hook runs, not here, where it is still 0.
    auto post = [this] { bus_.PostMessage(formHandle_, msg::StartUpdate, 0, 0); };
    // The hooks are filled by position, so their order must match the members of
    // StatusFormModel::Hooks.
    formModel_ = std::make_unique<StatusFormModel>(
        document.language(), StatusFormModel::Hooks{[this] { document_.StartMainProgram(); },
                                                    [this] { RunOptionsDialog(); },
                                                    [this] { document_.StartUpdateWorker(); },
                                                    [this] { document_.SetPatcherFinished(); }, post});
    // The address comes through a callback, so the document is asked when the model needs it and
    // the value is not fixed at construction.
    pageModel_ = std::make_unique<StartPageModel>([this] { return document_.GetStartPageUrl(); }, launcherFolder,
                                                  document.language());

    SetClientSize(FrameLayout::kWidth, FrameLayout::kHeight);
    wxSize client = GetClientSize();
    // Keeps the height positive should the client area be no taller than the form.
    int pageHeight = std::max(1, client.y - FrameLayout::kFormHeight);
    wxWindow* page = nullptr;
    // web_ stays null without a backend, and that null is what sends the later code to the plain
    // HTML window.
    if (wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        web_ = wxWebView::New(this, wxID_ANY, "about:blank", wxPoint(0, 0), wxSize(client.x, pageHeight));
    }
    if (web_) {
        page = web_;
        // Asked for before the first navigation, so that ShowStartPage holds the page back until
        // the engine has the proxy.
        ApplyStartPageProxy();
        web_->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& e) {
            // A cancelled navigation is no failure and must not bring up the error page.
            if (e.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED) return;
            // If the error page itself fails, stop here; navigating to it again would repeat the
            // failure without end.
            if (U16(e.GetURL()).find(u"LauncherError.html") != std::u16string::npos) return;
            // After the engine's own handling of the failure, which would otherwise replace the page.
            CallAfter([this] {
                pageModel_->NavigateError();
                ShowStartPage();
            });
        });
    } else {
        log_.Write(u"The embedded browser cannot start (no web engine); the start page shows in the plain HTML view.");
        // wxHtmlWindow opens http addresses only through this handler; wxFileSystem takes
        // ownership of it.
        wxFileSystem::AddHandler(new wxInternetFSHandler);
        html_ = new wxHtmlWindow(this, wxID_ANY, wxPoint(0, 0), wxSize(client.x, pageHeight));
        page = html_;
    }
    form_ = new StatusFormView(this, pictures_, *formModel_);
    // The fixed division: the start page takes what the form leaves.
    auto* panes = new wxBoxSizer(wxVERTICAL);
    page->SetMinSize(wxSize(FrameLayout::kWidth, FrameLayout::kStartPageHeight));
    form_->SetMinSize(wxSize(FrameLayout::kWidth, FrameLayout::kFormHeight));
    panes->Add(page, 1, wxEXPAND);
    panes->Add(form_, 0, wxEXPAND);
    SetSizer(panes);
    SetMinSize(wxSize(FrameLayout::kWidth, FrameLayout::kHeight));
    SetMaxSize(wxSize(FrameLayout::kWidth, FrameLayout::kHeight));
    SetSize(FrameLayout::kWidth, FrameLayout::kHeight);
    Layout();

    std::u16string title = LoadLangString(document.language(), str::WindowTitle);
    frameHandle_ = *bus_.CreateWindow(u"velmoraLauncherFrame", title, [this](const platform::WindowMessage& m) -> int64_t {
        if (m.message == platform::WM_CLOSE) {
            // An open options dialog is cancelled first; the frame closes once it has gone.
            if (options_) {
                // RunOptionsDialog is still waiting in the modal loop at this point; it reads the
                // flag once the dialog has returned and closes the frame then.
                closeAfterOptions_ = true;
                options_->Cancel();
            } else {
                Close();
            }
        }
        return 0;
    });
    formHandle_ = *bus_.CreateWindow(u"velmoraLauncherForm", u"", [this](const platform::WindowMessage& m) -> int64_t {
        // The OPTIONS button's click, as the button notifies its form.
        if (m.message == platform::WM_COMMAND && platform::LoWord(m.wParam) == 1000) {
            formModel_->ClickOptions();
            return 0;
        }
        return formModel_->OnMessage(m.message, m.wParam, m.lParam) ? 1 : 0;
    });
    // This handle is also given to the options run, in RunOptionsDialog.
    viewHandle_ = *bus_.CreateWindow(u"velmoraLauncherView", u"", [this](const platform::WindowMessage& m) -> int64_t {
        return pageModel_->OnMessage(m.message, m.wParam, m.lParam) ? 1 : 0;
    });
    SetTitle(Wx(title));

    Bind(wxEVT_TIMER, &LauncherFrame::OnPumpTimer, this);
    Bind(wxEVT_CLOSE_WINDOW, &LauncherFrame::OnClose, this);
    // Started only after the three bus windows exist and the handlers are bound, so that no tick
    // finds the frame half built.
    pump_.Start(20);
    Centre();
}

// The bus handlers capture this frame, so their windows must go before its members do. A handle of
// 0 was never created and is skipped.
LauncherFrame::~LauncherFrame() {
    pump_.Stop();
    for (auto handle : {viewHandle_, formHandle_, frameHandle_})
        if (handle) bus_.DestroyWindow(handle);
}

// Each model is updated before its view is drawn; the form's model also receives the display's
// horizontal resolution.
void LauncherFrame::InitialUpdate() {
    pageModel_->InitialUpdate();
    ShowStartPage();
    formModel_->InitialUpdate(wxGetDisplayPPI().x);
    SyncForm();
}

// Runs on every pump tick and does nothing unless the model has navigated since the last page
// shown. The shown count starts at 0, so nothing loads before the first navigation.
void LauncherFrame::ShowStartPage() {
    if (shownNavigation_ == pageModel_->navigations()) return;
    // The page waits for a proxy change the engine has not yet put in force; the pump shows it
    // after. An engine that has not answered in 10 s is not waited for any longer.
    if (web_ && proxyChanges_ > 0) {
        // Returns without recording the navigation, so the next tick tries again.
        if (std::chrono::steady_clock::now() - proxyChanged_ < std::chrono::seconds(10)) return;
        log_.Write(u"The web engine did not answer the start page's proxy change within 10 s: the page is shown all the same\n");
        // Cleared so that later navigations do not wait too; an answer that still arrives finds 0
        // and is ignored.
        proxyChanges_ = 0;
    }
    // Recorded before loading, so that the following ticks do not load the same navigation again.
    shownNavigation_ = pageModel_->navigations();
    if (!pageModel_->ownPage().empty()) {
        if (web_) web_->SetPage(Wx(pageModel_->ownPage()), "");
        else if (html_) html_->SetPage(Wx(pageModel_->ownPage()));
        return;
    }
    wxString url = FileUrl(pageModel_->url());
    if (web_) {
        // Again to the same address: reloaded past the cache.
        if (web_->GetCurrentURL() == url) web_->Reload(wxWEBVIEW_RELOAD_NO_CACHE);
        else web_->LoadURL(url);
    } else if (html_) {
        // The plain HTML window reports failure by its return value, not by an event. As above, a
        // failing error page is not retried.
        if (!html_->LoadPage(url) && pageModel_->url().find(u"LauncherError.html") == std::u16string::npos)
            CallAfter([this] {
                pageModel_->NavigateError();
                ShowStartPage();
            });
    }
}

void LauncherFrame::ApplyStartPageProxy() {
    if (!web_) return;
    std::string why;
    // Counted before the call, so that an answer given during the call already finds its change
    // counted.
    ++proxyChanges_;
    proxyChanged_ = std::chrono::steady_clock::now();
    // The answer may come after the frame has gone.
    wxWeakRef<LauncherFrame> frame(this);
    auto inForce = [frame] {
        // The count may already have been cleared by the 10 s limit; the test keeps it from going
        // below 0.
        if (frame && frame->proxyChanges_ > 0) --frame->proxyChanges_;
    };
    if (!SetWebViewProxy(*web_, StartPageProxy(platform::GetDefaultProxy()), inForce, why)) {
        // No answer will come for a refused change, so the count is taken back and the page is not
        // held up for it.
        --proxyChanges_;
        log_.Write(u"The start page's proxy could not be set: " + Pyx::W(why) + u"\n");
    }
}

// shownRevision_ starts at the largest 64-bit value, so the first call draws even if the model's
// revision is still 0.
void LauncherFrame::SyncForm() {
    if (shownRevision_ == formModel_->revision()) return;
    shownRevision_ = formModel_->revision();
    form_->Sync();
}

// The pump comes first so that what its messages change is drawn in the same tick.
void LauncherFrame::OnPumpTimer(wxTimerEvent&) {
    bus_.Pump();
    ShowStartPage();
    SyncForm();
}

// Destroy() deletes a top-level window only later, from the event loop, so the timer is stopped
// first to keep ticks from running in between.
void LauncherFrame::OnClose(wxCloseEvent& e) {
    pump_.Stop();
    Destroy();
}

// Only the pointer to the system proxy is kept; the string must stay alive as long as the options
// dialog can be opened.
void LauncherFrame::SetOptionsActions(OptionsActions actions, std::u16string* systemProxy) {
    optionsActions_ = std::move(actions);
    systemProxy_ = systemProxy;
}

void LauncherFrame::RunOptionsDialog() {
    // One dialog at a time: a click that reaches the form over the bus while it is open does nothing.
    if (optionsOpen_) return;
    optionsOpen_ = true;
    // options_ is set only while the dialog is shown; the frame's WM_CLOSE handler uses it to
    // decide between cancelling the dialog and closing at once.
    OptionsRun run{optionsActions_, systemProxy_, viewHandle_, [this](OptionsDialog& dialog) {
                       options_ = &dialog;
                       ShowOptionsDialog(this, dialog, bus_);
                       options_ = nullptr;
                   }};
    // Accepted: the proxy may have changed, and the page reloads through it.
    if (RunOptions(document_, run)) ApplyStartPageProxy();
    optionsOpen_ = false;
    // Carries out a close that arrived while the dialog was open.
    if (closeAfterOptions_) Close();
}

namespace {

// The connecting dialog: its template's text, progress bar and Cancel, each given the room its text
// needs here (DialogLayout.h). Cancel and the close box run `cancel`.
class ConnectingDialogView : public wxDialog {
public:
    // `cancel` may be empty, as in MakeConnectingDialogWindow; the Cancel button then only ends
    // the dialog.
    ConnectingDialogView(wxWindow* parent, const ConnectingDialogModel& model, std::function<void()> cancel)
        : wxDialog(parent, wxID_ANY, Wx(model.title())) {
        auto rect = [](const DialogUnits& units) { return DialogUnitsToPixels(units); };
        text_ = new wxStaticText(this, 1059, Wx(model.text()), wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        gauge_ = new wxGauge(this, 1005, 100);
        auto* button = new wxButton(this, wxID_CANCEL, Wx(model.cancelText()));
        // Must keep the same order as the items below, because the fitted rectangles are handed
        // out by index.
        wxWindow* windows[] = {text_, gauge_, button};
        std::vector<LayoutItem> items = {
            {LayoutKind::Text, rect(ConnectingDialogModel::kText), text_->GetBestSize().x, text_->GetBestSize().y},
            {LayoutKind::Field, rect(ConnectingDialogModel::kProgress)},
            {LayoutKind::Text, rect(ConnectingDialogModel::kCancel), button->GetBestSize().x, button->GetBestSize().y}};
        std::vector<PixelRect> fitted = FitLayout(items, {0, 0, 4});
        for (size_t i = 0; i < fitted.size(); ++i) windows[i]->SetSize(fitted[i].x, fitted[i].y, fitted[i].width, fitted[i].height);
        // The template's size is the lower limit; larger texts make the dialog grow.
        const PixelRect least = rect(ConnectingDialogModel::kSize);
        PixelSize client = LayoutExtent(fitted, 10, {least.width, least.height});
        SetClientSize(client.width, client.height);
        Bind(wxEVT_BUTTON, [this, cancel = std::move(cancel)](wxCommandEvent&) {
            if (cancel) cancel();
            // EndModal is valid only in a modal dialog, and this window can also exist without
            // being run.
            if (IsModal()) EndModal(wxID_CANCEL);
        }, wxID_CANCEL);
        Centre();
    }

    // The gauge's range is 100, so 130 is shown as 100 and -5 as 0.
    void SetProgress(int percent) { gauge_->SetValue(std::clamp(percent, 0, 100)); }

private:
    wxStaticText* text_;
    wxGauge* gauge_;
};

}  // namespace

std::unique_ptr<wxDialog> MakeConnectingDialogWindow(wxWindow* parent, const ConnectingDialogModel& model) {
    return std::make_unique<ConnectingDialogView>(parent, model, nullptr);
}

// Blocks until the dialog has closed, either by its Cancel or by a bus message that closes the
// model.
void LauncherFrame::RunConnectingDialog(LauncherDocument& document) {
    ConnectingDialogModel model(document.language());
    // Cancel stops the connection wait (under its lock), then the dialog closes.
    ConnectingDialogView dialog(this, model, [&] {
        document.CancelConnectionWait();
        model.Close();
    });
    auto handle = *bus_.CreateWindow(u"#32770", model.title(), [&](const platform::WindowMessage& m) -> int64_t {
        bool handled = model.OnMessage(m.message, m.wParam, m.lParam);
        dialog.SetProgress(model.progress());
        // The model can be closed by a message before the modal loop starts; there is no loop to
        // end then, and the test before ShowModal keeps the dialog from opening.
        if (model.closed() && dialog.IsModal()) dialog.EndModal(wxID_OK);
        return handled ? 1 : 0;
    });
    // Registered before the modal loop starts. The dialog opens from inside a pump of the frame's
    // timer, whose event source does not run again until that returns, so the dialog pumps the
    // bus with a timer of its own.
    document.SetConnectDialog(handle);
    wxTimer pump(&dialog);
    dialog.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { bus_.Pump(); });
    pump.Start(20);
    if (!model.closed()) dialog.ShowModal();
    pump.Stop();
    // The handler refers to this function's locals, so the bus window must be gone before they
    // are.
    bus_.DestroyWindow(handle);
}

}  // namespace velmora::launcher::view
