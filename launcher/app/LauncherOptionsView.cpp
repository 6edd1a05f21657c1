/*
 * Shows the options dialog and its three pages as native controls built from the view models'
 * control lists. The controls are first placed by the template and then enlarged where this
 * toolkit's text needs more room. Input goes to the models, and Sync copies their state back to
 * the controls, so the models decide what is shown. While the dialog is modal, a timer pumps the
 * bus, whose messages can change the models too; the loop ends once the model's outcome is no
 * longer Open.
 */
#include "launcher/app/LauncherOptionsView.h"

#include <wx/notebook.h>

#include <map>
#include <vector>

#include "Pyx/PyxBasis/PyxText.h"
#include "launcher/DialogLayout.h"
#include "launcher/app/WxText.h"
#include "platform/MessageBox.h"

namespace velmora::launcher::view {
namespace {


wxRect Pixels(const DialogUnits& units) {
    PixelRect p = DialogUnitsToPixels(units);
    return {p.x, p.y, p.width, p.height};
}

wxRect ToWx(const PixelRect& r) { return {r.x, r.y, r.width, r.height}; }
PixelRect FromWx(const wxRect& r) { return {r.x, r.y, r.width, r.height}; }

// Edits and combos are fields; buttons, radio buttons, check boxes and labels fall to the default
// and are measured by their text.
LayoutKind KindOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Group: return LayoutKind::Group;
        case ControlKind::Edit:
        case ControlKind::Combo: return LayoutKind::Field;
        default: return LayoutKind::Text;
    }
}

// Room between the pages' and the dialog's contents and their edges.
constexpr int kMargin = 10;

class OptionsDialogView : public wxDialog {
public:
    // The control list must contain the kTabs entry, since the pages are created as children of
    // the notebook it makes. The other entries become buttons. Model and bus are held by reference
    // and must outlive the view.
    OptionsDialogView(wxWindow* parent, OptionsDialog& model, platform::WindowBus& bus)
        : wxDialog(parent, wxID_ANY, Wx(model.caption())), model_(model), bus_(bus), pump_(this) {
        std::vector<wxButton*> buttons;
        for (const DialogControl& c : model.controls()) {
            wxRect r = Pixels(c.units);
            if (c.id == OptionsDialog::kTabs) {
                notebook_ = new wxNotebook(this, c.id, r.GetPosition(), r.GetSize());
                notebook_->SetName(Wx(model.tabControlText()));
                continue;
            }
            buttons.push_back(new wxButton(this, c.id, Wx(c.text), r.GetPosition(), r.GetSize()));
        }
        // Enter and Escape inside a page do not end the dialog: only its buttons and close box do.
        SetEscapeId(wxID_NONE);
        wxSize pages;
        for (int tab = 0; tab < 3; ++tab) {
            OptionsPage* page = model.page(tab);
            auto* panel = new wxPanel(notebook_, wxID_ANY, wxDefaultPosition, Pixels(page->size()).GetSize());
            if (!page->windowText().empty()) panel->SetName(Wx(page->windowText()));
            BuildPage(panel, *page);
            wxSize size = FitPage(panel, *page);
            // Width and height grow separately: pages of 300 x 200 and 250 x 240 give 300 x 240.
            pages.IncTo(size);
            // The last argument selects the model's current tab. The page-changed handler is bound
            // further down, so adding pages does not call SelectTab.
            notebook_->AddPage(panel, Wx(model.tabs()[static_cast<size_t>(tab)]), tab == model.currentTab());
        }
        FitDialog(model, pages, buttons);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, OptionsDialog::kOk);
        // Shared by the Cancel button and the close box, so both go through the model and end with
        // the same outcome.
        auto cancel = [this] {
            model_.Cancel();
            EndWhenDone();
        };
        Bind(wxEVT_BUTTON, [cancel](wxCommandEvent&) { cancel(); }, OptionsDialog::kCancel);
        Bind(wxEVT_CLOSE_WINDOW, [cancel](wxCloseEvent&) { cancel(); });
        notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
            // Notebook events travel up from child windows, so one from a control inside a page
            // could arrive here.
            if (e.GetEventObject() != notebook_) return;
            model_.SelectTab(e.GetSelection());
            Sync();
        });
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Redraws only when the pump delivered something. The end is checked on each tick
            // regardless, because code outside this view, such as the frame's WM_CLOSE handler,
            // can cancel the model.
            if (bus_.Pump() > 0) Sync();
            EndWhenDone();
        });
        // A button's command posted to the internet page runs once the pump that
        // delivered it has returned: the internet test it starts pumps the bus itself.
        model_.runLater = [this](std::function<void()> command) {
            CallAfter([this, command = std::move(command)] {
                command();
                Sync();
                EndWhenDone();
            });
        };
        // Sets what building the controls left out: checked, enabled and visible states and the
        // combo's selection.
        Sync();
        Centre();
    }

    // The callback captures this view, while the model lives on after it.
    ~OptionsDialogView() override { model_.runLater = nullptr; }

    // The timer runs only as long as the modal loop, so the bus is not pumped from here before or
    // after it.
    int Run() {
        pump_.Start(20);
        int result = ShowModal();
        pump_.Stop();
        return result;
    }

