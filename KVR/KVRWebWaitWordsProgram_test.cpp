// What the built program says of the web service while it waits for it, off-screen, is so:
// the start that gives up on the core assets says so and what it goes on without, also when
// their request ends by itself for want of an answer (the web service sends next to nothing
// for 30 s, before the wait's limit); a share fetch meets the same 30 s; a reply cut short is
// called so; and where no key can reach the program its waiting line does not offer Escape.
// A fetch that brings no home leaves the shared home fetched before as it was, byte for byte,
// and what a fetch killed mid-way left goes at the next start. After the start gave up on the
// core assets, the next need of a placeholder asks for them again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/LoopbackWebService.h"
#include "testing/WebServiceProgram.h"

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

std::string Config(const std::string& url, int shortSeconds, int longSeconds) {
    return "ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + url + "\";\n    SoapTimeoutShort = " +
           std::to_string(shortSeconds) + ";\n    SoapTimeoutLong = " + std::to_string(longSeconds) +
           ";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
}

fs::path CopyOfTheCatalogue(const kvr_program_testing::ProgramTree& tree) {
    const fs::path copy = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, copy, fs::copy_options::recursive);
    return copy;
}

// One program playing a session off-screen against its own web service, its output in a file.
struct OffScreenRun {
    kvr_program_testing::ProgramTree tree;
    std::optional<velmora::testing::WebServiceProgram> standIn;
    velmora::testing::LoopbackWebService loopback;
    fs::path output = tree.folders.root() / "velmora.out";
    mutable std::optional<Process> program;

    void Start(const std::string& session) {
        const fs::path steps = tree.folders.root() / "steps.session";
        velmora::testing::WriteFile(steps, session);
        auto started = Process::Start("/bin/sh",
                                      {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM,
                                       "-run_internal", "-Session=" + steps.string()},
                                      Process::Options{tree.App(), {{"DISPLAY", ""}}});
        if (started) program.emplace(std::move(*started));
    }
    std::string Output() const { return fs::exists(output) ? velmora::testing::ReadFile(output) : std::string(); }
    // Waits until `pattern` matches the output after `from` (then where its match ends), the
    // program ends without it or the test's limit passes (then npos).
    std::size_t WaitFor(const std::string& pattern, std::size_t from, const Deadline& deadline) const {
        const std::regex wanted(pattern);
        std::size_t end = std::string::npos;
        velmora::testing::PollUntil(deadline.End(), [&] {
            const bool ended = !program || program->Wait(std::chrono::milliseconds(0)).has_value();
            const std::string text = Output();
            std::smatch match;
            if (from <= text.size() && std::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(from), text.cend(),
                                                         match, wanted))
                end = from + static_cast<std::size_t>(match.position(0) + match.length(0));
            return end != std::string::npos || ended;
        });
        return end;
    }
    // Whether the output matches `patterns` in this order (each waited for as WaitFor waits).
    ::testing::AssertionResult Said(const std::vector<std::string>& patterns, const Deadline& deadline) const {
        std::size_t from = 0;
        for (const std::string& pattern : patterns) {
            from = WaitFor(pattern, from, deadline);
            if (from == std::string::npos)
                return ::testing::AssertionFailure() << "not said: " << pattern << "\n" << Output() << "\n--- log:\n"
                                                     << velmora::testing::ReadFile(tree.Log());
        }
        return ::testing::AssertionSuccess();
    }
    ~OffScreenRun() {
        if (program && !program->Wait(std::chrono::milliseconds(0))) program->Kill();
    }
};

// Each run (of the case of the same place) says its case's `said` in order, told under the
// case's name; then `more` looks at it.
template <class Case, std::size_t N, class More>
void ExpectEachSaid(const Case (&cases)[N], const std::vector<std::unique_ptr<OffScreenRun>>& runs,
                    const Deadline& deadline, More more) {
    for (std::size_t i = 0; i < runs.size() && i < N; ++i) {
        SCOPED_TRACE(cases[i].name);
        const ::testing::AssertionResult said = runs[i]->Said(cases[i].said, deadline);
        EXPECT_TRUE(said);
        if (said) more(cases[i], *runs[i]);
    }
}

