// The options dialog: a tab dialog with the display, internet and maintenance
// pages, held as view models (every text, check, selection, enabled and shown
// state a user sees); the wx layer only draws them and forwards clicks.
//
// OptionsDialog edits a copy of the document's six option values. Open builds
// the three pages (display shown, the others hidden) from those values;
// changing tabs hides the old page and shows the new one. OK takes the
// pages' values: a resolution must be selected, else OK is refused with the
// improper-argument text and the dialog stays open; the internet choice
// "Default" saves the application's system proxy as a named proxy (type 3)
// when there is one, otherwise a direct connection (type 1), so type 0 is
// never written; the crash-report switch comes from the maintenance page.
// Cancel keeps the values as they were. Maintenance actions run at once on
// Apply (through OptionsActions) and show their results in four labels;
// Cancel does not undo them.
//
// While it is open, the dialog is on the window bus: the dialog titled
// "OPTIONS" (string 2), the tab control titled
// "velmoraLauncherOptionsTabsControl" (string 104) and the internet page
// titled "velmoraLauncherInternetSettingsTab" (string 103), which takes the
// internet test's proxy advice (0x50A, see LauncherOptionsProxy.h) and the
// command of its "Test internet connection" button (WM_COMMAND 1041, as the
// button notifies its page). WM_CLOSE or the command 2 posted to the dialog
// cancels it, the command 1 is OK.
//
// RunOptions is the OPTIONS button: reload the settings, fill the dialog from
// the document, show it modally and, on OK, write the values back, save the
// settings, start the update run when the document is not ready yet, apply
// the proxy and have the start page load again (0x504).
//
// Everything runs on the user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/LauncherWindows.h"
#include "launcher/OptionsActions.h"
#include "platform/WindowBus.h"

namespace velmora::launcher {

class LauncherDocument;

// The six values the dialog edits (the document's fields of the same names).
struct OptionsValues {
    int32_t connectionType = 0;  // 1 direct, 3 proxy, other: system default
    std::u16string proxyName;
    std::u16string resolution;
    int32_t renderType = 0;  // 0 DirectX9 first, 1 OpenGL first
    bool sound = false;
    bool coreDumps = false;
    bool operator==(const OptionsValues&) const = default;
};

enum class ControlKind { Button, Group, Radio, Check, Label, Edit, Combo };

// One control of a dialog template: its place in dialog units and its state.
struct DialogControl {
    int id = 0;
    ControlKind kind = ControlKind::Label;
    DialogUnits units;
    std::u16string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;     // radio buttons and check boxes
    bool groupStart = false;  // the first radio button of a group
};

// A page of the tab dialog: a child window from its template.
class OptionsPage {
public:
    virtual ~OptionsPage() = default;

    int templateId() const { return templateId_; }
    DialogUnits size() const { return size_; }
    bool visible() const { return visible_; }
    const std::u16string& windowText() const { return windowText_; }
    const std::vector<DialogControl>& controls() const { return controls_; }
    const DialogControl& control(int id) const;

    // Forwarded from the view. A click toggles a check box, selects a radio
    // button of its group, then runs the page's command for the control.
    void Click(int id);
    void SetEditText(int id, std::u16string text);

protected:
    OptionsPage(uint16_t language, int templateId, DialogUnits size, std::vector<DialogControl> controls);
    DialogControl& Control(int id);
    void SetText(int id, uint32_t stringId);
    void CheckRadio(int id);
    int CheckedRadio(std::initializer_list<int> ids) const;  // index within ids, -1 when none
    virtual void OnCommand(int) {}

    uint16_t language_;

private:
    friend class OptionsDialog;
    int templateId_;
    DialogUnits size_;
    bool visible_ = false;
    std::u16string windowText_;
    std::vector<DialogControl> controls_;
};

class OptionsDisplayPage : public OptionsPage {
public:
    static constexpr int kResolution = 1021, kDirectX = 1022, kOpenGL = 1023, kSound = 1027;

    OptionsDisplayPage(uint16_t language, int32_t renderType, bool sound);
    // Texts, the values to the controls, the modes into the combo (not sorted)
    // and the entry equal to `resolution` selected (the last of several). A
    // saved `resolution` that no mode equals is not offered and nothing is
    // selected (nor with none saved), so OK is refused until a mode is chosen.
    void InitDialog(const std::vector<std::u16string>& modes, const std::u16string& resolution);

    const std::vector<std::u16string>& modes() const { return modes_; }
    int selection() const { return selection_; }  // -1: none
    void SelectResolution(int index);              // from the combo box; -1 clears

    // The controls' values (DoDataExchange from the controls).
    int32_t renderType() const;
    bool sound() const;

private:
    int32_t renderType_;
    bool sound_;
    std::vector<std::u16string> modes_;
    int selection_ = -1;
};

class OptionsInternetPage : public OptionsPage {
public:
    static constexpr int kDefault = 1016, kDirect = 1017, kUseProxy = 1018, kProxyName = 1020, kTest = 1041;

    OptionsInternetPage(uint16_t language, std::u16string proxyName, int connectionChoice, OptionsActions* actions);
    void InitDialog();

    // 0 Default, 1 Direct connection, 2 Use proxy (the controls' values).
    int choice() const;
    const std::u16string& proxyName() const { return control(kProxyName).text; }

