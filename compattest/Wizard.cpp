/*
 * Moves the wizard from page to page in answer to buttons, link clicks and two timers, keeping
 * what a view draws in plain fields. SwitchPage rebuilds the page and runs its Init method, which
 * picks the neighbouring pages and, on the two test pages, starts a worker. That worker shares the
 * RunState: OnPageTimer copies its progress under the lock, and OnCompletionTimer collects it once
 * done is set and chooses the next page or an exit code. After an exit code is set, or while the
 * contact dialog shows, Busy turns button and link clicks away.
 */
#include "compattest/Wizard.h"

#include <filesystem>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/DiagStrings.h"
#include "compattest/Problems.h"
#include "compattest/RunState.h"
#include "compattest/Shell.h"
#include "compattest/Sounds.h"
#include "platform/MessageBox.h"

namespace velmora::compat {

namespace {
// Used only after done is set, so it bounds how long the timer handler may block while the worker
// ends.
constexpr std::chrono::milliseconds kCompletionWait{5000};
}  // namespace

// Every fifth call adds a dot. From the initial blank, calls 5, 10 and 15 give one, two and three
// dots; call 20 would make five characters, so the text is cleared. It thus never exceeds four
// characters, which keeps the unsigned 5 - size() in Padded from wrapping.
void Wizard::Dots::Tick() {
    if (++ticks > 4) {
        ticks = 0;
        dots += ".";
        if (dots.size() > 4) dots.clear();
    }
}

Wizard::Wizard(std::shared_ptr<RunState> state, WizardServices services)
    : state_(std::move(state)), services_(std::move(services)) {}

Wizard::~Wizard() {
    contact_.reset();  // joins the contact thread, which ends by its time-outs
    if (state_->HasWorker()) {
        // A worker still running when the wizard goes is cancelled; one that
        // does not end in time runs on with its own reference to the state.
        if (!state_->done) state_->Cancel();
        if (!state_->WaitWorker(services_.cancelWait)) state_->ForgetWorker();
    }
    // The report belongs to this run of the program.
    std::string reportPath;
    {
        // The path is copied under the lock because a worker given up above may still be using the
        // state; the file is removed after the lock is released.
        Pyx::MutexLock lock(state_->lock());
        reportPath = state_->reportPath;
    }
    if (!reportPath.empty()) {
        // The error_code form reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove(reportPath, ec);
    }
}

std::string Wizard::Load(uint32_t id) const { return services_.strings->Load(id); }

void Wizard::Init() {
    back_.enabled = next_.enabled = cancel_.enabled = false;
    title_ = Load(136);
    SwitchPage(state_->mode() == RunMode::Configure ? kPageSilent : kPageTesting);
}

// The order matters: the Init method may override the back page and must choose the next page
// before the button texts and states below are derived from them.
void Wizard::SwitchPage(int id) {
    // Back leads to the page being left unless the Init method says otherwise, so this must be
    // read before page_ is reset.
    backPage_ = page_.id;
    page_ = PageView{};
    page_.id = id;

    requirementsLink_.shown = false;
    if (id == kPageTesting || id == kPageSilent) {
        reportLink_.shown = false;
    } else {
        std::string reportPath;
        {
            Pyx::MutexLock lock(state_->lock());
            reportPath = state_->reportPath;
        }
        reportLink_.hover = reportLink_.visited = false;
        reportLink_.shown = !reportPath.empty();
        reportLink_.url = reportPath;
        reportLink_.text = Load(153);
    }

    RunMode mode = state_->mode();
    page_.title = Load(mode == RunMode::Setup ? 144 : mode == RunMode::Configure ? 145 : 146);
    switch (id) {
    case kPageTesting: InitTesting(); break;
    case kPageCompleted: InitCompleted(); break;
    case kPageNeedsDX: InitNeedsDX(); break;
    case kPageOk: InitOk(); break;
    case kPageSilent: InitSilent(); break;
    default: break;
    }

    next_.text = nextPage_ == kNextIsLast ? Load(mode == RunMode::Setup ? 138 : 139) : Load(140) + " >";
    back_.text = "< " + Load(141);
    cancel_.text = Load(142);
    back_.enabled = backPage_ != 0;
    // kNextIsLast is -1, so the last page also enables Next; only 0 turns it off.
    next_.enabled = nextPage_ != 0;
    // Takes the default away from Cancel again where the Init method enabled both, as on the
    // problems page in setup mode.
    if (nextPage_ != 0) {
        next_.isDefault = true;
        cancel_.isDefault = false;
    }
}

void Wizard::EnableCancel(bool enable) {
    cancel_.enabled = enable;
    if (enable) {
        cancel_.isDefault = true;
        next_.isDefault = false;
    }
}

void Wizard::InitTesting() {
    SetBackPage(0);
    SetNextPage(0);
    page_.bottom = Load(143);
    page_.testingLabel = "Testing:";
    // These dots restart with each run, whereas silentDots_ carries on from one run to the next.
    testingDots_ = Dots{};
    EnableCancel(true);
    RunState::StartWorker(state_);
}

void Wizard::InitSilent() {
    RunMode mode = state_->mode();
    page_.headline = Load(155);
    page_.bottom = Load(mode == RunMode::Setup ? 143 : mode == RunMode::Interactive ? 161 : 160);
    // Keeps the headline without dots; OnPageTimer builds each new headline from it, so dots do
    // not pile up.
    silentBase_ = page_.headline;
    SetBackPage(0);
    SetNextPage(0);
    EnableCancel(false);
    RunState::StartWorker(state_);
}

void Wizard::InitCompleted() {
    RunMode mode = state_->mode();
    page_.bottom = Load(mode == RunMode::Setup ? 147 : mode == RunMode::Interactive ? 149 : 148);
    page_.text = Load(150);
    std::vector<Problem> problems = state_->Problems();
    static constexpr int32_t kOrder[4] = {1, 2, 3, 0};
    // One pass per severity groups the links and keeps the listed order within a group. Problems
    // listed with severities 0, 2, 1 come out as 1, 2, 0 with images 3, 1, 0 turned into 0, 1, 3.
    // A severity outside 0 to 3 would get no link.
    for (int image = 0; image < 4; ++image) {
        for (const Problem& p : problems) {
            if (p.severity != kOrder[image]) continue;
            ProblemLinkView link;
            link.code = p.code;
            link.severity = p.severity;
            link.image = image;
            link.text = GetProblemTitle(p.code);
            link.url = GetSupportUrl(p.code);
            page_.links.push_back(std::move(link));
        }
    }
    // Set explicitly because this page is also reached by Back from the DirectX page, which would
    // otherwise become its own back target.
    SetBackPage(mode == RunMode::Configure ? kPageSilent : kPageTesting);
    SetNextPage(state_->HasProblemCode(7) && !state_->HasProblemSeverity(1) ? kPageNeedsDX : kNextIsLast);
    EnableCancel(mode == RunMode::Setup);
}

// Leaves Cancel as the problems page set it: enabled in setup mode, disabled in the others.
void Wizard::InitNeedsDX() {
    page_.text = Load(157);
    page_.bottom = Load(156);
    page_.checkText = Load(158);
    SetBackPage(kPageCompleted);
    SetNextPage(kNextIsLast);
    page_.checked = true;
}

// Sets no back page, so the one recorded by SwitchPage, the testing page just left, stays in
// force.
void Wizard::InitOk() {
    page_.headline = Load(151);
    page_.bottom = Load(152);
    EnableCancel(false);
    SetNextPage(kNextIsLast);
}

void Wizard::OnPageTimer() {
    if (page_.id == kPageTesting) {
        testingDots_.Tick();
        std::string text, count;
        {
            Pyx::MutexLock lock(state_->lock());
            // A count past the total means that the last test is over. With 22 tests, 23 is cut
            // back to 22 before the text is formatted, so the page reads "Test 22 of 22".
            if (state_->testsStarted > state_->totalTests) {
                state_->testsStarted = state_->totalTests;
                page_.testingLabel = "Done:";
            }
            text = state_->currentTestName + testingDots_.dots;
            count = Pyx::StrFormatA("Test %i of %i", state_->testsStarted, state_->totalTests);
        }
        if (text != page_.currentTest) page_.currentTest = text;
        if (count != page_.testCount) page_.testCount = count;
    } else if (page_.id == kPageSilent) {
        silentDots_.Tick();
        page_.headline = silentBase_ + silentDots_.Padded();
    }

    if (contactView_.shown) {
        contactDots_.Tick();
        contactView_.text = contactBase_ + contactDots_.Padded();
        // Polled so that the timer need not block on the check. The result is read before the
        // contact object is destroyed.
        if (contact_ && contact_->Finished()) {
            int result = contact_->Result();
            contact_.reset();
            contactView_.shown = false;
            state_->online = result == kContactReached ? 1 : 0;
            // This click opens the online address whatever the check found.
            if (contactRow_ < page_.links.size()) OpenProblemLink(contactRow_, page_.links[contactRow_].url);
        }
    }
}

void Wizard::OnCompletionTimer() {
    if (quitCode_ || (page_.id != kPageTesting && page_.id != kPageSilent) || !state_->done) return;
    if (state_->HasWorker()) {
        if (!state_->WaitWorker(kCompletionWait)) state_->ForgetWorker();
        // Both flags are cleared with the finished run, so that its completion is not taken for
        // that of a run started later by Back.
        state_->cancel = false;
        state_->done = false;
    }
    std::vector<Problem> problems = state_->Problems();
    if (!problems.empty()) {
        // A configure run stops at the problems page only for a severity 1 problem; lesser ones
        // end the program as if none were listed.
        if (page_.id == kPageSilent && state_->mode() == RunMode::Configure && !state_->HasProblemSeverity(1))
            Quit(1);
        else
            SwitchPage(kPageCompleted);
    } else if (state_->mode() == RunMode::Interactive) {
        SwitchPage(kPageOk);
    } else {
        Quit(1);
    }
}

void Wizard::Quit(int code) {
    // The installer that started a configure run learns that the record is missing.
    if (code == 1 && state_->mode() == RunMode::Configure && state_->recordFailed) code = kExitRecordNotSaved;
    // The first exit code stands; later calls change nothing.
    if (!quitCode_) quitCode_ = code;
}

void Wizard::Next() {
    if (Busy() || !next_.enabled) return;
    if (nextPage_ == kNextIsLast) {
        Quit(state_->HasProblemSeverity(1) ? 0 : 1);
        services_.sounds->Play(kSoundFinish, true);
    } else {
        services_.sounds->Play(kSoundNext);
        SwitchPage(nextPage_);
    }
}

void Wizard::Back() {
    if (Busy() || !back_.enabled || backPage_ == 0) return;
    services_.sounds->Play(kSoundBack);
    SwitchPage(backPage_);
}

void Wizard::Cancel() {
    if (Busy() || !cancel_.enabled || state_->mode() == RunMode::Configure) return;
    // Decided once, before the hold, so that the same answer governs both the hold and the later
    // cancel or release.
    bool running = state_->HasWorker() && !state_->done;
    if (running) state_->Hold();
    services_.sounds->Play(kSoundCancel);
    bool quit = true;
    if (state_->mode() == RunMode::Setup) {
        // The second button is the default, so pressing Enter at once keeps the installation
        // going.
        quit = platform::MessageBox(Pyx::W(Load(137)), u"Velmora",
                                    platform::MB_YESNO | platform::MB_DEFBUTTON2 | platform::MB_ICONQUESTION) ==
               platform::IDYES;
    }
    if (quit) {
        if (running) {
            state_->Cancel();
            if (!state_->WaitWorker(services_.cancelWait)) state_->ForgetWorker();
        }
        Quit(0);
    } else if (running) {
        state_->Release();
    }
}

void Wizard::SetCheck(bool checked) {
    // On other pages this would switch a Next button that the check box does not govern.
    if (page_.id != kPageNeedsDX) return;
    page_.checked = checked;
    next_.enabled = checked;
}

std::string Wizard::GetSupportUrl(int32_t code) {
    (void)code;  // every problem link carries the same support address
    if (state_->HasProblemCode(2) || state_->online == 0) return state_->offlineSupportPage();
    return Load(132);
}

void Wizard::PlayProblemSound(int32_t code) {
    if (int id = ProblemSoundId(code)) services_.sounds->Play(id);
}

void Wizard::ClickProblemLink(std::size_t row) {
    if (Busy() || page_.id != kPageCompleted || row >= page_.links.size()) return;
    ProblemLinkView& link = page_.links[row];
    if (link.url.empty()) return;
    if (state_->HasProblemCode(2) || state_->online == 0) {
        OpenProblemLink(row, "file://" + GetSupportUrl(link.code));
        return;
    }
    // The row is remembered because the address is opened later, by OnPageTimer, when the check
    // has ended.
    contactRow_ = row;
    contactDots_ = Dots{};
    contactBase_ = Load(159);
    contactView_.text = contactBase_;
    contactView_.shown = true;
    contact_ = std::make_unique<SupportContact>(services_.contact);
}

// The row must be valid: it is used as an index unchecked, and both callers test it first.
void Wizard::OpenProblemLink(std::size_t row, const std::string& url) {
    services_.shell->Open(url);
    PlayProblemSound(page_.links[row].code);
    page_.links[row].visited = true;
}

void Wizard::HoverProblemLink(int row) {
    // A row of -1 equals no index, so it clears the hover mark on every link.
    for (std::size_t i = 0; i < page_.links.size(); ++i) page_.links[i].hover = static_cast<int>(i) == row;
}

void Wizard::ClickReportLink() {
    if (Busy() || !reportLink_.shown) return;
    services_.shell->Open(reportLink_.url);
    reportLink_.visited = true;
}

void Wizard::HoverReportLink(bool hover) { reportLink_.hover = hover && reportLink_.shown; }

}  // namespace velmora::compat
