/*
 * Models the options dialog as plain lists of controls held in memory, so it works with or without
 * real windows, and carries the user's choices back to the document. RunOptions drives it: it
 * loads the settings, fills the dialog's values and modes, opens it, lets the caller show it,
 * closes it, and stores the values if the outcome is Ok. Values and modes must be set before Open,
 * which builds the three pages from them. Clicks change the page's own controls first and then
 * reach its command handler; the shared values change only when Ok accepts. Pages point at the
 * dialog's actions, so they must not outlive it.
 */
#include "launcher/LauncherOptions.h"

#include <algorithm>
#include <stdexcept>

#include "launcher/LauncherDocument.h"
#include "launcher/LauncherLog.h"
#include "launcher/LauncherMessages.h"
#include "launcher/LauncherOptionsProxy.h"
#include "launcher/LauncherSettings.h"
#include "launcher/LauncherStrings.h"
#include "platform/WindowMessages.h"

namespace velmora::launcher {
namespace {

// The dialog's texts in the string table.
namespace id {
constexpr uint32_t Options = 2, TestConnection = 4, DisplaySettings = 6, InternetSettings = 7, Default = 9,
                   DirectConnection = 10, UseProxy = 11, ProxyName = 12, DisplayResolution = 13, Cancel = 15,
                   EnableSound = 26, RenderType = 27, AudioSettings = 28, DisplaySetting = 29,
                   InternetPageTitle = 103, TabsTitle = 104, Apply = 107, ResetDatabase = 108, DeleteAssets = 109,
                   DeleteTempFiles = 110, DeleteUiCache = 111, MaintenanceOptions = 112, TipResetDatabase = 113,
                   TipDeleteAssets = 114, TipDeleteTempFiles = 115, TipDeleteUiCache = 116, Maintenance = 117,
                   TipApply = 118, Success = 119, Failure = 120, NotSelected = 121, MinorChanges = 122,
                   MajorChanges = 123, Other = 135, CoreDumps = 136, SendErrorLogs = 138, TipSendErrorLogs = 139,
                   ImproperArgument = 61704;
}  // namespace id

using K = ControlKind;

// The groupStart flag marks the first radio button of a group, which is where CheckRadio stops
// walking back.
DialogControl C(int id, K kind, DialogUnits units, std::u16string text = {}, bool groupStart = false) {
    DialogControl c;
    c.id = id;
    c.kind = kind;
    c.units = units;
    c.text = std::move(text);
    c.groupStart = groupStart;
    return c;
}

// Templates 133, 134 and 158.
std::vector<DialogControl> DisplayTemplate() {
    // The order of the entries matters: the two radio buttons must stay next to each other, with
    // the flag on the first, for CheckRadio to treat them as one group.
    return {C(1025, K::Group, {7, 7, 187, 76}),
            C(1024, K::Group, {17, 17, 106, 38}),
            C(1022, K::Radio, {25, 28, 85, 10}, u"DirectX9", true),
            C(1023, K::Radio, {25, 41, 89, 10}, u"OpenGL"),
            C(1021, K::Combo, {95, 62, 82, 44}),
            C(1007, K::Label, {10, 65, 79, 8}),
            C(1026, K::Group, {7, 87, 187, 35}),
            C(1027, K::Check, {27, 102, 129, 10})};
}

std::vector<DialogControl> InternetTemplate() {
    // The three radio buttons form one group, ended by the label that follows them.
    return {C(1015, K::Group, {7, 7, 221, 71}),   C(1016, K::Radio, {15, 20, 120, 10}, {}, true),
            C(1017, K::Radio, {15, 33, 118, 10}), C(1018, K::Radio, {15, 46, 126, 10}),
            C(1019, K::Label, {12, 61, 96, 8}),   C(1020, K::Edit, {112, 58, 107, 14}),
            C(1041, K::Button, {25, 83, 184, 14})};
}

std::vector<DialogControl> MaintenanceTemplate() {
    std::vector<DialogControl> c = {
        C(1048, K::Group, {7, 7, 244, 101}),   C(1057, K::Group, {14, 18, 229, 41}),
        C(1051, K::Check, {18, 29, 163, 10}),  C(1052, K::Check, {18, 43, 163, 10}),
        C(1058, K::Group, {14, 62, 229, 41}),  C(1049, K::Check, {18, 73, 163, 10}),
        C(1050, K::Check, {18, 89, 163, 10}),  C(1055, K::Label, {189, 29, 49, 8}),
        C(1056, K::Label, {189, 43, 49, 8}),   C(1053, K::Label, {189, 73, 49, 8}),
        C(1054, K::Label, {189, 89, 49, 8}),   C(1062, K::Group, {7, 107, 244, 22}),
        C(1063, K::Check, {18, 116, 226, 10}), C(1047, K::Button, {201, 132, 50, 14}, u"Apply"),
        C(1064, K::Button, {7, 132, 57, 14})};
    // They stay hidden until Apply has run once.
    for (auto& control : c)
        if (control.id >= 1053 && control.id <= 1056) control.visible = false;  // result labels
    return c;
}

// An action that is not set gives -1, which SetResultLabel shows as not selected rather than as a
// failure.
int RunAction(const std::function<int()>& action) { return action ? action() : -1; }

}  // namespace

OptionsActions UnwiredOptionsActions(LauncherLog* log) {
    auto note = [log](const char16_t* what) {
        if (log) log->Write(std::u16string(u"Options: ") + what + u" is not available in this build.");
    };
    OptionsActions a;
    a.resetDatabase = [note] { return note(u"database reset"), 0; };
    a.deleteAssets = [note] { return note(u"deleting assets"), 0; };
    a.deleteTempFiles = [note] { return note(u"deleting temporary files"), 0; };
    a.deleteUiCache = [note] { return note(u"deleting the user interface cache"), 0; };
    a.sendErrorLogs = [note] { note(u"sending error logs"); };
    a.runInternetTest = [note](int, const std::u16string&) { note(u"the internet connection test"); };
    return a;
}

// --- OptionsPage ---

OptionsPage::OptionsPage(uint16_t language, int templateId, DialogUnits size, std::vector<DialogControl> controls)
    : language_(language), templateId_(templateId), size_(size), controls_(std::move(controls)) {}

// Throws for an id the template does not hold, so a wrong id in a page's code shows up at once
// instead of being ignored. The returned reference points into controls_.
const DialogControl& OptionsPage::control(int id) const {
    for (const auto& c : controls_)
        if (c.id == id) return c;
    throw std::out_of_range("no such control");
}

// Casting const away is allowed here because this method runs on a non-const page; it keeps the
// search and the throw in one place.
DialogControl& OptionsPage::Control(int id) { return const_cast<DialogControl&>(std::as_const(*this).control(id)); }

void OptionsPage::SetText(int id, uint32_t stringId) { Control(id).text = LoadLangString(language_, stringId); }

// Unlike Click, this does not call OnCommand, so a caller must itself refresh whatever depends on
// the choice. An id that is unknown or not a radio button is ignored.
void OptionsPage::CheckRadio(int id) {
    // The radio buttons of the group: from its first button up to the next group or control.
    auto at = std::find_if(controls_.begin(), controls_.end(), [id](const DialogControl& c) { return c.id == id; });
    if (at == controls_.end() || at->kind != K::Radio) return;
    auto first = at;
    while (!first->groupStart && first != controls_.begin() && std::prev(first)->kind == K::Radio) --first;
    // For 1018 on the internet page the walk back goes 1018, 1017, 1016 and stops there at
    // groupStart. This pass then clears 1016 and 1017, checks 1018 and ends at label 1019.
    for (auto it = first; it != controls_.end() && it->kind == K::Radio && (it == first || !it->groupStart); ++it)
        it->checked = it == at;
}

// The result is the position in the given list, not a control id, so the order in which callers
// list the ids defines what 0, 1 and 2 mean. It is -1 when none is checked.
int OptionsPage::CheckedRadio(std::initializer_list<int> ids) const {
    int index = 0;
    for (int id : ids) {
        if (control(id).checked) return index;
        ++index;
    }
    return -1;
}

// Disabled and hidden controls ignore clicks. The check state changes before OnCommand runs, so a
// handler that reads choice() already sees the new selection.
void OptionsPage::Click(int id) {
    DialogControl& c = Control(id);
    if (!c.enabled || !c.visible) return;
    if (c.kind == K::Check) c.checked = !c.checked;
    if (c.kind == K::Radio) CheckRadio(id);
    OnCommand(id);
}

// Acts as typing by the user would: a disabled edit box keeps its text. Code that must set the
// text regardless writes to the control directly, as OnProxyFound does.
void OptionsPage::SetEditText(int id, std::u16string text) {
    DialogControl& c = Control(id);
    if (c.kind == K::Edit && c.enabled) c.text = std::move(text);
}

// --- Display page ---

OptionsDisplayPage::OptionsDisplayPage(uint16_t language, int32_t renderType, bool sound)
    : OptionsPage(language, 133, {0, 0, 201, 129}, DisplayTemplate()), renderType_(renderType), sound_(sound) {}

void OptionsDisplayPage::InitDialog(const std::vector<std::u16string>& modes, const std::u16string& resolution) {
    SetText(1007, id::DisplayResolution);
    SetText(kSound, id::EnableSound);
    SetText(1024, id::RenderType);
    SetText(1026, id::AudioSettings);
    SetText(1025, id::DisplaySetting);
    // The values to the controls: a render type other than 0 or 1 checks neither button.
    Control(kDirectX).checked = renderType_ == 0;
    Control(kOpenGL).checked = renderType_ == 1;
    Control(kSound).checked = sound_;
    // Only the display's own modes are offered: a saved size it does not list (another
    // display, a size set by hand) selects nothing, so OK is refused until the user picks
    // a size the display has.
    modes_ = modes;
    selection_ = -1;
    // The loop does not stop at a match, so if the display lists the same size twice the last one
    // is selected.
    for (size_t i = 0; i < modes_.size(); ++i)
        if (modes_[i] == resolution) selection_ = static_cast<int>(i);
}

// An index outside the list becomes -1, the same state as nothing selected, which Ok refuses.
void OptionsDisplayPage::SelectResolution(int index) {
    selection_ = index >= 0 && index < static_cast<int>(modes_.size()) ? index : -1;
}

// Gives 0 for DirectX, 1 for OpenGL and -1 if neither is checked, the same numbers InitDialog
// compares renderType_ with.
int32_t OptionsDisplayPage::renderType() const { return CheckedRadio({kDirectX, kOpenGL}); }

bool OptionsDisplayPage::sound() const { return control(kSound).checked; }

// --- Internet page ---

OptionsInternetPage::OptionsInternetPage(uint16_t language, std::u16string proxyName, int connectionChoice,
                                         OptionsActions* actions)
    : OptionsPage(language, 134, {0, 0, 235, 104}, InternetTemplate()), actions_(actions) {
    Control(kProxyName).text = std::move(proxyName);
    // Adding the choice to the first id relies on the three radio ids being consecutive and in the
    // order choice() lists them. A choice outside 0 to 2 leaves all three unchecked.
    if (connectionChoice >= 0 && connectionChoice <= 2) CheckRadio(kDefault + connectionChoice);
}

void OptionsInternetPage::InitDialog() {
    SetText(1015, id::InternetSettings);
    SetText(kDefault, id::Default);
    SetText(kDirect, id::DirectConnection);
    SetText(kUseProxy, id::UseProxy);
    SetText(1019, id::ProxyName);
    SetText(kTest, id::TestConnection);
    UpdateProxyEnabled();
}

int OptionsInternetPage::choice() const { return CheckedRadio({kDefault, kDirect, kUseProxy}); }

// The proxy name can be edited only with the third choice. This must run after every change of the
// choice, as it does in InitDialog, OnCommand and OnProxyFound.
void OptionsInternetPage::UpdateProxyEnabled() { Control(kProxyName).enabled = choice() == 2; }

void OptionsInternetPage::OnCommand(int id) {
    if (id == kDefault || id == kDirect || id == kUseProxy) {
        UpdateProxyEnabled();
    } else if (id == kTest) {
        // The test gets the choice and name as they stand on the page now, not the saved settings,
        // so the user can try them before pressing OK. The page is then brought to the front even
        // if no test action is set.
        if (actions_ && actions_->runInternetTest) actions_->runInternetTest(choice(), proxyName());
        if (bringToFront) bringToFront();
    }
}

// Takes over a proxy found by the connection test: it fills in the name and switches to the third
// choice. A zero wParam or a missing text changes nothing.
int64_t OptionsInternetPage::OnProxyFound(uint64_t wParam, const std::optional<std::u16string>& text) {
    if (wParam == 0 || !text) return 0;
    Control(kProxyName).text = *text;
    CheckRadio(kUseProxy);
    UpdateProxyEnabled();
    return 0;
}

// --- Maintenance page ---

OptionsMaintenancePage::OptionsMaintenancePage(uint16_t language, bool coreDumps, OptionsActions* actions)
    : OptionsPage(language, 158, {0, 0, 258, 153}, MaintenanceTemplate()), actions_(actions) {
    Control(kCoreDumps).checked = coreDumps;
}

void OptionsMaintenancePage::InitDialog() {
    SetText(kResetDatabase, id::ResetDatabase);
    SetText(kDeleteAssets, id::DeleteAssets);
    SetText(kDeleteTempFiles, id::DeleteTempFiles);
    SetText(kDeleteUiCache, id::DeleteUiCache);
    SetText(1048, id::MaintenanceOptions);
    SetText(kApply, id::Apply);
    SetText(1057, id::MinorChanges);
    SetText(1058, id::MajorChanges);
    SetText(1062, id::Other);
    SetText(kCoreDumps, id::CoreDumps);
    SetText(kSendErrorLogs, id::SendErrorLogs);
}

// The returned reference is to toolTip_, which the next call overwrites, so a caller that needs
// the text longer must copy it. Controls without a tip give an empty string.
const std::u16string& OptionsMaintenancePage::NeedToolTip(int control) {
    uint32_t text = 0;
    switch (control) {
        case kResetDatabase: text = id::TipResetDatabase; break;
        case kDeleteAssets: text = id::TipDeleteAssets; break;
        case kDeleteTempFiles: text = id::TipDeleteTempFiles; break;
        case kDeleteUiCache: text = id::TipDeleteUiCache; break;
        case kApply: text = id::TipApply; break;
        case kSendErrorLogs: text = id::TipSendErrorLogs; break;
        default: break;
    }
    toolTip_ = text ? LoadLangString(language_, text) : std::u16string();
    return toolTip_;
}

// 1 is success, 0 is failure and any other number is not selected. Only that last case touches
// visibility, by hiding the label; a success or failure stays hidden until Apply shows all labels
// at its end.
void OptionsMaintenancePage::SetResultLabel(int result, int label) {
    DialogControl& c = Control(label);
    c.text = LoadLangString(language_, result == 1 ? id::Success : result == 0 ? id::Failure : id::NotSelected);
    if (result != 0 && result != 1) c.visible = false;
}

void OptionsMaintenancePage::OnCommand(int id) {
    if (id == kApply) {
        Apply();
    } else if (id == kSendErrorLogs) {
        // At once, whatever the check boxes say.
        if (actions_ && actions_->sendErrorLogs) actions_->sendErrorLogs();
    }
}

// Runs the checked actions one after another, in a fixed order, with no stop when one fails; each
// result goes to its own label.
void OptionsMaintenancePage::Apply() {
    // Clears the results of an earlier Apply, so that an action no longer checked does not keep
    // its old success or failure.
    for (int label : {kAssetsResult, kTempFilesResult, kDatabaseResult, kUiCacheResult}) SetResultLabel(-1, label);
    // Stands in when the page has no actions: each checked action then gives -1 through RunAction.
    OptionsActions none;
    OptionsActions& a = actions_ ? *actions_ : none;
    if (control(kResetDatabase).checked) SetResultLabel(RunAction(a.resetDatabase), kDatabaseResult);
    if (control(kDeleteUiCache).checked) SetResultLabel(RunAction(a.deleteUiCache), kUiCacheResult);
    if (control(kDeleteTempFiles).checked) SetResultLabel(RunAction(a.deleteTempFiles), kTempFilesResult);
    if (control(kDeleteAssets).checked) {
        // No to the question leaves the label as it was.
        int result = RunAction(a.deleteAssets);
        if (result == 0 || result == 1) SetResultLabel(result, kAssetsResult);
    }
    // The labels appear together once everything has finished, and those of actions that did not
    // run read as not selected.
    for (int label : {kDatabaseResult, kAssetsResult, kTempFilesResult, kUiCacheResult}) Control(label).visible = true;
}

// --- The dialog ---

OptionsDialog::OptionsDialog(uint16_t language, OptionsActions actions, std::u16string systemProxy)
    : language_(language), actions_(std::move(actions)), systemProxy_(std::move(systemProxy)) {
    // The order is relied on: Open sets the text of the second entry, Cancel, by its index.
    controls_ = {C(kOk, K::Button, {207, 185, 50, 14}, u"OK"), C(kCancel, K::Button, {270, 185, 50, 14}, u"Cancel"),
                 C(kTabs, K::Group, {7, 7, 313, 176})};
}

// The window handlers capture this object, so the windows must be destroyed before it goes.
OptionsDialog::~OptionsDialog() { Close(); }

// Null for an unknown tab, and for every tab while the pages do not exist, that is before Open and
// after Close.
OptionsPage* OptionsDialog::page(int tab) const {
    switch (tab) {
        case 0: return display_.get();
        case 1: return internet_.get();
        case 2: return maintenance_.get();
        default: return nullptr;
    }
}

// May be called again on the same dialog: closing first destroys the earlier windows and pages,
// and the new pages start from the current values.
void OptionsDialog::Open(platform::WindowBus* bus) {
    Close();
    outcome_ = Outcome::Open;
    refusal_.clear();
    controls_[1].text = LoadLangString(language_, id::Cancel);
    caption_ = LoadLangString(language_, id::Options);
    tabControlText_ = LoadLangString(language_, id::TabsTitle);
    tabs_ = {LoadLangString(language_, id::DisplaySettings), LoadLangString(language_, id::InternetSettings),
             LoadLangString(language_, id::Maintenance)};
    currentTab_ = 0;

    display_ = std::make_unique<OptionsDisplayPage>(language_, values.renderType, values.sound);
    display_->InitDialog(displayModes, values.resolution);
    display_->visible_ = true;

    // Turns the stored type into a radio position: 1 gives 1 (direct), 3 gives 2 (proxy), and
    // anything else gives 0 (default). Ok does the reverse.
    int choice = values.connectionType == 1 ? 1 : values.connectionType == 3 ? 2 : 0;
    // The page keeps the address of actions_, so the dialog object must stay where it is while its
    // pages exist.
    internet_ = std::make_unique<OptionsInternetPage>(language_, values.proxyName, choice, &actions_);
    internet_->windowText_ = LoadLangString(language_, id::InternetPageTitle);
    internet_->InitDialog();

    maintenance_ = std::make_unique<OptionsMaintenancePage>(language_, values.coreDumps, &actions_);
    maintenance_->InitDialog();

    // Without a window bus the dialog is complete at this point and can be driven through its
    // methods; only the windows are left out.
    if (!bus) return;
    bus_ = bus;
    auto dialog = bus->CreateWindow(u"#32770", caption_, [this](const platform::WindowMessage& m) {
        return OnDialogMessage(m);
    });
    auto tabs = bus->CreateWindow(u"SysTabControl32", tabControlText_, [](const platform::WindowMessage&) { return 0; });
    auto page = bus->CreateWindow(u"#32770", internet_->windowText(), [this](const platform::WindowMessage& m) {
        return OnInternetPageMessage(m);
    });
    // A window that could not be created is kept as 0, which Close and bringToFront skip, so the
    // dialog carries on without it.
    dialogWindow_ = dialog ? *dialog : 0;
    tabsWindow_ = tabs ? *tabs : 0;
    internetWindow_ = page ? *page : 0;
    // The handles are checked when the function is called, not when it is set, because Close sets
    // them back to zero.
    internet_->bringToFront = [this] {
        if (bus_ && internetWindow_) bus_->SetForegroundWindow(internetWindow_);
    };
}

// The low word of wParam carries the control's id in WM_COMMAND. Closing the window counts as
// Cancel. Neither path destroys the windows here: both only settle the outcome, and Close does the
// rest.
int64_t OptionsDialog::OnDialogMessage(const platform::WindowMessage& m) {
    if (m.message == platform::WM_CLOSE || (m.message == platform::WM_COMMAND && platform::LoWord(m.wParam) == kCancel)) {
        Cancel();
        return 0;
    }
    if (m.message == platform::WM_COMMAND && platform::LoWord(m.wParam) == kOk) {
        Ok();
        return 0;
    }
    return 0;
}

int64_t OptionsDialog::OnInternetPageMessage(const platform::WindowMessage& m) {
    if (!internet_) return 0;
    // The text is the message's own copy; lParam is never read as an address.
    if (m.message == msg::ProxyAdvice) return internet_->OnProxyFound(m.wParam, ProxyFoundText(m));
    if (m.message != platform::WM_COMMAND) return 0;
    // A button of the page notifying its click; other controls' ids are ignored.
    int id = platform::LoWord(m.wParam);
    const auto& controls = internet_->controls();
    if (std::none_of(controls.begin(), controls.end(),
                     [id](const DialogControl& c) { return c.id == id && c.kind == K::Button; }))
        return 0;
    // The dialog may have closed by the time a deferred click runs.
    auto click = [this, id] {
        if (internet_) internet_->Click(id);
    };
    // With runLater set, the click runs after this handler has returned, so a long connection test
    // does not block the sender of the message. Otherwise it runs right here.
    if (runLater) runLater(click);
    else click();
    return 0;
}

// The checks come first because page() gives null for a tab out of range or a closed dialog. One
// page is visible at a time, so the old one is hidden before the new one is shown.
void OptionsDialog::SelectTab(int index) {
    if (!isOpen() || index < 0 || index > 2 || index == currentTab_) return;
    page(currentTab_)->visible_ = false;
    currentTab_ = index;
    page(currentTab_)->visible_ = true;
}

// Accepts at most once per Open. A refusal sets the refusal text but leaves the outcome Open, so
// the user can pick a resolution and press OK again.
bool OptionsDialog::Ok() {
    if (!isOpen() || outcome_ != Outcome::Open) return false;
    int selection = display_->selection();
    if (selection < 0 || selection >= static_cast<int>(display_->modes().size())) {
        refusal_ = LoadLangString(language_, id::ImproperArgument);
        return false;
    }
    refusal_.clear();
    // Everything is gathered in a copy and assigned at the end, which also keeps any field the
    // pages do not set.
    OptionsValues v = values;
    v.resolution = display_->modes()[static_cast<size_t>(selection)];
    v.renderType = display_->renderType();
    v.sound = display_->sound();
    switch (internet_->choice()) {
        // The default choice is resolved to a concrete setting: with a system proxy of
        // "proxy:8080" the result is type 3 with that name, and without one it is type 1 with the
        // name left in the edit box.
        case 0:
            if (!systemProxy_.empty()) {
                v.connectionType = 3;
                v.proxyName = systemProxy_;
            } else {
                v.connectionType = 1;
                v.proxyName = internet_->proxyName();
            }
            break;
        case 1:
            v.connectionType = 1;
            v.proxyName = internet_->proxyName();
            break;
        case 2:
            v.connectionType = 3;
            v.proxyName = internet_->proxyName();
            break;
        default:  // no choice checked: the values stay as they were
            break;
    }
    v.coreDumps = maintenance_->coreDumps();
    values = v;
    outcome_ = Outcome::Ok;
    return true;
}

// Only an open dialog can be cancelled, so a close message that arrives after OK does not undo the
// accepted outcome.
void OptionsDialog::Cancel() {
    if (outcome_ == Outcome::Open) outcome_ = Outcome::Cancel;
}

// Safe to repeat: a second call finds no bus and no pages. The outcome and values are kept, since
// RunOptions reads them after closing.
void OptionsDialog::Close() {
    if (bus_) {
        // Destroyed in the reverse order of their creation, and before the pages that the window
        // handlers use.
        for (auto window : {internetWindow_, tabsWindow_, dialogWindow_})
            if (window) bus_->DestroyWindow(window);
        internetWindow_ = tabsWindow_ = dialogWindow_ = 0;
        bus_ = nullptr;
    }
    display_.reset();
    internet_.reset();
    maintenance_.reset();
}

// --- The OPTIONS button ---

bool RunOptions(LauncherDocument& document, OptionsRun& run) {
    std::u16string noProxy;
    // Bound to the caller's string if there is one, so that ApplyProxy works on it directly;
    // otherwise to the local empty one, which lasts for the whole call.
    std::u16string& systemProxy = run.systemProxy ? *run.systemProxy : noProxy;
    OptionsDialog dialog(document.language(), run.actions, systemProxy);
    // Loaded again first, so the dialog starts from the stored settings rather than from what the
    // document held before.
    document.LoadSettings();
    const LauncherSettings s = document.settings();
    dialog.values = {s.connectionType, s.proxyName, s.resolution, s.renderType, s.sound, s.coreDumps};
    dialog.displayModes = document.displayModes();
    dialog.Open(document.services().bus);
    // With no showModal the outcome stays Open, and the check below then returns false without
    // storing anything.
    if (run.showModal) run.showModal(dialog);
    dialog.Close();
    if (dialog.outcome() != OptionsDialog::Outcome::Ok) return false;

    // Only the fields the dialog deals with, and the screen size derived from its modes, are
    // written; the others keep their current values.
    document.UpdateSettings([&](LauncherSettings& settings) {
        settings.connectionType = dialog.values.connectionType;
        settings.proxyName = dialog.values.proxyName;
        settings.resolution = dialog.values.resolution;
        // The display's own size is the largest of its modes.
        settings.screen.clear();
        int64_t largest = 0;
        for (const std::u16string& mode : dialog.displayModes) {
            // "WxH": the number before the x times the number after it.
            int64_t factors[2] = {0, 0};
            int which = 0;
            for (char16_t c : mode) {
                // Digits go to the factor before or after the x. A factor takes no more digits
                // once it reaches 1000000, so it stays below 10000000 and the product fits easily
                // in 64 bits.
                if (c == u'x') ++which;
                else if (which < 2 && c >= u'0' && c <= u'9' && factors[which] < 1000000)
                    factors[which] = factors[which] * 10 + (c - u'0');
            }
            // Exactly one x is required, otherwise the area is 0 and the mode is passed over.
            // "1920x1080" gives 2073600 and beats "1280x1024" with 1310720.
            const int64_t area = which == 1 ? factors[0] * factors[1] : 0;
            // Of two modes with equal area the first is kept. With no usable mode the screen stays
            // empty, as cleared above.
            if (area > largest) {
                largest = area;
                settings.screen = mode;
            }
        }
        settings.renderType = dialog.values.renderType;
        settings.sound = dialog.values.sound;
        settings.coreDumps = dialog.values.coreDumps;
    });
    document.SaveSettings();
    // Not ready yet (a run that ended with START disabled, or none yet): run the updates again.
    if (!document.ready()) document.StartUpdateWorker();
    // A failure here is only logged: the settings are already saved by now.
    if (!ApplyProxy(document.services().settings.appFolder, systemProxy) && document.log())
        document.log()->Write(u"Options: the proxy could not be applied.");
    // Posted rather than called, so the start page handles it from its own message queue after
    // this function has moved on.
    if (run.startPage && document.services().bus)
        document.services().bus->PostMessage(run.startPage, msg::Navigate, 0, 0);
    return true;
}

}  // namespace velmora::launcher
