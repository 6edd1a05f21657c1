// What the built program says of the web service while it waits for it, off-screen, is so:
// the start that gives up on the core assets says so and what it goes on without, also when
// their request ends by itself for want of an answer (the web service sends next to nothing
// for 30 s, before the wait's limit); a share fetch meets the same 30 s; a reply cut short is
// called so; and where no key can reach the program its waiting line does not offer Escape.
// A fetch that brings no home leaves the shared home fetched before as it was, byte for byte,
// and what a fetch killed mid-way left goes at the next start.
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
    ~OffScreenRun() {
        if (program && !program->Wait(std::chrono::milliseconds(0))) program->Kill();
    }
};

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
                   "downloads, slot checks and sharing fail until the web service answers\n"}},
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
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const OffScreenRun& run = *runs[i];
        std::size_t from = 0;
        for (const std::string& pattern : c.said) {
            from = run.WaitFor(pattern, from, deadline);
            ASSERT_NE(from, std::string::npos) << "not said: " << pattern << "\n" << run.Output() << "\n--- log:\n"
                                               << velmora::testing::ReadFile(run.tree.Log());
        }
        if (c.notSaid) EXPECT_EQ(run.Output().find(c.notSaid), std::string::npos) << run.Output();
    }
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

}  // namespace
