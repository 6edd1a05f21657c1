// The wizard of the compatibility test as a view model: everything the user
// sees (the page and its texts, progress, problem links and check box, the
// three buttons, the report link, the support-contact dialog) and every action
// (buttons, link clicks, the timers). A view draws this state and forwards
// clicks and timer ticks; nothing here needs a display.
//
// Pages and their flow:
//   135 testing (interactive, setup) / 139 silent (configure): start a run of
//       the tests; when it is done, 136 when problems were listed (configure:
//       only with a blocking one, else the program ends with 1), 138 when none
//       in interactive mode, else the program ends with 1.
//   136 problems: the listed problems as links, blocking first (severity 1,
//       then 2, 3, 0). Back: the testing page of the mode (a new run). Next:
//       137 when "DirectX needs updating" is listed and nothing is blocking,
//       else Finish/Continue.
//   137 DirectX: its check box gates Finish/Continue; Back: 136.
//   138 all passed: Finish; Back: 135 (a new run).
// Finish/Continue ends the program with 0 when a blocking problem is listed,
// else 1. Cancel (interactive, setup) holds the tests at their next pause; in
// setup mode it asks first ("No" lets the tests go on where they were held);
// quitting cancels the run, waits for the worker (up to 10 s) and ends with 0.
// Cancel does nothing in configure mode. A configure run that could not write
// the hardware record ends with kExitRecordNotSaved where it would end with 1.
//
// A problem link opens the support address: the help page shipped beside the
// program ("file://.../support/index.html", the offline support page)
// when "Cannot detect internet connection" is listed or the site was found
// unreachable before; else it first checks the site (the contact dialog, which
// closes by itself) and opens the online address.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compattest/DiagTypes.h"
#include "compattest/SupportContact.h"

namespace velmora::compat {

inline constexpr int kExitRecordNotSaved = 2;

class DiagStrings;
class RunState;
class Shell;
class Sounds;

enum PageId : int {
    kPageNone = 0,
    kPageTesting = 135,
    kPageCompleted = 136,
    kPageNeedsDX = 137,
    kPageOk = 138,
    kPageSilent = 139,
};
constexpr int kNextIsLast = -1;

struct ProblemLinkView {
    int32_t code = 0;
    int32_t severity = 0;
    int image = 0;  // 0..3 for severity 1, 2, 3, 0
    std::string text;
    std::string url;
    bool visited = false;
    bool hover = false;
};

struct PageView {
    int id = kPageNone;
    std::string title;     // every page
    std::string bottom;    // every page
    std::string text;      // 136, 137
    std::string headline;  // 138, 139
    std::string testingLabel, currentTest, testCount;  // 135
    std::vector<ProblemLinkView> links;                 // 136
    std::string checkText;                              // 137
    bool checked = false;
};

struct ButtonView {
    std::string text;
    bool enabled = false;
    bool isDefault = false;
};

struct LinkView {
    bool shown = false;
    std::string text;
    std::string url;
    bool visited = false;
    bool hover = false;
};

struct ContactView {
    bool shown = false;
    std::string caption = "Online Support";
    std::string text;
};

struct WizardServices {
    const DiagStrings* strings = nullptr;
    Sounds* sounds = nullptr;
    Shell* shell = nullptr;
    ContactTarget contact;
    // How long Cancel (and the wizard's end) waits for a busy worker before
    // the program goes on without it.
    std::chrono::milliseconds cancelWait{10000};
};

class Wizard {
public:
    Wizard(std::shared_ptr<RunState> state, WizardServices services);
    ~Wizard();
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    // Shows the first page (139 in configure mode, else 135) and starts the run.
    void Init();

    // Every 50 ms: the progress of the testing pages and the contact dialog.
    void OnPageTimer();
    // Every 100 ms: moves on when the run is done.
    void OnCompletionTimer();

    void Next();
    void Back();
    void Cancel();
    void SetCheck(bool checked);
    void ClickProblemLink(std::size_t row);
    void HoverProblemLink(int row);  // -1: over no link
    void ClickReportLink();
    void HoverReportLink(bool hover);

    const std::string& title() const { return title_; }
    const PageView& page() const { return page_; }
    const ButtonView& backButton() const { return back_; }
    const ButtonView& nextButton() const { return next_; }
    const ButtonView& cancelButton() const { return cancel_; }
    const LinkView& reportLink() const { return reportLink_; }
    const LinkView& requirementsLink() const { return requirementsLink_; }
    const ContactView& contact() const { return contactView_; }
    // Set once the program is to end, with its exit code.
    const std::optional<int>& quitCode() const { return quitCode_; }
    int backPageId() const { return backPage_; }
    int nextPageId() const { return nextPage_; }
    RunState& state() { return *state_; }

    std::string GetSupportUrl(int32_t code);
    void PlayProblemSound(int32_t code);

private:
    void SwitchPage(int id);
    void SetBackPage(int id) { backPage_ = id; }
    void SetNextPage(int id) { nextPage_ = id; }
    void EnableCancel(bool enable);
    void Quit(int code);
    bool Busy() const { return quitCode_.has_value() || contactView_.shown; }
    void InitTesting();
    void InitSilent();
    void InitCompleted();
    void InitNeedsDX();
    void InitOk();
    std::string Load(uint32_t id) const;
    void OpenProblemLink(std::size_t row, const std::string& url);

    std::shared_ptr<RunState> state_;
    WizardServices services_;
    std::string title_;
    PageView page_;
    int backPage_ = 0;
    int nextPage_ = 0;
    ButtonView back_, next_, cancel_;
    LinkView reportLink_, requirementsLink_;
    std::optional<int> quitCode_;

    // Progress animation: the testing page's own dots; one set for the silent
    // page across the whole program; one for the contact dialog.
    struct Dots {
        std::string dots = " ";
        int ticks = 0;
        void Tick();
        // The dots and blanks after them: always five characters.
        std::string Padded() const { return dots + std::string(5 - dots.size(), ' '); }
    };
    Dots testingDots_, silentDots_, contactDots_;
    std::string silentBase_;

    ContactView contactView_;
    std::string contactBase_;
    std::unique_ptr<SupportContact> contact_;
    std::size_t contactRow_ = 0;
};

}  // namespace velmora::compat