private:
    // Ties a window to its entry in the model. The entry is looked up by page and id each time, so
    // Sync reads its present state; the window belongs to its panel.
    struct Bound {
        OptionsPage* page;
        int id;
        wxWindow* window;
    };

    // Each cast is null on the other pages, so tool tips are set only on the maintenance page and
    // modes are listed only on the display page.
    void BuildPage(wxWindow* panel, OptionsPage& page) {
        auto* maintenance = dynamic_cast<OptionsMaintenancePage*>(&page);
        auto* display = dynamic_cast<OptionsDisplayPage*>(&page);
        for (const DialogControl& c : page.controls()) {
            wxRect r = Pixels(c.units);
            wxWindow* w = nullptr;
            const int id = c.id;
            switch (c.kind) {
                case ControlKind::Button: {
                    w = new wxButton(panel, id, Wx(c.text), r.GetPosition(), r.GetSize());
                    w->Bind(wxEVT_BUTTON, [this, &page, id](wxCommandEvent&) { Click(page, id); });
                    break;
                }
                case ControlKind::Group:
                    w = new wxStaticBox(panel, id, Wx(c.text), r.GetPosition(), r.GetSize());
                    break;
                case ControlKind::Radio:
                    // Radio buttons and check boxes keep GTK's natural height (taller than the template's).
                    w = new wxRadioButton(panel, id, Wx(c.text), r.GetPosition(), wxSize(r.width, -1),
                                          c.groupStart ? wxRB_GROUP : 0);
                    w->Bind(wxEVT_RADIOBUTTON, [this, &page, id](wxCommandEvent&) { Click(page, id); });
                    break;
                case ControlKind::Check:
                    w = new wxCheckBox(panel, id, Wx(c.text), r.GetPosition(), wxSize(r.width, -1));
                    w->Bind(wxEVT_CHECKBOX, [this, &page, id](wxCommandEvent&) { Click(page, id); });
                    break;
                case ControlKind::Label:
                    w = new wxStaticText(panel, id, Wx(c.text), r.GetPosition(), r.GetSize());
                    break;
                case ControlKind::Edit: {
                    auto* edit = new wxTextCtrl(panel, id, Wx(c.text), r.GetPosition(), r.GetSize());
                    // Passes each change straight to the model without a Sync. Bound after
                    // construction, so the initial text is not reported back.
                    edit->Bind(wxEVT_TEXT, [&page, id, edit](wxCommandEvent&) {
                        page.SetEditText(id, U16(edit->GetValue()));
                    });
                    w = edit;
                    break;
                }
                case ControlKind::Combo: {
                    // A drop-down list: the template's height is that of the open list.
                    wxArrayString items;
                    if (display)
                        for (const auto& mode : display->modes()) items.Add(Wx(mode));
                    auto* choice = new wxChoice(panel, id, r.GetPosition(), wxSize(r.width, -1), items);
                    choice->Bind(wxEVT_CHOICE, [this, display, choice](wxCommandEvent&) {
                        if (display) display->SelectResolution(choice->GetSelection());
                        Sync();
                    });
                    w = choice;
                    break;
                }
            }
            if (maintenance) {
                std::u16string tip = maintenance->NeedToolTip(id);
                if (!tip.empty()) w->SetToolTip(Wx(tip));
            }
            bound_.push_back({&page, id, w});
        }
    }

    // Every control of `page` takes the room its text needs in this toolkit (DialogLayout.h); the
    // page's size holds them all.
    wxSize FitPage(wxWindow* panel, OptionsPage& page) {
        std::vector<LayoutItem> items;
        std::vector<wxWindow*> windows;
        LayoutMetrics metrics{0, 0, 4};
        // bound_ holds the controls of all pages built so far, so those of other pages are passed
        // over.
        for (const Bound& b : bound_) {
            if (b.page != &page) continue;
            const DialogControl& c = page.control(b.id);
            DialogUnits units = c.units;
            if (c.kind == ControlKind::Combo) units.height = 14;  // the closed box (the template's is the open list)
            wxSize natural = b.window->GetBestSize();
            items.push_back({KindOf(c.kind), FromWx(Pixels(units)), natural.x, natural.y});
            windows.push_back(b.window);
            if (auto* box = dynamic_cast<wxStaticBox*>(b.window)) {
                int top = 0, other = 0;
                // The borders tell how much room a box takes for its caption and at its other
                // sides. The largest values found on the page serve for all its boxes: another
                // side of 5 asks for a padding of 9.
                box->GetBordersForSizer(&top, &other);
                metrics.groupCaption = std::max(metrics.groupCaption, top);
                metrics.groupPadding = std::max(metrics.groupPadding, other + 4);
            }
        }
        std::vector<PixelRect> fitted = FitLayout(items, metrics);
        // The rectangles match the windows by index, so both lists must be filled together.
        for (size_t i = 0; i < fitted.size(); ++i) windows[i]->SetSize(ToWx(fitted[i]));
        wxSize least = Pixels(page.size()).GetSize();
        PixelSize size = LayoutExtent(fitted, kMargin, {least.x, least.y});
        // Set as the minimum size because that is what is returned, for the constructor to find
        // the largest page.
        panel->SetMinSize(wxSize(size.width, size.height));
        panel->SetSize(wxSize(size.width, size.height));
        return panel->GetMinSize();
    }

    // The tab control grows to hold the largest page; OK and Cancel stay below it at its right.
    void FitDialog(const OptionsDialog& model, wxSize pages, const std::vector<wxButton*>& buttons) {
        auto templateRect = [&](int id) {
            // An id that is not in the list gives an empty rectangle.
            for (const DialogControl& c : model.controls())
                if (c.id == id) return FromWx(Pixels(c.units));
            return PixelRect{};
        };
        PixelRect tabs = templateRect(OptionsDialog::kTabs);
        std::vector<LayoutItem> items;
        wxSize need = notebook_->CalcSizeFromPage(pages);
        // If the template's tab control is 400 wide and the pages need 430, it grows by 30 and
        // each button moves 30 to the right. The 0 keeps it from shrinking below the template.
        const int wider = std::max(0, need.x - tabs.width), taller = std::max(0, need.y - tabs.height);
        tabs.width += wider;
        tabs.height += taller;
        items.push_back({LayoutKind::Text, tabs, tabs.width, tabs.height});
        for (wxButton* button : buttons) {
            PixelRect r = templateRect(button->GetId());
            r.x += wider;
            r.y += taller;
            wxSize natural = button->GetBestSize();
            items.push_back({LayoutKind::Text, r, natural.x, natural.y});
        }
        std::vector<PixelRect> fitted = FitLayout(items, {0, 0, 4});
        notebook_->SetSize(ToWx(fitted[0]));
        // Entry 0 is the tab control, so button i has entry i + 1.
        for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->SetSize(ToWx(fitted[i + 1]));
        // The dialog's least size, in dialog units like the template's other measures.
        wxSize least = Pixels({0, 0, 327, 206}).GetSize();
        PixelSize client = LayoutExtent(fitted, kMargin, {least.x, least.y});
        SetClientSize(client.width, client.height);
    }

    // Sync follows because one click can change other controls as well.
    void Click(OptionsPage& page, int id) {
        page.Click(id);
        Sync();
        EndWhenDone();
    }

    // A refusal that gives a reason is shown to the user; whether the dialog ends still depends
    // only on the model's outcome.
    void OnOk() {
        if (!model_.Ok() && !model_.refusal().empty())
            platform::MessageBox(model_.refusal(), model_.caption(), platform::MB_ICONEXCLAMATION);
        EndWhenDone();
    }

    // Can be called at any time: it does nothing while the outcome is open or when no modal loop
    // is running.
    void EndWhenDone() {
        if (model_.outcome() == OptionsDialog::Outcome::Open || !IsModal()) return;
        EndModal(model_.outcome() == OptionsDialog::Outcome::Ok ? wxID_OK : wxID_CANCEL);
    }

    // Draws the view models' state.
    void Sync() {
        // ChangeSelection sends no page-changed event, unlike SetSelection, so this does not lead
        // back into Sync.
        if (notebook_->GetSelection() != model_.currentTab()) notebook_->ChangeSelection(model_.currentTab());
        for (Bound& b : bound_) {
            const DialogControl& c = b.page->control(b.id);
            // The text of edits and combos is not a label, so they are handled below. Comparing
            // first avoids setting an unchanged label on each Sync.
            if (c.kind != ControlKind::Edit && c.kind != ControlKind::Combo && b.window->GetLabel() != Wx(c.text))
                b.window->SetLabel(Wx(c.text));
            b.window->Show(c.visible);
            b.window->Enable(c.enabled);
            if (auto* radio = dynamic_cast<wxRadioButton*>(b.window)) {
                if (radio->GetValue() != c.checked) radio->SetValue(c.checked);
            } else if (auto* check = dynamic_cast<wxCheckBox*>(b.window)) {
                // SetValue sends no event for check boxes or radio buttons, so drawing the state
                // is not taken for a click.
                check->SetValue(c.checked);
            } else if (auto* edit = dynamic_cast<wxTextCtrl*>(b.window)) {
                // ChangeValue sends no text event, and leaving equal text alone keeps the caret in
                // place while the user types.
                if (U16(edit->GetValue()) != c.text) edit->ChangeValue(Wx(c.text));
            } else if (auto* choice = dynamic_cast<wxChoice*>(b.window)) {
                auto* display = dynamic_cast<OptionsDisplayPage*>(b.page);
                // -1 means that no entry is selected.
                int selection = display ? display->selection() : -1;
                if (choice->GetSelection() != selection) choice->SetSelection(selection);
            }
        }
    }

    OptionsDialog& model_;
    platform::WindowBus& bus_;
    wxTimer pump_;
    wxNotebook* notebook_ = nullptr;
    std::vector<Bound> bound_;
};

}  // namespace

std::unique_ptr<wxDialog> MakeOptionsDialogWindow(wxWindow* parent, OptionsDialog& dialog, platform::WindowBus& bus) {
    return std::make_unique<OptionsDialogView>(parent, dialog, bus);
}

void ShowOptionsDialog(wxWindow* parent, OptionsDialog& dialog, platform::WindowBus& bus) {
    // A dialog that has already been answered is not shown at all.
    if (!dialog.isOpen()) return;
    OptionsDialogView view(parent, dialog, bus);
    view.Run();
    // Closed by the window system without an answer: as Cancel.
    dialog.Cancel();
}

}  // namespace velmora::launcher::view
