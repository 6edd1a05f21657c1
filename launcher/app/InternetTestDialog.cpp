/*
 * Shows the internet connection test in a wxWidgets dialog. The model runs the test and holds all
 * texts, rows and rectangles; the dialog gives it a window on the message bus, pumps that bus from
 * its own timer and copies the model's state into the controls when its revision changes. Closing
 * goes through one path that stops the timer and closes the model before the modal loop ends.
 * InstallInternetTest has to supply the bus, the picture folder and the settings source before
 * RunInternetTestDialog can show anything.
 */
#include "launcher/app/InternetTestDialog.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/DialogLayout.h"

namespace velmora::launcher::view {
namespace {

// What InstallInternetTest left for later dialogs. The bus is not owned and must outlive their
// use; a null bus means nothing has been installed.
struct Installed {
    platform::WindowBus* bus = nullptr;
    std::filesystem::path pictures;
    std::function<InternetTestSettings()> settings;
};
Installed& TheInstalled() {
    static Installed installed;
    return installed;
}

// Line breaks as the text controls of this toolkit take them.
wxString Wx(std::u16string_view text) {
    std::string utf8 = Pyx::N(text);
    // "a\r\nb" becomes "a\nb".
    utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
    return wxString::FromUTF8(utf8);
}

wxPoint At(const PixelRect& r) { return wxPoint(r.x, r.y); }
wxSize Size(const PixelRect& r) { return wxSize(r.width, r.height); }

// The "More..." dialog: a fixed advice text.
void ShowMore(wxWindow* parent, const InternetTestDialogModel& model) {
    PixelRect client = InternetTestDialogModel::DialogRect(0, 0, 348, 180);
    wxDialog dialog(parent, wxID_ANY, Wx(model.moreCaption()));
    dialog.SetClientSize(Size(client));
    PixelRect text = InternetTestDialogModel::DialogRect(7, 7, 334, 148);
    new wxTextCtrl(&dialog, 1061, Wx(model.moreBody()), At(text), Size(text), wxTE_MULTILINE | wxTE_READONLY);
    PixelRect ok = InternetTestDialogModel::DialogRect(149, 159, 50, 14);
    auto* button = new wxButton(&dialog, wxID_OK, "OK", At(ok), Size(ok));
    button->SetDefault();
    wxSize natural = button->GetBestSize();
    // The results come back in the order of the items, so fitted[1] is the button. The text box
    // keeps its template rectangle, since long text scrolls inside it.
    std::vector<PixelRect> fitted = FitLayout({{LayoutKind::Field, text}, {LayoutKind::Text, ok, natural.x, natural.y}}, {0, 0, 4});
    button->SetSize(fitted[1].x, fitted[1].y, fitted[1].width, fitted[1].height);
    PixelSize size = LayoutExtent(fitted, 10, {client.width, client.height});
    dialog.SetClientSize(size.width, size.height);
    dialog.CentreOnParent();
    dialog.ShowModal();
}

class InternetTestDialog : public wxDialog {
public:
    // The order matters: the controls exist before the first Sync writes to them, the bus window
    // exists before the model is opened with its handle, and FitControls comes after Sync because
    // it measures the real texts.
    InternetTestDialog(wxWindow* parent, platform::WindowBus& bus, const std::filesystem::path& pictures,
                       InternetTestSettings settings, int connectionChoice, std::u16string proxy)
        : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
          bus_(bus),
          model_(bus, std::move(settings), connectionChoice, std::move(proxy)),
          pump_(this) {
        // Pictures by kind: 0 running (148), 1 passed (147), 2 failed (146).
        for (int kind = 0; kind < 3; ++kind) {
            std::filesystem::path file = pictures / (std::to_string(148 - kind) + ".bmp");
            // A missing picture file leaves an invalid bitmap, so rows of that kind show no
            // picture and the test still runs.
            if (std::filesystem::exists(file)) pictures_[kind] = wxBitmap(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_BMP);
        }
        SetClientSize(Size(InternetTestDialogModel::ClientSize()));
        SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        PixelRect r = InternetTestDialogModel::GroupBox();
        group_ = new wxStaticBox(this, 1045, wxEmptyString, At(r), Size(r));
        r = InternetTestDialogModel::LogBox();
        log_ = new wxTextCtrl(this, 1043, wxEmptyString, At(r), Size(r), wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
        r = InternetTestDialogModel::LogLabelRect();
        logLabel_ = new wxStaticText(this, 1044, wxEmptyString, At(r), Size(r));
        r = InternetTestDialogModel::CloseButton();
        close_ = new wxButton(this, 1042, wxEmptyString, At(r), Size(r));
        r = InternetTestDialogModel::MoreButton();
        more_ = new wxButton(this, 1060, wxEmptyString, At(r), Size(r));
        rowFont_ = wxFont(wxFontInfo().Family(wxFONTFAMILY_SWISS));
        // A width of 0 lets the toolkit choose the width that suits the height.
        rowFont_.SetPixelSize(wxSize(0, 12));
        verdictFont_ = wxFont(wxFontInfo().FaceName("Arial").Bold());
        verdictFont_.SetPixelSize(wxSize(0, 13));

        close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(); });
        more_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowMore(this, model_); });
        // The event is not skipped, so the toolkit's own close handling does not run and Finish
        // alone decides how the dialog ends.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Finish(); });
        SetEscapeId(1042);  // Escape closes as "Close" does

