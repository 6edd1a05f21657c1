// The built program against a web service it cannot wait for: one that takes its requests
// and never answers, one whose process stands still (SIGSTOP) and one that answers a few
// bytes a second without end, each from the first request of the wait on (the start's
// download settings, the records a slot check asks for, the upload, the fetch). Every wait on it (the start's, a slot check's, a share
// upload's and a share fetch's) ends at its limit (the settings SoapTimeoutShort and
// SoapTimeoutLong, lowered here to a few seconds; a slot check's is 5 s) with a line that
// says the program gave up and what it goes on without, on a display as off-screen. On a
// display, keys pressed while the start waits are answered once it is over, and Escape
// stops a wait and does nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "KVR/KVRProgramTree_testing.h"
#include "platform/Process.h"
#include "testing/Deadline.h"
#include "testing/WebServiceProgram.h"
#include "testing/XvfbServer.h"

namespace fs = std::filesystem;
using velmora::platform::Process;
using velmora::testing::Deadline;

namespace {

const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

constexpr int kShortSeconds = 2;
constexpr int kLongSeconds = 3;

const std::string kStartGaveUp =
    "gave up waiting for the web service after 2 s: the download settings; the program goes on offline: downloads, "
    "slot checks and sharing fail until the web service answers";

std::string Config(const std::string& url, int shortSeconds, int longSeconds) {
    return "ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + url + "\";\n    SoapTimeoutShort = " +
           std::to_string(shortSeconds) + ";\n    SoapTimeoutLong = " + std::to_string(longSeconds) +
           ";\n  }\n  RenderConfig\n  {\n    RenderAPI = \"OpenGL\";\n  }\n}\n";
}

// The program of `tree` playing `session`, its output in a file; on `display`, or off-screen
// when that is empty.
struct ProgramRun {
    const Deadline& deadline;
    std::string display;
    fs::path scratch;
    fs::path output;
    fs::path log;
    mutable std::optional<Process> program;

    ProgramRun(const Deadline& d, const kvr_program_testing::ProgramTree& tree, const std::string& session, std::string on)
        : deadline(d), display(std::move(on)), scratch(tree.folders.root()), output(scratch / "velmora.out"),
          log(tree.Log()) {
        const fs::path steps = scratch / "steps.session";
        velmora::testing::WriteFile(steps, session);
        const std::string shell = (display.empty() ? "unset DISPLAY; " : "export DISPLAY='" + display + "'; ") +
                                  "exec \"$0\" \"$@\" > '" + output.string() + "' 2>&1";
        auto started = Process::Start("/bin/sh", {"-c", shell, VELMORA_PROGRAM, "-run_internal",
                                                  "-Session=" + steps.string()},
                                      Process::Options{tree.App(), {}});
        if (started) program.emplace(std::move(*started));
        else std::printf("the program did not start: %s\n", started.status().message.c_str());
    }
    ~ProgramRun() {
        if (program && !program->Wait(std::chrono::milliseconds(0))) program->Kill();
    }

