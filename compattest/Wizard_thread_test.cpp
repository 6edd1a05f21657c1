#include "compattest/Wizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "Pyx/PyxBasis/PyxText.h"
#include "compattest/DiagApplication.h"
#include "compattest/DiagStrings.h"
#include "compattest/DiagnosticReport.h"
#include "compattest/HardwareRecord_testing.h"
#include "compattest/LoopbackSite_testing.h"
#include "compattest/Opener_testing.h"
#include "compattest/Report_testing.h"
#include "compattest/RunState.h"
#include "compattest/Shell.h"
#include "compattest/Sounds.h"
#include "compattest/TestTable.h"
#include "platform/MessageBox.h"
#include "testing/TempDir.h"

namespace velmora::compat {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A wizard over a table of stand-in tests that give `results` (every other
// test passes), with short pauses, a recording shell and scripted boxes.
struct Harness {
    explicit Harness(RunMode mode, std::map<int, TestResult> results = {}, std::string recordPath = "")
        : results(std::move(results)) {
        for (int i = 0; i < TestTable::kTestCount; ++i) {
            table.SetTest(i, [this, i](PyxExtensionCheck& suite, TestText& summary, TestText& detail) {
                ++calls[i];
                auto it = this->results.find(i);
                TestResult r = it == this->results.end() ? kPassed : it->second;
                if (r != kPassed) summary.Format("finding of test %d", i);
                return r;
            });
        }
        runServices.table = &table;
        runServices.shell = &shell;
        runServices.displayDevices = dir / "no-drm";
        runServices.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
        record = recordPath.empty() ? (dir / "KVRHardwareDiag.txt").string() : recordPath;
        state = std::make_shared<RunState>(mode, record, (dir / "support").string(), runServices);
        WizardServices ws;
        ws.strings = &strings;
        ws.sounds = &sounds;
        ws.shell = &shell;
        ws.contact.host = "127.0.0.1";
        ws.contact.port = site.port();
        ws.contact.receiveTimeout = 300ms;
        wizardServices = ws;
        wizard = std::make_unique<Wizard>(state, ws);
    }

    // Ticks the timers until `done` holds (bounded).
    template <class Pred>
    bool TickUntil(Pred done, std::chrono::seconds limit = 60s) {
        auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end) return false;
            wizard->OnPageTimer();
            wizard->OnCompletionTimer();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Lets the run on the testing page end and the wizard move on.
    bool Finish() {
        return TickUntil([&] {
            int id = wizard->page().id;
            return wizard->quitCode() || (id != kPageTesting && id != kPageSilent);
        });
    }

    velmora::testing::TempDir dir;
    std::map<int, TestResult> results;
    std::atomic<int> calls[TestTable::kTestCount] = {};
    TestTable table;
    RecordingShell shell;
    Sounds sounds;
    DiagStrings strings{std::nullopt};
    platform::ScriptedMessageBoxes boxes;
    testing::LoopbackSite site;
    std::string record;
    RunServices runServices;
    std::shared_ptr<RunState> state;
    WizardServices wizardServices;
    std::unique_ptr<Wizard> wizard;
};

// --- Page flow per run mode, Back included, and exit codes ---

struct FlowCase {
    const char* name;
    RunMode mode;
    std::map<int, TestResult> results;
    // W: let the run end; N: Next; B: Back; U/K: uncheck/check the DirectX box.
    // Each step is followed by the page expected (or 0 once the program ends).
    std::vector<std::pair<char, int>> steps;
    int exitCode;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class PageFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(PageFlow, PagesAndExitCode) {
    const FlowCase& c = GetParam();
    Harness h(c.mode, c.results);
    h.wizard->Init();
    EXPECT_EQ(h.wizard->page().id, c.mode == RunMode::Configure ? kPageSilent : kPageTesting);
    int step = 0;
    for (auto [action, page] : c.steps) {
        switch (action) {
        case 'W': ASSERT_TRUE(h.Finish()); break;
        case 'N': h.wizard->Next(); break;
        case 'B': h.wizard->Back(); break;
        case 'U': h.wizard->SetCheck(false); break;
        case 'K': h.wizard->SetCheck(true); break;
        }
        if (page == 0)
            EXPECT_TRUE(h.wizard->quitCode()) << "step " << step;
        else
            EXPECT_EQ(h.wizard->page().id, page) << "step " << step << " " << action;
        ++step;
    }
    ASSERT_TRUE(h.wizard->quitCode());
    EXPECT_EQ(*h.wizard->quitCode(), c.exitCode);
}

constexpr RunMode I = RunMode::Interactive, S = RunMode::Setup, C = RunMode::Configure;

INSTANTIATE_TEST_SUITE_P(
    Modes, PageFlow,
    ::testing::Values(
        FlowCase{"InteractiveAllPass", I, {}, {{'W', 138}, {'B', 135}, {'W', 138}, {'N', 0}}, 1},
        FlowCase{"InteractiveProblems", I, {{3, kWarning}}, {{'W', 136}, {'B', 135}, {'W', 136}, {'N', 0}}, 1},
        FlowCase{"InteractiveBlocking", I, {{0, kFailed}}, {{'W', 136}, {'N', 0}}, 0},
        FlowCase{"InteractiveDirectXFailedListsNothing", I, {{6, kFailed}, {12, kWarning}}, {{'W', 138}, {'N', 0}}, 1},
        FlowCase{"SetupAllPassEnds", S, {}, {{'W', 0}}, 1},
        FlowCase{"SetupDirectXPage",
                 S,
                 {{6, kWarning}},
                 {{'W', 136}, {'N', 137}, {'B', 136}, {'N', 137}, {'U', 137}, {'N', 137}, {'K', 137}, {'N', 0}},
                 1},
        FlowCase{"SetupDirectXWithBlockingSkipsDirectXPage", S, {{6, kWarning}, {0, kFailed}}, {{'W', 136}, {'N', 0}}, 0},
        FlowCase{"SetupDirectXFailedIsBlocking", S, {{6, kFailed}}, {{'W', 136}, {'N', 0}}, 0},
        FlowCase{"ConfigureAllPassEnds", C, {}, {{'W', 0}}, 1},
        FlowCase{"ConfigureNonBlockingEnds", C, {{3, kWarning}, {12, kWarning}}, {{'W', 0}}, 1},
        FlowCase{"ConfigureBlocking", C, {{7, kFailed}}, {{'W', 136}, {'B', 139}, {'W', 136}, {'N', 0}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Wizard, ButtonsTextsAndSounds) {
    Harness h(RunMode::Setup, {{6, kWarning}});
    h.wizard->Init();
    EXPECT_EQ(h.wizard->title(), "Velmora Compatibility Test");
    EXPECT_EQ(h.wizard->page().title, "Compatibility Test");
    EXPECT_FALSE(h.wizard->backButton().enabled);
    EXPECT_FALSE(h.wizard->nextButton().enabled);
    EXPECT_TRUE(h.wizard->cancelButton().enabled);
    EXPECT_EQ(h.wizard->backButton().text, "< Back");
    EXPECT_EQ(h.wizard->cancelButton().text, "Cancel");
    EXPECT_FALSE(h.wizard->reportLink().shown);
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(h.wizard->nextButton().text, "Next >");
    EXPECT_TRUE(h.wizard->backButton().enabled);
    EXPECT_TRUE(h.wizard->nextButton().isDefault);
    EXPECT_FALSE(h.wizard->reportLink().shown);  // no report written
    h.wizard->Next();
    EXPECT_EQ(h.wizard->nextButton().text, "Continue");
    EXPECT_EQ(h.wizard->page().checkText, "Install DirectX 9.0c");
    EXPECT_TRUE(h.wizard->page().checked);
    h.wizard->Back();
    h.wizard->Next();
    h.wizard->Next();
    EXPECT_EQ(h.sounds.Played(), (std::vector<SoundEvent>{{153, false}, {160, false}, {153, false}, {152, true}}));
}

// --- The progress page ---

TEST(Wizard, ProgressShowsDoneAfterSavingResults) {
    Harness h(RunMode::Interactive);
    h.wizard->Init();
    // Only the page timer: the run ends, the page stays.
    auto end = Clock::now() + 60s;
    while (!h.state->done && Clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(h.state->done);
    for (int i = 0; i < 5; ++i) h.wizard->OnPageTimer();
    EXPECT_EQ(h.wizard->page().testingLabel, "Done:");
    EXPECT_EQ(h.wizard->page().testCount, "Test 22 of 22");
    EXPECT_EQ(h.wizard->page().currentTest, "Saving Results .");  // the dots start as one blank
}

TEST(Wizard, SilentPageHeadlineDots) {
    Harness h(RunMode::Configure);
    h.wizard->Init();
    EXPECT_EQ(h.wizard->page().title, "Software Configuration");
    EXPECT_TRUE(h.wizard->page().bottom.starts_with("Velmora is configuring"));
    h.wizard->OnPageTimer();
    EXPECT_EQ(h.wizard->page().headline, "Configuring Velmora     ");  // " " and four blanks
    for (int i = 0; i < 5; ++i) h.wizard->OnPageTimer();
    EXPECT_EQ(h.wizard->page().headline, "Configuring Velmora .   ");
    h.Finish();
}

// --- Cancel ---

// Cancel while each test in turn is running: the wizard ends promptly with 0,
// the worker has ended, later tests never started and no record is written.
TEST(Wizard, CancelDuringEachTestReturnsPromptly) {
    for (int running = 0; running < TestTable::kTestCount; ++running) {
        Harness h(RunMode::Interactive);
        std::atomic<bool> entered{false};
        h.table.SetTest(running, [&](PyxExtensionCheck& suite, TestText&, TestText&) {
            entered = true;
            for (int i = 0; i < 30000 && !suite.StopRequested(); ++i) std::this_thread::sleep_for(1ms);
            return kPassed;
        });
        h.wizard->Init();
        ASSERT_TRUE(h.TickUntil([&] { return entered.load(); })) << running;
        auto start = Clock::now();
        h.wizard->Cancel();
        auto took = Clock::now() - start;
        ASSERT_TRUE(h.wizard->quitCode()) << running;
        EXPECT_EQ(*h.wizard->quitCode(), 0);
        EXPECT_TRUE(h.state->done) << running;
        EXPECT_LT(took, 9s) << running;
        for (int later = running + 1; later < TestTable::kTestCount; ++later) EXPECT_EQ(h.calls[later], 0) << later;
        EXPECT_FALSE(std::filesystem::exists(h.record)) << running;
        EXPECT_EQ(h.sounds.Played(), (std::vector<SoundEvent>{{156, false}}));
    }
}

// A test that hangs past the wait: the wizard ends all the same, and the
// worker finishes later on the run state it shares, never on freed memory.
TEST(Wizard, WorkerThatOutlivesTheCancelWaitKeepsItsRunState) {
    Harness h(RunMode::Interactive);
    std::atomic<bool> entered{false}, letGo{false};
    h.table.SetTest(4, [&](PyxExtensionCheck& suite, TestText& summary, TestText&) {
        entered = true;
        for (int i = 0; i < 60000 && !letGo; ++i) std::this_thread::sleep_for(1ms);
        suite.Record().DriveSpace = 7;
        summary.Set("late");
        return kPassed;
    });
    // The state's last owner (the late worker) says when it let the state go.
    // Waiting on that, rather than on a weak reference expiring, orders all the
    // worker did with this harness (the table, the locals above) before the
    // harness goes.
    auto released = std::make_shared<std::promise<void>>();
    std::future<void> gone = released->get_future();
    h.state = std::shared_ptr<RunState>(
        new RunState(RunMode::Interactive, h.record, (h.dir / "support").string(), h.runServices),
        [released](RunState* state) {
            delete state;
            released->set_value();
        });
    h.wizardServices.cancelWait = 50ms;
    h.wizard = std::make_unique<Wizard>(h.state, h.wizardServices);
    h.wizard->Init();
    // Whatever fails below, the harness is left only once the worker is done with it.
    struct WaitForWorker {
        Harness& h;
        std::atomic<bool>& letGo;
        std::future<void>& gone;
        ~WaitForWorker() {
            if (!gone.valid()) return;
            h.wizard.reset();
            h.state.reset();
            letGo = true;
            gone.wait();
        }
    } waitForWorker{h, letGo, gone};
    ASSERT_TRUE(h.TickUntil([&] { return entered.load(); }));
    h.wizard->Cancel();
    ASSERT_TRUE(h.wizard->quitCode());
    EXPECT_EQ(*h.wizard->quitCode(), 0);
    std::weak_ptr<RunState> weak = h.state;
    h.wizard.reset();
    h.state.reset();
    ASSERT_FALSE(weak.expired());  // the worker still holds the state
    letGo = true;
    ASSERT_EQ(gone.wait_for(60s), std::future_status::ready);
    gone.get();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(h.calls[5], 0);  // cancelled: the tests after it never ran
}

TEST(Wizard, SetupCancelAsksAndNoLetsTheTestsGoOn) {
    Harness h(RunMode::Setup);
    std::atomic<bool> entered{false};
    h.table.SetTest(5, [&](PyxExtensionCheck&, TestText&, TestText&) {
        entered = true;
        return kPassed;
    });
    h.boxes.Answer(platform::IDNO);
    h.wizard->Init();
    ASSERT_TRUE(h.TickUntil([&] { return entered.load(); }));
    h.wizard->Cancel();
    EXPECT_FALSE(h.wizard->quitCode());
    ASSERT_EQ(h.boxes.Shown().size(), 1u);
    EXPECT_EQ(Pyx::N(h.boxes.Shown()[0].text),
              "This action will abort the installation of Velmora.  Do you wish to abort the installation?");
    EXPECT_EQ(Pyx::N(h.boxes.Shown()[0].caption), "Velmora");
    EXPECT_EQ(h.boxes.Shown()[0].style, platform::MB_YESNO | platform::MB_DEFBUTTON2 | platform::MB_ICONQUESTION);
    // The run goes on to its end: every test ran once, the record is written.
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(*h.wizard->quitCode(), 1);
    for (int i = 0; i < TestTable::kTestCount; ++i)
        if (i != 5) {
            EXPECT_EQ(h.calls[i], 1) << i;
        }
    EXPECT_TRUE(std::filesystem::exists(h.record));

    // Yes ends it with 0.
    Harness y(RunMode::Setup);
    y.boxes.Answer(platform::IDYES);
    y.wizard->Init();
    y.wizard->Cancel();
    ASSERT_TRUE(y.wizard->quitCode());
    EXPECT_EQ(*y.wizard->quitCode(), 0);
}

TEST(Wizard, CancelDoesNothingInConfigureMode) {
    Harness h(RunMode::Configure);
    h.wizard->Init();
    h.wizard->Cancel();
    EXPECT_FALSE(h.wizard->quitCode());
    EXPECT_TRUE(h.sounds.Played().empty());
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(*h.wizard->quitCode(), 1);
}

// --- Runs, the record and the message box ---

TEST(Wizard, SecondRunAfterBackHoldsNoValueFromTheFirst) {
    Harness h(RunMode::Interactive, {{3, kWarning}});
    int run = 0;
    std::string namesSeen;
    h.table.SetTest(2, [&](PyxExtensionCheck& suite, TestText& summary, TestText&) {
        ++run;
        {
            Pyx::MutexLock lock(h.state->lock());
            namesSeen = h.state->currentTestName;
        }
        if (run == 1) {
            suite.Record().CPUSpeed = 3000;
            suite.Record().SSE = 1;
            suite.Record().CardType = "first card";
            summary.Set("CPU: SSE found");
        }
        return kPassed;
    });
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(namesSeen, "CPU");
    std::string first = velmora::testing::ReadFile(h.record);
    EXPECT_NE(first.find("CPUSpeed = 3000;"), std::string::npos);
    EXPECT_NE(first.find("CardType = \"first card\";"), std::string::npos);
    EXPECT_EQ(h.shell.Opened(), std::vector<std::string>{h.record});  // interactive: the record is opened

    h.wizard->Back();
    ASSERT_EQ(h.wizard->page().id, kPageTesting);
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(namesSeen, "CPU: SSE found");  // the first run's summary names the test
    std::string second = velmora::testing::ReadFile(h.record);
    EXPECT_NE(second.find("CPUSpeed = 1;"), std::string::npos);
    EXPECT_NE(second.find("SSE = 0;"), std::string::npos);
    EXPECT_NE(second.find("CardType = \"\";"), std::string::npos);
    EXPECT_EQ(h.wizard->page().links.size(), 1u);
}

// A run whose tests find the golden record's findings writes its exact bytes,
// with vendor and device from the primary card of the fixture's DRM folder.
TEST(Wizard, RunWritesTheGoldenRecord) {
    const std::filesystem::path data = KVRDIAG_TESTDATA;
    Harness h(RunMode::Configure);
    h.state->services().displayDevices = data / "drm";
    h.table.SetTest(2, [](PyxExtensionCheck& suite, TestText&, TestText&) {
        testing::FillFindings(suite.Record());
        return kPassed;
    });
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(*h.wizard->quitCode(), 1);
    EXPECT_EQ(velmora::testing::ReadFile(h.record), velmora::testing::ReadFile(data / "KVRHardwareDiag.golden.txt"));
}

// A report writer that gives a path and, optionally, a failure to report.
class StubReport : public ReportWriter {
public:
    StubReport(std::string path, std::string failure) : path_(std::move(path)), failure_(std::move(failure)) {}
    Outcome Write(const TestTable&, PyxExtensionCheck&) override { return {path_, failure_}; }

private:
    std::string path_, failure_;
};

// Boxes that note whether the run lock was free while they were shown.
class LockProbeBoxes : public platform::MessageBoxHost {
public:
    explicit LockProbeBoxes(RunState& state) : state_(state), previous_(platform::SetMessageBoxHost(this)) {}
    ~LockProbeBoxes() override { platform::SetMessageBoxHost(previous_); }
    // Whether the run lock is free while the box shows: another thread may hold it for a
    // moment (a busy machine can stretch that), so the probe tries again for a while; a lock
    // the showing thread holds is never free.
    int Show(const platform::MessageBoxRequest& request) override {
        bool free = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!free && std::chrono::steady_clock::now() < until) {
            if (state_.lock().try_lock()) {
                state_.lock().unlock();
                free = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        Pyx::MutexLock lock(mutex_);
        shown_.push_back({Pyx::N(request.text), free});
        return platform::IDOK;
    }
    std::vector<std::pair<std::string, bool>> Shown() {
        Pyx::MutexLock lock(mutex_);
        return shown_;
    }

private:
    RunState& state_;
    platform::MessageBoxHost* previous_;
    Pyx::CheckedMutex mutex_;
    std::vector<std::pair<std::string, bool>> shown_ VELMORA_GUARDED_BY(mutex_);
};

// A record that cannot be saved: with someone at the screen (setup) a box says
// so and the run ends as usual; a configure run (a silent installer step) shows
// no box that would wait for ever, says why on its silent-failure line and ends
// with its own exit code. A named pipe at the path is refused, never replaced.
TEST(Wizard, RecordThatCannotBeSavedIsReportedAndTheRunEnds) {
    velmora::testing::TempDir other;
    const std::string fifo = (other / "fifo.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
    } targets[] = {
        {"a folder", other.path().string()},
        {"a missing folder", (other / "missing" / "KVRHardwareDiag.txt").string()},
        {"a name too long", (other / std::string(300, 'n')).string()},
        {"a named pipe", fifo},
    };
    for (const auto& target : targets) {
        for (RunMode mode : {RunMode::Setup, RunMode::Configure}) {
            SCOPED_TRACE(std::string(target.what) + (mode == RunMode::Setup ? ", setup" : ", configure"));
            Harness h(mode, {}, target.path);
            std::vector<std::string> silent;
            h.state->services().silentFailure = [&](const std::string& text) { silent.push_back(text); };
            h.wizard->Init();
            ASSERT_TRUE(h.Finish());
            EXPECT_TRUE(h.shell.Opened().empty());
            const std::string text = "Unable to save diagnostics file " + target.path;
            if (mode == RunMode::Setup) {
                EXPECT_EQ(*h.wizard->quitCode(), 1);
                EXPECT_TRUE(silent.empty());
                ASSERT_EQ(h.boxes.Shown().size(), 1u);
                EXPECT_EQ(Pyx::N(h.boxes.Shown()[0].text), text);
                EXPECT_EQ(Pyx::N(h.boxes.Shown()[0].caption), "Velmora Hardware");
                EXPECT_EQ(h.boxes.Shown()[0].style, platform::MB_ICONERROR | platform::MB_TASKMODAL);
            } else {
                EXPECT_EQ(*h.wizard->quitCode(), kExitRecordNotSaved);
                EXPECT_TRUE(h.boxes.Shown().empty());
                ASSERT_EQ(silent.size(), 1u);
                EXPECT_EQ(silent[0].rfind(text + " (", 0), 0u) << silent[0];
            }
        }
        struct stat st {};
        EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe stays";
    }
}

// The report that cannot be written is told on the silent line too, and does not
// change a configure run's exit code.
TEST(Wizard, ConfigureRunShowsNoBoxForTheReport) {
    Harness h(RunMode::Configure);
    StubReport report("", "Couldn't open file: no room");
    h.state->services().report = &report;
    std::vector<std::string> silent;
    h.state->services().silentFailure = [&](const std::string& text) { silent.push_back(text); };
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(*h.wizard->quitCode(), 1);
    EXPECT_TRUE(h.boxes.Shown().empty());
    EXPECT_EQ(silent, std::vector<std::string>{"Couldn't open file: no room"});
}

TEST(Wizard, FailureBoxesAreShownWithTheRunLockReleased) {
    velmora::testing::TempDir other;
    std::string path = (other / "missing" / "KVRHardwareDiag.txt").string();
    Harness h(RunMode::Setup, {}, path);
    StubReport report("", "Couldn't open file: no room");
    h.state->services().report = &report;
    LockProbeBoxes boxes(*h.state);
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    EXPECT_EQ(boxes.Shown(), (std::vector<std::pair<std::string, bool>>{
                                 {"Couldn't open file: no room", true}, {"Unable to save diagnostics file " + path, true}}));
}

TEST(Wizard, ReportLinkOnceAReportWasWritten) {
    Harness h(RunMode::Interactive, {{3, kWarning}});
    StubReport report((h.dir / "KVRDiag.txt").string(), "");
    velmora::testing::WriteFile(h.dir / "KVRDiag.txt", "report");
    h.state->services().report = &report;
    h.wizard->Init();
    EXPECT_FALSE(h.wizard->reportLink().shown);
    ASSERT_TRUE(h.Finish());
    ASSERT_TRUE(h.wizard->reportLink().shown);
    EXPECT_EQ(h.wizard->reportLink().text, "View Test Details...");
    h.wizard->ClickReportLink();
    EXPECT_EQ(h.shell.Opened().back(), (h.dir / "KVRDiag.txt").string());
    EXPECT_TRUE(h.wizard->reportLink().visited);
    EXPECT_FALSE(h.wizard->requirementsLink().shown);
    // The report goes with the wizard.
    h.wizard.reset();
    EXPECT_FALSE(std::filesystem::exists(h.dir / "KVRDiag.txt"));
}

// --- Problem links and the support contact ---

TEST(Wizard, ProblemLinksBlockingFirstThenBySeverity) {
    Harness h(RunMode::Interactive, {{3, kWarning}, {0, kFailed}, {12, kWarning}, {5, kFailed}});
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    const auto& links = h.wizard->page().links;
    ASSERT_EQ(links.size(), 4u);
    std::vector<std::pair<int, int>> seen;
    for (const auto& l : links) seen.push_back({l.code, l.image});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {3, 1}, {12, 2}, {6, 3}}));
    EXPECT_EQ(links[0].text, "Windows version not supported");
    EXPECT_EQ(links[0].url, "http://www.velmora.example/tech-support/");
    EXPECT_EQ(h.wizard->page().text.substr(0, 40), "Velmora found one or more problems when ");
}

TEST(Wizard, WithoutInternetLinksOpenTheOfflineFolder) {
    Harness h(RunMode::Interactive, {{1, kFailed}, {3, kWarning}});
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    h.wizard->ClickProblemLink(1);
    EXPECT_FALSE(h.wizard->contact().shown);
    EXPECT_EQ(h.shell.Opened(), (std::vector<std::string>{h.record, "file://" + (h.dir / "support").string()}));
    EXPECT_EQ(h.site.accepted(), 0);
    EXPECT_TRUE(h.wizard->page().links[1].visited);
    EXPECT_EQ(h.sounds.Played().back(), (SoundEvent{159, false}));
}

// The help the problem links name ships beside the program: without the internet a link
// opens that page through the desktop's opener, handed its "file://" address alone.
TEST(Wizard, ProblemLinksOpenTheHelpPageShippedBesideTheProgram) {
    velmora::testing::ScopedEnv appFolder("VELMORA_APP_DIR", "");  // the folder of this test program
    ASSERT_EQ(HelpPage(), std::filesystem::path(KVRDIAG_HELP_PAGE));
    EXPECT_NE(velmora::testing::ReadFile(HelpPage()).find("<title>Velmora compatibility test: help</title>"),
              std::string::npos);

    Harness h(RunMode::Interactive, {{1, kFailed}});  // "Cannot detect internet connection"
    testing::RecordingOpener opener;
    std::vector<std::string> unopened;
    DesktopShell shell([&](const std::string& target) { unopened.push_back(target); }, opener.program);
    h.runServices.shell = &shell;
    h.wizardServices.shell = &shell;
    h.state = std::make_shared<RunState>(RunMode::Interactive, h.record, HelpPage().string(), h.runServices);
    h.wizard = std::make_unique<Wizard>(h.state, h.wizardServices);
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    ASSERT_EQ(h.wizard->page().id, kPageCompleted);
    h.wizard->ClickProblemLink(0);
    // The run's record (the wizard shows it) and the link's page, each opened by an opener of
    // its own, which may end in either order.
    std::vector<std::string> opened;
    std::istringstream lines(opener.Recorded(2));
    for (std::string line; std::getline(lines, line);) opened.push_back(line);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"1: " + h.record + "|", "1: file://" + HelpPage().string() + "|"}));
    EXPECT_TRUE(unopened.empty());
    EXPECT_TRUE(h.wizard->page().links[0].visited);
}

// When nothing opens a link the box says why: no help is installed when the shipped
// page is missing, else where the address is.
TEST(Wizard, AnUnopenedLinkSaysWhetherHelpIsInstalled) {
    velmora::testing::TempDir dir;
    const std::filesystem::path missing = dir.path() / "support" / "index.html";
    const std::filesystem::path present = dir.path() / "index.html";
    velmora::testing::WriteFile(present, "<html></html>");
    DiagStrings strings{std::nullopt};
    struct Case {
        std::string target;
        std::filesystem::path helpPage;
        std::string said;
    } cases[] = {
        {"file://" + missing.string(), missing,
         "No help is installed with the compatibility test: its help page " + missing.string() + " is missing."},
        {"file://" + present.string(), present,
         "No program on this computer opened file://" + present.string() + ". Please open it in a web browser."},
        {"http://www.velmora.example/tech-support/", missing,
         "No program on this computer opened http://www.velmora.example/tech-support/. Please open it in a web "
         "browser."},
    };
    for (const Case& c : cases) EXPECT_EQ(UnopenedMessage(strings, c.target, c.helpPage), c.said);
}

TEST(Wizard, ContactDialogChecksTheSiteThenOpensTheOnlineAddress) {
    Harness h(RunMode::Interactive, {{3, kWarning}, {12, kWarning}});
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    h.wizard->ClickProblemLink(0);
    ASSERT_TRUE(h.wizard->contact().shown);
    EXPECT_EQ(h.wizard->contact().text, "Contacting Velmora Online Support");
    h.wizard->Next();  // the dialog is modal: nothing else happens meanwhile
    EXPECT_FALSE(h.wizard->quitCode());
    ASSERT_TRUE(h.TickUntil([&] { return !h.wizard->contact().shown; }));
    EXPECT_EQ(h.site.accepted(), 1);
    EXPECT_EQ(h.state->online, 1);
    EXPECT_EQ(h.shell.Opened().back(), "http://www.velmora.example/tech-support/");
    EXPECT_TRUE(h.wizard->page().links[0].visited);
    EXPECT_FALSE(h.wizard->page().links[1].visited);
}

TEST(Wizard, UnreachableSiteStillOpensOnlineOnceThenOffline) {
    Harness h(RunMode::Interactive, {{3, kWarning}});
    h.wizardServices.contact.port = testing::LoopbackSite::ClosedPort();
    h.wizard = std::make_unique<Wizard>(h.state, h.wizardServices);
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    h.wizard->ClickProblemLink(0);
    ASSERT_TRUE(h.wizard->contact().shown);
    ASSERT_TRUE(h.TickUntil([&] { return !h.wizard->contact().shown; }));
    EXPECT_EQ(h.state->online, 0);
    EXPECT_EQ(h.shell.Opened().back(), "http://www.velmora.example/tech-support/");
    h.wizard->ClickProblemLink(0);
    EXPECT_FALSE(h.wizard->contact().shown);
    EXPECT_EQ(h.shell.Opened().back(), "file://" + (h.dir / "support").string());
}

}  // namespace
}  // namespace velmora::compat

