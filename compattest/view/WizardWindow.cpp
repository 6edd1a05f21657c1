/*
 * Shows a wizard in a wxWidgets window of fixed size and runs the event loop until the wizard has
 * a quit code. The frame keeps almost no state of its own: button clicks, link clicks and timer
 * ticks go to the Wizard, and Sync then copies its view into the controls and asks for a repaint,
 * which reads the same view again. Page text, links and the contact box are painted on one canvas,
 * so clicks on links are matched by position. While the window runs, message boxes from the
 * platform layer are shown as dialogs here.
 */
#include "compattest/view/WizardWindow.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/RunState.h"
#include "compattest/Wizard.h"
#include "platform/MessageBox.h"

namespace velmora::compat::view {

namespace {

wxString U(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// Client-area layout, in pixels.
constexpr int kWidth = 580, kHeight = 400;
// Covers x 170 to 571 and y 8 to 331. Text positions, the check box and the link hit test are all
// derived from it.
const wxRect kPageRect(170, 8, 402, 324);
constexpr int kLineY = 340;
const wxPoint kReportLinkAt(8, 350);
// Painting steps down by this height and LinkRowAt divides by it, so both must keep using the same
// value.
constexpr int kLinkRow = 22;

// Link colours.
const wxColour kLinkBlue(0, 0, 255), kLinkHover(255, 0, 0), kLinkVisited(128, 0, 128),
    kReportVisited(0x05, 0x22, 0x8F);
// Problem icons, by image index (severity 1, 2, 3, 0).
const wxColour kIcons[4] = {wxColour(200, 30, 30), wxColour(230, 140, 20), wxColour(220, 200, 40),
                            wxColour(140, 140, 140)};

// Lines of `text` that fit `width` with the font of `dc`.
std::vector<wxString> Wrap(wxDC& dc, const wxString& text, int width) {
    // Greedy fill: words are added until the next one would pass the width. A single word wider
    // than that still gets a line of its own and sticks out. Empty text gives no lines.
    std::vector<wxString> lines;
    wxString line;
    // The '\0' switches off wxSplit's escape character, which is a backslash by default and would
    // otherwise swallow backslashes in paths.
    for (const wxString& word : wxSplit(text, ' ', '\0')) {
        wxString candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Returns the y just below the last line so that a caller can go on from there; empty text returns
// y unchanged. The line step, character height plus 2, is repeated in OnPaint for the bottom text
// and must stay equal to it.
int DrawWrapped(wxDC& dc, const std::string& text, int x, int y, int width) {
    int h = dc.GetCharHeight() + 2;
    for (const wxString& line : Wrap(dc, U(text), width)) {
        dc.DrawText(line, x, y);
        y += h;
    }
    return y;
}

// Leaves the text colour and the pen of dc changed, so callers set both again before drawing
// anything else.
void DrawUnderlined(wxDC& dc, const wxString& text, int x, int y, const wxColour& colour) {
    dc.SetTextForeground(colour);
    dc.DrawText(text, x, y);
    wxSize size = dc.GetTextExtent(text);
    dc.SetPen(wxPen(colour, 2));
    dc.DrawLine(x, y + size.y, x + size.x, y + size.y);
}

// Shows message boxes as dialogs; a box asked for from another thread is shown
// on the user-interface thread while the asking thread waits for the answer.
class WxMessageBoxes : public platform::MessageBoxHost {
public:
    // Installs itself and remembers the host it replaced, which the destructor puts back. Such
    // objects must therefore be destroyed in reverse order of creation.
    WxMessageBoxes() : previous_(platform::SetMessageBoxHost(this)) {}
    ~WxMessageBoxes() override { platform::SetMessageBoxHost(previous_); }

    int Show(const platform::MessageBoxRequest& request) override {
        // The main thread must not take the path below: it would wait for a call that only it can
        // run.
        if (wxIsMainThread()) return ShowHere(request);
        // The promise is shared because a promise cannot be copied, while the queued function and
        // this call both need it.
        auto answer = std::make_shared<std::promise<int>>();
        std::future<int> future = answer->get_future();
        wxTheApp->CallAfter([request, answer] { answer->set_value(ShowHere(request)); });
        // Blocks until the dialog is answered, which needs the main thread to be running its event
        // loop.
        return future.get();
    }

private:
    static int ShowHere(const platform::MessageBoxRequest& request) {
        long style = wxCENTRE;
        // The low four bits select the set of buttons and the next four the icon. For example,
        // MB_YESNO with MB_ICONQUESTION and MB_DEFBUTTON2 becomes wxYES_NO, wxICON_QUESTION and
        // wxNO_DEFAULT. A button set not tested for here gets a plain OK.
        uint32_t buttons = request.style & 0xF;
        bool yesNo = buttons == platform::MB_YESNO || buttons == platform::MB_YESNOCANCEL;
        style |= yesNo ? wxYES_NO : wxOK;
        if (buttons == platform::MB_YESNOCANCEL || buttons == platform::MB_OKCANCEL) style |= wxCANCEL;
        if (yesNo && (request.style & platform::MB_DEFBUTTON2)) style |= wxNO_DEFAULT;
        switch (request.style & 0xF0) {
        case platform::MB_ICONERROR: style |= wxICON_ERROR; break;
        case platform::MB_ICONQUESTION: style |= wxICON_QUESTION; break;
        case platform::MB_ICONWARNING: style |= wxICON_WARNING; break;
        case platform::MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
        default: break;
        }
        wxMessageDialog dialog(wxTheApp->GetTopWindow(), U(Pyx::N(request.text)), U(Pyx::N(request.caption)), style);
        switch (dialog.ShowModal()) {
        case wxID_YES: return platform::IDYES;
        case wxID_NO: return platform::IDNO;
        case wxID_CANCEL: return platform::IDCANCEL;
        default: return platform::IDOK;
        }
    }

    platform::MessageBoxHost* previous_;
};

class WizardFrame : public wxFrame {
public:
    WizardFrame(Wizard& wizard, std::function<void()> afterTick)
        : wxFrame(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSTAY_ON_TOP | wxCLIP_CHILDREN |
                      // no task-bar button while the installer runs it
                      (wizard.state().mode() == RunMode::Setup ? wxFRAME_NO_TASKBAR : 0)),
          wizard_(wizard),
          afterTick_(std::move(afterTick)),
          pageTimer_(this, 1),
          completionTimer_(this, 2) {
        // Sizes the inside of the window, not its outer frame, so the pixel layout holds whatever
        // borders the window manager adds.
        SetClientSize(kWidth, kHeight);
        canvas_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(kWidth, kHeight), wxWANTS_CHARS);
        // wxAutoBufferedPaintDC requires this style; OnPaint then has to fill the whole canvas
        // itself.
        canvas_->SetBackgroundStyle(wxBG_STYLE_PAINT);
        back_ = new wxButton(canvas_, wxID_ANY, "", wxPoint(330, 362), wxSize(78, 28));
        next_ = new wxButton(canvas_, wxID_ANY, "", wxPoint(408, 362), wxSize(78, 28));
        cancel_ = new wxButton(canvas_, wxID_ANY, "", wxPoint(492, 362), wxSize(80, 28));
        check_ = new wxCheckBox(canvas_, wxID_ANY, "", wxPoint(kPageRect.x + 60, kPageRect.y + 236));
        check_->Hide();
        bodyFont_ = wxFont(wxFontInfo(9).Family(wxFONTFAMILY_SWISS).Bold());
        titleFont_ = wxFont(wxFontInfo(12).Family(wxFONTFAMILY_SWISS).Bold());
        linkFont_ = wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS).Bold());

        back_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act([&] { wizard_.Back(); }); });
        next_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act([&] { wizard_.Next(); }); });
        cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Act([&] { wizard_.Cancel(); }); });
        check_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { Act([&] { wizard_.SetCheck(e.IsChecked()); }); });
        canvas_->Bind(wxEVT_PAINT, &WizardFrame::OnPaint, this);
        canvas_->Bind(wxEVT_LEFT_UP, &WizardFrame::OnClick, this);
        canvas_->Bind(wxEVT_MOTION, &WizardFrame::OnMotion, this);
        // Escape never closes the wizard; the window has no close box, and a
        // close asked for by the window manager is refused.
        Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
            // Skip passes the other keys on to the focused control; without it the keyboard would
            // not work the buttons.
            if (e.GetKeyCode() != WXK_ESCAPE) e.Skip();
        });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            // A close that cannot be vetoed destroys the frame even when the wizard has no quit
            // code yet.
            if (e.CanVeto() && !wizard_.quitCode()) e.Veto();
            else Destroy();
        });
        Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
            if (e.GetId() == 1) {
                wizard_.OnPageTimer();
                // Runs before Sync, so a change the callback makes to the wizard, even finishing
                // it, takes effect in this same tick.
                if (afterTick_) afterTick_();
            } else {
                wizard_.OnCompletionTimer();
            }
            Sync();
        });

        // Init comes before the first Sync, which already reads the title, buttons and page, and
        // may already find a quit code.
        wizard_.Init();
        Sync();
        Centre();
        pageTimer_.Start(50);
        completionTimer_.Start(100);
    }