        // Messages for this window arrive inside bus_.Pump, on the timer below. The handler
        // captures this, so the window must be destroyed before the dialog is gone.
        auto handle = bus_.CreateWindow(u"#32770", u"Testing internet connection...", [this](const platform::WindowMessage& m) {
            if (m.message == platform::WM_CLOSE) {
                // Put off until the event loop is idle again, because Finish closes the model and
                // waits for its worker, which should not happen in the middle of the bus
                // delivering a message.
                CallAfter([this] { Finish(); });
                return int64_t{0};
            }
            return int64_t{model_.OnMessage(m) ? 1 : 0};
        });
        // If no window could be made, handle_ stays 0 and the destructor has nothing to destroy.
        if (handle) handle_ = *handle;
        model_.Open(handle_);
        bus_.SetWindowText(handle_, model_.caption());
        Sync();
        FitControls();
        // The dialog may open from inside a pump of the frame's timer, which does not run again
        // until this returns, so the dialog pumps the bus with a timer of its own.
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            bus_.Pump();
            Sync();
        });
        // Every 20 ms, about 50 times a second. Sync returns at once when nothing has changed, so
        // most ticks cost little.
        pump_.Start(20);
        CentreOnParent();
    }

    // Also covers a dialog deleted without Finish, such as one from MakeInternetTestDialogWindow.
    // After Finish this is a second Close of the model, so Close has to bear being repeated. The
    // bus window goes last because the model was opened with its handle.
    ~InternetTestDialog() override {
        pump_.Stop();
        model_.Close();
        if (handle_) bus_.DestroyWindow(handle_);
    }