namespace velmora::compat {
namespace {

// A report that cannot be written: its box once the lock is released, and the
// run ends as usual (record written, exit code of a run without problems).
TEST(Report, AFolderThatCannotBeWrittenIsReportedAndTheRunEnds) {
    Harness h(RunMode::Setup);
    std::ofstream(h.dir / "plain") << "a file, not a folder";
    DiagnosticReportWriter writer(h.dir / "plain" / "KVRDiag", testing::FixedReportSources());
    h.state->services().report = &writer;
    h.wizard->Init();
    ASSERT_TRUE(h.Finish());
    ASSERT_TRUE(h.wizard->quitCode());
    EXPECT_EQ(*h.wizard->quitCode(), 1);
    ASSERT_EQ(h.boxes.Shown().size(), 1u);
    EXPECT_EQ(Pyx::N(h.boxes.Shown()[0].text), "Couldn't open file: Not a directory");
    EXPECT_EQ(Pyx::N(h.boxes.Shown()[0].caption), "KVRDiag");
    EXPECT_TRUE(std::filesystem::exists(h.record));
    Pyx::MutexLock lock(h.state->lock());
    EXPECT_EQ(h.state->reportPath, (h.dir / "plain" / "KVRDiag" / "KVRDiag.txt").string());
}

}  // namespace
}  // namespace velmora::compat