// Each row runs its own program at the same time as the others (two of them meet the
// transport's 30 s), and its lines come in order from the program's start, which causes them.
TEST(ProgramOffScreenWaitingForTheWebService, SaysWhatIsSo) {
    const Deadline deadline = Deadline::OfThisTest();
    const std::string gaveUp = "gave up waiting for the web service after ";
    const std::string fetchFailed = "shared home 7 could not be fetched: The transfer with the home share failed\\. Cause: ";
    struct Case {
        const char* name;
        std::vector<std::string> standIn;  // the stand-in's fault options; empty: the loopback service
        int shortSeconds, longSeconds;
        std::string session;
        std::vector<std::string> said;     // patterns the output matches in this order
        const char* notSaid = nullptr;
    } cases[] = {
        {"the core assets' request unanswered for 30 s, within their limit",
         {"--hang", "assets_xml"}, 20, 45, "quit\n",
         {gaveUp + "[0-9]+ s: the core assets; the program goes on without the core assets it does not have yet: "
                   "downloads, slot checks and sharing fail until the web service answers; inserting a component not "
                   "yet installed waits for them\n"}},
        {"a share fetch unanswered for 30 s, within its limit",
         {"--hang", "home_file"}, 20, 45, "login 1001 demo demo-password\nshare-fetch 7\n",
         {gaveUp + "[0-9]+ s: the shared home 7; the shared home is not fetched and the home stays as it was\n",
          fetchFailed + "the web service did not answer"}},
        {"a share fetch whose reply is cut short", {}, 20, 60, "login 1001 demo demo-password\nshare-fetch 7\n",
         {fetchFailed + "the web service's answer was cut short\\.\n"}, "could not be reached"},
        {"the start's wait, where no key reaches the program",
         {"--hang", "download_settings"}, 2, 3, "quit\n",
         {"waiting for the web service: the download settings\n", gaveUp + "2 s: the download settings; "},
         "(Escape stops waiting)"},
    };
    std::vector<std::unique_ptr<OffScreenRun>> runs;
    for (const Case& c : cases) {
        auto run = std::make_unique<OffScreenRun>();
        std::string url;
        if (c.standIn.empty()) {
            ASSERT_TRUE(run->loopback.Start()) << "the loopback web service did not start";
            velmora::testing::LoopbackReply cut = velmora::testing::MakeReply(200, std::string(4000, 'h'));
            cut.cutAfter = 100;
            run->loopback.Answer("/home_file.jsp", cut);
            url = run->loopback.Url("/");
        } else {
            run->standIn.emplace(WEBSERVICE_PROGRAM, CopyOfTheCatalogue(run->tree), c.standIn);
            ASSERT_GT(run->standIn->port, 0) << "the web service did not start";
            url = run->standIn->Url("");
        }
        run->tree.WriteConfig(Config(url, c.shortSeconds, c.longSeconds));
        run->Start(c.session);
        ASSERT_TRUE(run->program) << c.name << ": the program did not start";
        runs.push_back(std::move(run));
    }
    ExpectEachSaid(cases, runs, deadline, [](const Case& c, const OffScreenRun& run) {
        if (c.notSaid) EXPECT_EQ(run.Output().find(c.notSaid), std::string::npos) << run.Output();
    });
    // The trees go last first: each set the environment its program started with.
    while (!runs.empty()) runs.pop_back();
}

// A fetch answered with status 200 and bytes that are no home, after a good fetch of the same
// home: the step fails saying why, and the shared home fetched before stays, byte for byte.
// Before it, a fetch of another home is killed (SIGKILL) while it waits for the web service:
// the file its transfer was writing stays until the next start, which sweeps it away.
TEST(ProgramFetchingASharedHome, AFetchThatBringsNoHomeLeavesTheHomeFetchedBefore) {
    const Deadline deadline = Deadline::OfThisTest();
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = CopyOfTheCatalogue(tree);
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig(Config(web.Url(""), 20, 60));
    const fs::path shares = tree.App() / "Data" / "Homeshares";
    const auto play = [&](const char* name) {
        const fs::path steps = tree.folders.root() / (std::string(name) + ".session");
        velmora::testing::WriteFile(steps, "login 1001 demo demo-password\nshare-fetch 7\nquit\n");
        return kvr_program_testing::RunCapturing(VELMORA_PROGRAM, {"-run_internal", "-Session=" + steps.string()},
                                                 tree.App(), tree.folders.root() / (std::string(name) + ".out"),
                                                 {{"DISPLAY", ""}});
    };
    const auto files = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(shares)) found.push_back(entry.path());
        return found;
    };

    const auto good = play("good");
    ASSERT_EQ(good.code, 0) << good.output;
    ASSERT_EQ(files().size(), 1u) << good.output;
    const fs::path fetched = files().front();
    const std::string home = velmora::testing::ReadFile(fetched);
    ASSERT_NE(home.find("Home"), std::string::npos) << home;

    {
        velmora::testing::WebServiceProgram silent(WEBSERVICE_PROGRAM, catalogue, {"--hang", "home_file"});
        ASSERT_GT(silent.port, 0) << "the silent web service did not start";
        tree.WriteConfig(Config(silent.Url(""), 20, 60));
        const fs::path steps = tree.folders.root() / "killed.session";
        velmora::testing::WriteFile(steps, "login 1001 demo demo-password\nshare-fetch 8\nquit\n");
        const fs::path output = tree.folders.root() / "killed.out";
        auto started = Process::Start("/bin/sh",
                                      {"-c", "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1", VELMORA_PROGRAM,
                                       "-run_internal", "-Session=" + steps.string()},
                                      Process::Options{tree.App(), {{"DISPLAY", ""}}});
        ASSERT_TRUE(started) << started.status().message;
        Process killed = std::move(*started);
        // The transfer's file shows beside the home while the web service holds the request.
        EXPECT_TRUE(velmora::testing::WaitUntil(deadline, "the fetch's file", [&] { return files().size() == 2; }));
        killed.Kill();
        killed.Wait(deadline.Left());
        ASSERT_EQ(files().size(), 2u) << "the killed fetch left its file\n" << velmora::testing::ReadFile(output);
    }
    tree.WriteConfig(Config(web.Url(""), 20, 60));

    std::string garbage;
    for (int i = 0; garbage.size() < 850; ++i) garbage += "<p>no home " + std::to_string(i) + "</p>\x01\x02";
    velmora::testing::WriteFile(catalogue / "homes" / "7.home", garbage);
    const auto garbled = play("garbled");
    EXPECT_EQ(garbled.code, 1) << garbled.output;
    EXPECT_NE(garbled.output.find("session failed: line 2: shared home 7 could not be fetched: The transfer with the "
                                  "home share failed. Cause: the web service's answer is not a home file."),
              std::string::npos)
        << garbled.output;
    EXPECT_EQ(files(), std::vector<fs::path>{fetched})
        << "nothing of the garbled answer, nor of the killed fetch, stays beside it";
    EXPECT_EQ(velmora::testing::ReadFile(fetched), home) << "the home fetched before stays as it was";
}