private:
    // Wraps the actions of the buttons, check box and links so that none can change the wizard
    // without the controls following.
    template <class F>
    void Act(F f) {
        f();
        Sync();
    }

    // Copies the view model into the controls and redraws.
    void Sync() {
        // The timers stop first because Destroy only schedules the deletion of a frame, and a late
        // tick could still reach it. Once the last frame is gone, the event loop ends.
        if (wizard_.quitCode()) {
            pageTimer_.Stop();
            completionTimer_.Stop();
            Destroy();
            return;
        }
        SetTitle(U(wizard_.title()));
        auto button = [](wxButton* b, const ButtonView& v) {
            // Sync runs on each tick of both timers, so the label is set only when it differs, to
            // spare needless redrawing.
            if (b->GetLabel() != U(v.text)) b->SetLabel(U(v.text));
            b->Enable(v.enabled);
        };
        button(back_, wizard_.backButton());
        button(next_, wizard_.nextButton());
        button(cancel_, wizard_.cancelButton());
        // Next takes precedence as the default button; Cancel gets it only when Next is not both
        // default and enabled.
        if (wizard_.nextButton().isDefault && wizard_.nextButton().enabled) next_->SetDefault();
        else if (wizard_.cancelButton().isDefault && wizard_.cancelButton().enabled) cancel_->SetDefault();
        const PageView& page = wizard_.page();
        bool dx = page.id == kPageNeedsDX && !wizard_.contact().shown;
        check_->Show(dx);
        if (dx) {
            check_->SetLabel(U(page.checkText));
            // SetValue sends no check box event, so this does not call back into SetCheck.
            check_->SetValue(page.checked);
        }
        // No erase is needed, as OnPaint covers everything; this avoids flicker.
        canvas_->Refresh(false);
    }

    // Draws in layers: background, page, bottom text, report link and last the contact box, which
    // must lie over the page. It changes nothing in the wizard but does record linksTop_.
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(canvas_);
        dc.SetBackground(wxBrush(wxColour(236, 236, 232)));
        dc.Clear();
        // The wizard's background: a dark panel on the left.
        dc.GradientFillLinear(wxRect(0, 0, kWidth, kLineY), wxColour(40, 60, 50), wxColour(120, 140, 110), wxSOUTH);
        dc.SetPen(*wxWHITE_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(kPageRect);
        dc.SetPen(wxPen(wxColour(160, 160, 160)));
        dc.DrawLine(0, kLineY, kWidth, kLineY);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawLine(0, kLineY + 1, kWidth, kLineY + 1);

        const PageView& page = wizard_.page();
        int x = kPageRect.x + 10, width = kPageRect.width - 20;
        dc.SetTextForeground(*wxBLACK);
        dc.SetFont(titleFont_);
        dc.DrawText(U(page.title), x, kPageRect.y + 14);
        dc.SetFont(bodyFont_);
        switch (page.id) {
        case kPageTesting:
            dc.DrawText(U(page.testingLabel), x + 30, kPageRect.y + 100);
            dc.DrawText(U(page.currentTest), x + 100, kPageRect.y + 100);
            dc.DrawText(U(page.testCount), x + 100, kPageRect.y + 120);
            break;
        case kPageCompleted: {
            int y = DrawWrapped(dc, page.text, x, kPageRect.y + 46, width) + 8;
            // The links start below text of varying height, so LinkRowAt needs the position really
            // drawn. With a character height of 14 and two lines of text, this is 54 + 32 + 8 =
            // 94.
            linksTop_ = y;
            dc.SetFont(linkFont_);
            for (const ProblemLinkView& link : page.links) {
                // Set again for each link because DrawUnderlined leaves a coloured pen behind,
                // which would outline the next icon.
                dc.SetPen(*wxTRANSPARENT_PEN);
                // The mask keeps the index within the four colours whatever the image number: 5
                // gives entry 1.
                dc.SetBrush(wxBrush(kIcons[link.image & 3]));
                dc.DrawRoundedRectangle(x, y + 2, 16, 16, 3);
                // Hover wins over visited here, whereas for the report link below visited wins
                // over hover.
                const wxColour& colour = link.hover ? kLinkHover : link.visited ? kLinkVisited : kLinkBlue;
                DrawUnderlined(dc, U(link.text), x + 24, y, colour);
                y += kLinkRow;
            }
            // The bottom text is measured and drawn with the body font.
            dc.SetFont(bodyFont_);
            break;
        }
        case kPageNeedsDX: DrawWrapped(dc, page.text, x, kPageRect.y + 44, width); break;
        case kPageOk:
        case kPageSilent: {
            wxSize size = dc.GetTextExtent(U(page.headline));
            dc.DrawText(U(page.headline), kPageRect.x + (kPageRect.width - size.x) / 2, kPageRect.y + 120);
            break;
        }
        default: break;
        }
        // The links leave their own colour set.
        dc.SetTextForeground(*wxBLACK);
        // Counting the lines first lets the text grow upwards from a fixed bottom edge. With a
        // character height of 14, two lines start at 331 - 8 - 32 = 291.
        int bottomLines = static_cast<int>(Wrap(dc, U(page.bottom), width).size());
        DrawWrapped(dc, page.bottom, x, kPageRect.GetBottom() - 8 - bottomLines * (dc.GetCharHeight() + 2), width);

        const LinkView& report = wizard_.reportLink();
        if (report.shown) {
            dc.SetFont(bodyFont_);
            DrawUnderlined(dc, U(report.text), kReportLinkAt.x, kReportLinkAt.y,
                           report.visited ? kReportVisited : report.hover ? kLinkHover : kLinkBlue);
        }

        const ContactView& contact = wizard_.contact();
        if (contact.shown) {
            wxRect box(90, 110, 320, 110);
            dc.SetPen(wxPen(wxColour(90, 90, 90)));
            dc.SetBrush(wxBrush(wxColour(245, 245, 245)));
            dc.DrawRectangle(box);
            dc.SetBrush(wxBrush(wxColour(70, 90, 80)));
            dc.DrawRectangle(box.x, box.y, box.width, 24);
            dc.SetTextForeground(*wxWHITE);
            dc.DrawText(U(contact.caption), box.x + 8, box.y + 4);
            dc.SetTextForeground(*wxBLACK);
            DrawWrapped(dc, contact.text, box.x + 14, box.y + 40, box.width - 28);
        }
    }

    // Returns the index of the problem link at p, or -1. The full width of the page counts, icon
    // included. With linksTop_ at 94, y 120 gives 26 / 22 = row 1. Points above linksTop_ are
    // refused first, since division rounds towards zero and would turn a small negative offset
    // into row 0.
    int LinkRowAt(const wxPoint& p) {
        const PageView& page = wizard_.page();
        if (page.id != kPageCompleted || p.x < kPageRect.x || p.x > kPageRect.GetRight() || p.y < linksTop_)
            return -1;
        int row = (p.y - linksTop_) / kLinkRow;
        return row < static_cast<int>(page.links.size()) ? row : -1;
    }

    bool OverReportLink(const wxPoint& p) {
        // The active area is a fixed 200 by 18 pixels, whatever the length of the text.
        return wizard_.reportLink().shown && wxRect(kReportLinkAt, wxSize(200, 18)).Contains(p);
    }

    void OnClick(wxMouseEvent& e) {
        // The contact box is only painted, so the links beneath it must be made deaf to clicks
        // here.
        if (wizard_.contact().shown) return;
        int row = LinkRowAt(e.GetPosition());
        if (row >= 0) Act([&] { wizard_.ClickProblemLink(static_cast<std::size_t>(row)); });
        else if (OverReportLink(e.GetPosition())) Act([&] { wizard_.ClickReportLink(); });
    }

    void OnMotion(wxMouseEvent& e) {
        int row = LinkRowAt(e.GetPosition());
        bool report = OverReportLink(e.GetPosition());
        canvas_->SetCursor(row >= 0 || report ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
        // A row of -1 tells the wizard that the pointer is on no link. Hovering affects only what
        // is painted, so a Refresh is enough and Sync is not needed.
        wizard_.HoverProblemLink(row);
        wizard_.HoverReportLink(report);
        canvas_->Refresh(false);
    }

    // Held by reference: the wizard must outlive the frame.
    Wizard& wizard_;
    std::function<void()> afterTick_;
    // The ids given in the constructor, 1 and 2, let the shared timer handler tell them apart.
    wxTimer pageTimer_, completionTimer_;
    // The canvas belongs to the frame and the controls to the canvas; wxWidgets deletes them with
    // their parents.
    wxPanel* canvas_ = nullptr;
    wxButton *back_ = nullptr, *next_ = nullptr, *cancel_ = nullptr;
    wxCheckBox* check_ = nullptr;
    wxFont bodyFont_, titleFont_, linkFont_;
    // The starting value serves only until the completed page is first painted.
    int linksTop_ = kPageRect.y + 140;  // where the problem links begin, as last drawn
};