private:
    // "Close", Escape, the close box or WM_CLOSE: the worker is stopped and waited for first.
    void Finish() {
        // A WM_CLOSE put off by CallAfter can arrive after the button has already closed the
        // dialog; only the first call does the work.
        if (finished_) return;
        finished_ = true;
        pump_.Stop();
        // Hidden first, so the window disappears at once even if closing the model has to wait.
        Hide();
        model_.Close();
        // EndModal is only valid in a modal loop; a dialog shown without one is just hidden.
        if (IsModal()) EndModal(wxID_OK);
    }

    // The template's controls take the room their texts need here (DialogLayout.h): the log's
    // label below the results' frame and above the log box, the buttons their full texts.
    void FitControls() {
        // The two arrays run in parallel and the fitted rectangles are applied by the same index,
        // so a control added to one needs its template at the same place in the other.
        wxWindow* windows[] = {group_, logLabel_, log_, close_, more_};
        const PixelRect templates[] = {InternetTestDialogModel::GroupBox(), InternetTestDialogModel::LogLabelRect(),
                                       InternetTestDialogModel::LogBox(), InternetTestDialogModel::CloseButton(),
                                       InternetTestDialogModel::MoreButton()};
        std::vector<LayoutItem> items;
        for (size_t i = 0; i < std::size(windows); ++i) {
            // The log box scrolls, so it asks for no natural size and is laid out as a field.
            wxSize natural = windows[i] == log_ ? wxSize() : windows[i]->GetBestSize();
            LayoutKind kind = windows[i] == group_ ? LayoutKind::Group : windows[i] == log_ ? LayoutKind::Field : LayoutKind::Text;
            items.push_back({kind, templates[i], natural.x, natural.y});
        }
        int top = 0, other = 0;
        // The frame's borders depend on the theme and font, so they are asked from the toolkit and
        // not assumed.
        group_->GetBordersForSizer(&top, &other);
        std::vector<PixelRect> fitted = FitLayout(items, {top, other + 4, 4});
        for (size_t i = 0; i < fitted.size(); ++i) windows[i]->SetSize(fitted[i].x, fitted[i].y, fitted[i].width, fitted[i].height);
        const PixelRect least = InternetTestDialogModel::ClientSize();
        // The template's client size is passed as the least size, so the dialog can grow for
        // longer texts.
        PixelSize client = LayoutExtent(fitted, 10, {least.width, least.height});
        SetClientSize(client.width, client.height);
    }

    void Sync() {
        // The model raises the revision when it has something new to show. Without this check the
        // timer would rewrite and repaint all controls on every tick.
        if (model_.revision() == shown_) return;
        shown_ = model_.revision();
        SetTitle(Wx(model_.caption()));
        group_->SetLabel(Wx(model_.groupText()));
        logLabel_->SetLabel(Wx(model_.logLabel()));
        close_->SetLabel(Wx(model_.closeText()));
        more_->SetLabel(Wx(model_.moreText()));
        const auto& rows = model_.rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            // Controls are made the first time a row appears and reused afterwards. The index
            // moves up one at a time, so labels_ and icons_ grow together and stay the same
            // length. Row 0 has ids 768 and 769, row 1 has 770 and 771.
            if (i == labels_.size()) {
                labels_.push_back(new wxStaticText(this, 768 + 2 * static_cast<int>(i), wxEmptyString,
                                                   At(rows[i].labelRect), Size(rows[i].labelRect)));
                labels_.back()->SetFont(rowFont_);
                icons_.push_back(new wxStaticBitmap(this, 769 + 2 * static_cast<int>(i), wxNullBitmap,
                                                    At(rows[i].pictureRect), Size(rows[i].pictureRect)));
            }
            labels_[i]->SetLabel(Wx(rows[i].label));
            int kind = rows[i].picture;
            // A picture number outside 0 to 2 clears the icon.
            icons_[i]->SetBitmap(kind >= 0 && kind < 3 ? pictures_[kind] : wxNullBitmap);
        }
        wxString log = Wx(model_.logText());
        // Replaced only when the text differs, so changes elsewhere do not move the user's place
        // in the log. ChangeValue sends no text event, and the view then jumps to the newest line.
        if (log != log_->GetValue()) {
            log_->ChangeValue(log);
            log_->ShowPosition(log_->GetLastPosition());
        }
        if (model_.verdictShown()) {
            const PixelRect& r = model_.verdictRect();
            if (!verdict_) {
                // Made when the verdict is first shown, with an id past those of the rows: with 4
                // rows the last icon has 775 and this gets 777.
                verdict_ = new wxStaticText(this, 769 + 2 * static_cast<int>(rows.size()), wxEmptyString, At(r), Size(r));
                verdict_->SetFont(verdictFont_);
            }
            // Above the "More..." button, which may have grown taller than the template's.
            verdict_->SetSize(r.x, r.y, r.width, std::min(r.height, more_->GetPosition().y - 5 - r.y));
            verdict_->SetLabel(Wx(model_.verdictText()));
            // Wrap puts line breaks into the label itself, so the plain text is set again before
            // each wrap.
            verdict_->Wrap(r.width);
        }
        Refresh();
    }

    platform::WindowBus& bus_;
    InternetTestDialogModel model_;
    wxTimer pump_;
    platform::WindowHandle handle_ = 0;
    wxBitmap pictures_[3];
    wxFont rowFont_, verdictFont_;
    wxStaticBox* group_ = nullptr;
    wxTextCtrl* log_ = nullptr;
    wxStaticText* logLabel_ = nullptr;
    wxButton* close_ = nullptr;
    wxButton* more_ = nullptr;
    // One entry per row in both lists. The controls are owned by the dialog as their parent and
    // are not deleted here.
    std::vector<wxStaticText*> labels_;
    std::vector<wxStaticBitmap*> icons_;
    wxStaticText* verdict_ = nullptr;
    // The largest value, which a revision counting up from a small number does not equal, so the
    // first Sync fills the controls.
    uint64_t shown_ = ~0ull;
    bool finished_ = false;
};

}  // namespace

// A later call replaces all three values. The settings function is stored, not called, so each
// dialog gets the settings as they are when it opens.
void InstallInternetTest(platform::WindowBus& bus, std::filesystem::path pictures,
                         std::function<InternetTestSettings()> settings) {
    TheInstalled() = {&bus, std::move(pictures), std::move(settings)};
}

// Makes the dialog without showing it, and with the bus and settings passed in, so nothing needs
// to be installed. The test is already open when this returns, since the constructor opens the
// model.
std::unique_ptr<wxDialog> MakeInternetTestDialogWindow(wxWindow* parent, platform::WindowBus& bus,
                                                       const std::filesystem::path& pictures, InternetTestSettings settings,
                                                       int connectionChoice, const std::u16string& proxy) {
    return std::make_unique<InternetTestDialog>(parent, bus, pictures, std::move(settings), connectionChoice, proxy);
}

void RunInternetTestDialog(wxWindow* parent, int connectionChoice, const std::u16string& proxy) {
    Installed& installed = TheInstalled();
    // Without an installed bus the request is dropped and no dialog appears.
    if (!installed.bus) return;
    InternetTestSettings settings = installed.settings ? installed.settings() : InternetTestSettings{};
    // On the stack, because ShowModal returns only after the dialog has ended; the destructor then
    // removes its bus window.
    InternetTestDialog dialog(parent, *installed.bus, installed.pictures, std::move(settings), connectionChoice, proxy);
    dialog.ShowModal();
}

}  // namespace velmora::launcher::view