// The start gave up on the core assets (the web service left their first request unanswered
// past the limit): the next need of a placeholder, an insert of a component not installed or
// a load whose parts are missing, asks for them again with the start's wait, and the crate
// comes; when that request gets no answer either, the insert fails with that cause. The
// programs run side by side.
TEST(ProgramAfterTheStartGaveUpOnTheCoreAssets, TheNextNeedOfAPlaceholderAsksForThemAgain) {
    const Deadline deadline = Deadline::OfThisTest();
    const std::string gaveUp =
        "gave up waiting for the web service after 3 s: the core assets; the program goes on without the core assets "
        "it does not have yet: downloads, slot checks and sharing fail until the web service answers; inserting a "
        "component not yet installed waits for them\n";
    const std::string chair = "insert 12 at 1 0 2 name \"Oak Chair\"\nquit\n";
    const char* arrived = "Core assets: 42 assets, all present and checked";
    struct Case {
        const char* name;
        const char* misbehaves;  // the stand-in's switch for the core assets' requests
        std::string session;
        std::vector<std::string> said;  // patterns the output matches in this order
        int code;
        bool asked;  // the program's log tells of the core assets that came when asked again
    } cases[] = {
        {"an insert", "--hang-first", chair, {gaveUp, "inserted component 12 as [^ ]+ \\(a crate: "}, 0, true},
        {"a load whose parts are missing", "--hang-first", "load Missing.home\nwait-download 120\nquit\n",
         {gaveUp, "loaded ", "the home's missing parts are downloaded; the home is complete \\(1 object\\)"}, 0, true},
        {"an insert, the web service silent again", "--hang", chair,
         {gaveUp, "waiting for the web service: the core assets\n",
          "gave up waiting for the web service after 3 s: the core assets; ",
          "insert 12 refused: The component could not be added: not even a placeholder for it is available\\. Cause: "
          "the web service did not answer within 3 s\\. \\(The placeholders come with the core assets"},
         1, false},
    };
    std::vector<std::unique_ptr<OffScreenRun>> runs;
    for (const Case& c : cases) {
        auto run = std::make_unique<OffScreenRun>();
        run->standIn.emplace(WEBSERVICE_PROGRAM, CopyOfTheCatalogue(run->tree),
                             std::vector<std::string>{c.misbehaves, "assets_xml"});
        ASSERT_GT(run->standIn->port, 0) << "the web service did not start";
        run->tree.WriteConfig(Config(run->standIn->Url(""), 2, 3));
        velmora::testing::WriteFile(run->tree.App() / "Homes" / "Missing.home",
                                    "version 1.00\nHome { Format = 1; Info = a,b,c,d,e,f,g,h,i,j,k; InfoBytes = 0,0,0,0,0,0;"
                                    " SaveFlags = 0; Restriction = 0; Lightmapped = 0;"
                                    " Object { ID = \"Obj-1\"; Asset = 12; Position = 1.5, 0.5, 2.25; } }\n");
        run->Start(c.session);
        ASSERT_TRUE(run->program) << c.name << ": the program did not start";
        runs.push_back(std::move(run));
    }
    ExpectEachSaid(cases, runs, deadline, [&](const Case& c, const OffScreenRun& run) {
        std::string why;
        const std::optional<int> code = kvr_program_testing::WaitForTheEnd(*run.program, run.output, why, deadline);
        EXPECT_EQ(code, std::optional<int>(c.code)) << why << "\n" << run.Output();
        const std::string log = velmora::testing::ReadFile(run.tree.Log());
        EXPECT_EQ(log.find(arrived) != std::string::npos, c.asked) << log;
    });
    while (!runs.empty()) runs.pop_back();
}

}  // namespace