    std::string Output() const { return fs::exists(output) ? velmora::testing::ReadFile(output) : std::string(); }
    // What a failed expectation shows: the output, then the program's log.
    std::string Told() const {
        return Output() + "\n--- " + log.string() + ":\n" +
               (fs::exists(log) ? velmora::testing::ReadFile(log) : std::string("(none)"));
    }
    // Where `text` shows in the output after `from`: waited for until it shows, the program
    // ends without it, or the test's own limit passes (then npos, and the wait says so).
    std::size_t WaitFor(const std::string& text, std::size_t from) const {
        if (!program || from == std::string::npos) return std::string::npos;
        std::size_t at = std::string::npos;
        velmora::testing::PollUntil(deadline.End(), [&] {
            const bool ended = program->Wait(std::chrono::milliseconds(0)).has_value();
            at = Output().find(text, from);
            return at != std::string::npos || ended;
        });
        if (at == std::string::npos)
            std::printf("gave up waiting for \"%s\" %lld s into the test (the program ended or the test's limit "
                        "passed)\n", text.c_str(), deadline.Elapsed());
        return at;
    }
    // Runs `command` with the display; its exit code and what it wrote.
    std::pair<int, std::string> Sh(const std::string& command) const {
        return kvr_program_testing::ShOnDisplay(scratch, display, deadline, command);
    }
    // The program's window, given the keyboard focus (its id; empty when there is none).
    std::string FocusedWindow() const {
        auto [found, id] = Sh("xdotool search --sync --onlyvisible --name '^velmora' | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (found != 0 || id.empty()) return {};
        Sh("xdotool windowfocus --sync " + id);
        return id;
    }
};

enum class Service { Silent, Stopped, Trickling };

std::string ServiceName(Service service) {
    switch (service) {
        case Service::Silent: return "Silent";
        case Service::Stopped: return "Stopped";
        case Service::Trickling: return "Trickling";
    }
    return "";
}

void PrintTo(Service service, std::ostream* out) { *out << ServiceName(service); }

class AWebServiceThatCannotBeWaitedFor : public ::testing::TestWithParam<std::tuple<Service, bool>> {};

TEST_P(AWebServiceThatCannotBeWaitedFor, EveryWaitEndsAtItsLimitSayingSo) {
    const Deadline deadline = Deadline::OfThisTest();
    const auto [kind, onDisplay] = GetParam();
    struct Case {
        const char* name;
        const char* request;  // what the requests the web service misbehaves for hold, from the first on
        std::string session;
        std::string gaveUp;   // the wait's line (empty: the start's)
        std::string failed;   // what the step that waited says
    } cases[] = {
        {"the start", "download_settings", "quit\n", "", ""},
        {"a slot check", "component_ids=12&", "insert 12 at 1 0 2 name \"Oak Chair\"\nset-slot last Lamp 7\nquit\n",
         "gave up waiting for the web service after 5 s: the records of component 12; the slot is not checked",
         "its records are neither in the asset database nor to be had from the web service: the web service did not "
         "answer within 5 s"},
        {"a share upload", "homeshare_xml", "login 1001 demo demo-password\nshare-upload\nquit\n",
         "gave up waiting for the web service after 3 s: the upload of the home; the program goes on without the home "
         "share's answer: whether the home is shared is not known",
         "the home could not be shared: "},
        {"a share fetch", "home_file", "login 1001 demo demo-password\nshare-fetch 7\nquit\n",
         "gave up waiting for the web service after 3 s: the shared home 7; the shared home is not fetched and the "
         "home stays as it was",
         "shared home 7 could not be fetched: "},
    };
    std::optional<velmora::testing::XvfbServer> server;
    if (onDisplay) {
        server.emplace();
        ASSERT_FALSE(server->display.empty()) << server->failure;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvr_program_testing::ProgramTree tree;
        const char* misbehaves = kind == Service::Silent ? "--hang" : kind == Service::Stopped ? "--stop" : "--trickle";
        // A copy of the catalogue: an upload the service stores while the program gives up on it
        // stays in this test's tree.
        const fs::path catalogue = tree.folders.root() / "catalogue";
        fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
        velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue, {misbehaves, c.request});
        ASSERT_GT(web.port, 0);
        tree.WriteConfig(Config(web.Url(""), kShortSeconds, kLongSeconds));
        ProgramRun run(deadline, tree, c.session, onDisplay ? server->display : "");
        ASSERT_TRUE(run.program);

        const std::size_t gaveUp = run.WaitFor(c.gaveUp.empty() ? kStartGaveUp : c.gaveUp, 0);
        ASSERT_NE(gaveUp, std::string::npos) << run.Told();
        if (!c.failed.empty()) EXPECT_NE(run.WaitFor(c.failed, gaveUp), std::string::npos) << run.Told();
        // A failed step leaves the window on a display (the test ends the program); off-screen,
        // and after a session that ends with quit, the program ends by itself.
        if (onDisplay && !c.failed.empty()) {
            EXPECT_NE(run.WaitFor("window stays until you close it", gaveUp), std::string::npos) << run.Told();
            continue;
        }
        std::string why;
        const std::optional<int> code = kvr_program_testing::WaitForTheEnd(*run.program, run.output, why, deadline);
        EXPECT_EQ(code, std::optional<int>(c.failed.empty() ? 0 : 1)) << why << "\n" << run.Told();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Services, AWebServiceThatCannotBeWaitedFor,
    ::testing::Combine(::testing::Values(Service::Silent, Service::Stopped, Service::Trickling), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Service, bool>>& info) {
        return ServiceName(std::get<0>(info.param)) + (std::get<1>(info.param) ? "OnADisplay" : "OffScreen");
    });

// On a display, while a wait shows: the keys pressed meanwhile, and what Escape does.
TEST(ProgramWhileItWaitsForTheWebService, KeysPressedMeanwhileAreAnsweredAndEscapeStopsOnlyTheWait) {
    const Deadline deadline = Deadline::OfThisTest();
    struct Case {
        const char* name;
        const char* hang;        // what the requests the web service leaves unanswered hold
        std::string session;
        const char* waiting;     // what the program waits for
        std::vector<std::pair<const char*, const char*>> during;  // keys pressed while it waits, and their answers
        const char* failed;      // what the step that waited says once Escape stopped it (none: the start)
        std::pair<const char*, const char*> after;  // a key pressed afterwards, and its answer
    } cases[] = {
        // The start waits (its limit is a minute here): the keys come once it is over, in order.
        {"keys pressed while the start waits", "download_settings", "ask tool\n", "the download settings",
         {{"1", "key 1: the tool is Move"}, {"2", "key 2: the tool is Rotate"}}, nullptr, {nullptr, nullptr}},
        // Escape stops the fetch; the selection stays.
        {"Escape stopping a fetch", "home_file",
         "insert 7 at 3 0 1 name \"Pine Table\"\nwait-download 600\nselect last\nlogin 1001 demo demo-password\n"
         "share-fetch 7\n",
         "the shared home 7", {}, "shared home 7 could not be fetched: ", {"g", "key G: the selection belongs to no group"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::XvfbServer server;
        ASSERT_FALSE(server.display.empty()) << server.failure;
        kvr_program_testing::ProgramTree tree;
        velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE, {"--hang", c.hang});
        ASSERT_GT(web.port, 0);
        tree.WriteConfig(Config(web.Url(""), 60, 60));
        ProgramRun run(deadline, tree, c.session, server.display);
        ASSERT_TRUE(run.program);

        const std::size_t waiting = run.WaitFor(std::string("waiting for the web service: ") + c.waiting, 0);
        ASSERT_NE(waiting, std::string::npos) << run.Told();
        const std::string window = run.FocusedWindow();
        ASSERT_FALSE(window.empty()) << run.Told();
        for (const auto& [key, answer] : c.during) run.Sh(std::string("xdotool key ") + key);
        run.Sh("xdotool key Escape");
        std::size_t from = run.WaitFor(std::string("Escape: stopped waiting for the web service: ") + c.waiting, waiting);
        ASSERT_NE(from, std::string::npos) << run.Told();
        for (const auto& [key, answer] : c.during) {
            from = run.WaitFor(answer, from);
            EXPECT_NE(from, std::string::npos) << "key " << key << " was not answered\n" << run.Told();
        }
        if (c.failed) {
            from = run.WaitFor(c.failed, from);
            EXPECT_NE(run.WaitFor("you stopped waiting for the web service", from), std::string::npos) << run.Told();
            EXPECT_NE(run.WaitFor("window stays until you close it", from), std::string::npos) << run.Told();
        }
        if (c.after.first) {
            run.Sh(std::string("xdotool key ") + c.after.first);
            EXPECT_NE(run.WaitFor(c.after.second, waiting), std::string::npos) << run.Told();
        }
        EXPECT_EQ(run.Output().find("key Escape:"), std::string::npos) << "Escape did more than stop the wait\n"
                                                                        << run.Told();
    }
}

}  // namespace