// The application: takes no part in the command line (the program reads its own).
class WizardApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

}  // namespace

// Returns -1 when no display can be used and otherwise 0, even if the wizard ended during Init and
// no window was shown. The outcome itself is read from the wizard's quit code.
int RunWizardWindow(const char* programName, Wizard& wizard, std::function<void()> afterTick) {
    // Without a display the toolkit would end the process; say so instead.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset; either X11 or Wayland is enough.
    if ((!x || !*x) && (!wayland || !*wayland)) return -1;
    int argc = 1;
    // Only the program name is passed on, so the toolkit never sees the program's own options.
    char* argv[] = {const_cast<char*>(programName), nullptr};
    // wxWidgets takes ownership of the application object.
    wxApp::SetInstance(new WizardApp);
    // A failed start leaves nothing to clean up (cleaning up would reach for the
    // display that is not there).
    if (!wxEntryStart(argc, argv)) return -1;
    int rc = 0;
    {
        // Created before the frame, whose constructor runs the wizard's Init, so a message box
        // asked for there already finds this host. The enclosing block puts the previous host back
        // before the toolkit is shut down.
        WxMessageBoxes boxes;
        // wxEntryStart does not do this itself; wxEntry, which normally would, is not used here.
        wxTheApp->CallOnInit();
        auto* frame = new WizardFrame(wizard, std::move(afterTick));
        if (!wizard.quitCode()) {
            frame->Show();
            wxTheApp->SetTopWindow(frame);
            wxTheApp->OnRun();
        }
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return rc;
}

}  // namespace velmora::compat::view