    // 0x50A: wParam non-zero: the text becomes the proxy, "Use proxy" is
    // chosen and the proxy name enabled. The text is the message's own copy
    // (nullopt when it carried none). Returns 0.
    int64_t OnProxyFound(uint64_t wParam, const std::optional<std::u16string>& text);
    // Set while the dialog is on the window bus: brings the page to the front after the test.
    std::function<void()> bringToFront;

private:
    void OnCommand(int id) override;
    void UpdateProxyEnabled();

    OptionsActions* actions_;
};

class OptionsMaintenancePage : public OptionsPage {
public:
    static constexpr int kResetDatabase = 1049, kDeleteAssets = 1050, kDeleteTempFiles = 1051, kDeleteUiCache = 1052;
    static constexpr int kDatabaseResult = 1053, kAssetsResult = 1054, kTempFilesResult = 1055, kUiCacheResult = 1056;
    static constexpr int kCoreDumps = 1063, kApply = 1047, kSendErrorLogs = 1064;

    OptionsMaintenancePage(uint16_t language, bool coreDumps, OptionsActions* actions);
    void InitDialog();

    bool coreDumps() const { return control(kCoreDumps).checked; }
    // The tool tip asked for control `id` (also kept as toolTip()); empty for others.
    const std::u16string& NeedToolTip(int id);
    const std::u16string& toolTip() const { return toolTip_; }
    // 1 "Success", 0 "Failure", anything else "Not selected" and hidden.
    void SetResultLabel(int result, int label);

private:
    void OnCommand(int id) override;
    void Apply();

    OptionsActions* actions_;
    std::u16string toolTip_;
};

class OptionsDialog {
public:
    static constexpr int kOk = 1, kCancel = 2, kTabs = 1006;
    enum class Outcome { Open, Ok, Cancel };

    // `systemProxy`: the application's system proxy (used by the choice "Default").
    OptionsDialog(uint16_t language, OptionsActions actions, std::u16string systemProxy);
    ~OptionsDialog();
    OptionsDialog(const OptionsDialog&) = delete;
    OptionsDialog& operator=(const OptionsDialog&) = delete;

    // Set before Open.
    OptionsValues values;
    std::vector<std::u16string> displayModes;
    // Runs a button's command posted to the internet page over the bus. The test it
    // starts is modal and pumps the bus itself, so the view runs the command after
    // the pump that delivered it has returned. Unset: at once.
    std::function<void(std::function<void()>)> runLater;

    // Builds the pages and, with a bus, puts the dialog, its tab control and
    // its internet page on it.
    void Open(platform::WindowBus* bus = nullptr);
    // Tab changes: the current page is hidden, the new one shown.
    void SelectTab(int index);
    // False when refused (no resolution selected): refusal() tells why.
    bool Ok();
    void Cancel();
    // The pages go (and the bus windows). Also done by the destructor.
    void Close();

    Outcome outcome() const { return outcome_; }
    const std::u16string& refusal() const { return refusal_; }
    bool isOpen() const { return display_ != nullptr; }
    const std::u16string& caption() const { return caption_; }
    const std::u16string& tabControlText() const { return tabControlText_; }
    const std::vector<DialogControl>& controls() const { return controls_; }
    const std::array<std::u16string, 3>& tabs() const { return tabs_; }
    int currentTab() const { return currentTab_; }
    OptionsPage* page(int tab) const;
    OptionsDisplayPage* display() const { return display_.get(); }
    OptionsInternetPage* internet() const { return internet_.get(); }
    OptionsMaintenancePage* maintenance() const { return maintenance_.get(); }
    platform::WindowHandle dialogWindow() const { return dialogWindow_; }
    platform::WindowHandle internetWindow() const { return internetWindow_; }

private:
    int64_t OnDialogMessage(const platform::WindowMessage& message);
    int64_t OnInternetPageMessage(const platform::WindowMessage& message);

    uint16_t language_;
    OptionsActions actions_;
    std::u16string systemProxy_;
    std::u16string caption_, tabControlText_, refusal_;
    std::vector<DialogControl> controls_;
    std::array<std::u16string, 3> tabs_;
    int currentTab_ = 0;
    Outcome outcome_ = Outcome::Open;
    std::unique_ptr<OptionsDisplayPage> display_;
    std::unique_ptr<OptionsInternetPage> internet_;
    std::unique_ptr<OptionsMaintenancePage> maintenance_;
    platform::WindowBus* bus_ = nullptr;
    platform::WindowHandle dialogWindow_ = 0, tabsWindow_ = 0, internetWindow_ = 0;
};

// The OPTIONS button of the status form.
struct OptionsRun {
    OptionsActions actions;
    // The application's system proxy (filled when empty by applying the proxy).
    std::u16string* systemProxy = nullptr;
    // The start-page view, which loads its page again after OK (0x504).
    platform::WindowHandle startPage = 0;
    // Shows the dialog modally (after Open) until it ends; the dialog's outcome tells how.
    std::function<void(OptionsDialog&)> showModal;
};
// True when the dialog ended with OK (and the values were saved and applied).
bool RunOptions(LauncherDocument& document, OptionsRun& run);

}  // namespace velmora::launcher
