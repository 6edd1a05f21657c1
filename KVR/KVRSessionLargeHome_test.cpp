// Large homes read by the running program: a home file written in UTF-8 (by another program
// or by hand) holds the same as one the program saves in UTF-16, and loads as that does; a
// long load tells how far it has come; a home of many parts no catalogue holds lets the
// program end at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KVR/KVROnlineProgram_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "testing/Deadline.h"
#include "testing/ProgramOutput.h"
#include "testing/TempDir.h"
#include "testing/WebServiceProgram.h"

namespace {

namespace fs = std::filesystem;
using kvr_program_testing::RunProgram;

// A home of `count` plain objects (each its id, component and position) in UTF-8: all of
// component 12, or (`firstOwnAsset`) each of a component of its own numbered from there.
std::string PlainHome(int count, int firstOwnAsset = 0) {
    std::string text = "version 1.00\nHome\n{\n  Format = 1;\n  Info = a,b,c,d,e,f,g,h,i,j,k;\n"
                       "  InfoBytes = 0,0,0,0,0,0;\n  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n";
    for (int i = 0; i < count; ++i)
        text += "\n  Object\n  {\n    ID = Obj-" + std::to_string(i) + ";\n    Asset = " +
                std::to_string(firstOwnAsset ? firstOwnAsset + i : 12) + ";\n    Position = " +
                std::to_string(i % 400) + ".5,-2.25,1.0;\n  }\n";
    return text + "}\n";
}

// A home of 100,000 objects in UTF-8 (about 10 MB) loads whole in the running program; a
// file of the same size made of tiny entries, which would cost its tree many times its
// size, is still refused, and the user is told why. (The home's bound on the tree is per
// character of its text, so a UTF-8 file has the room of the same text in UTF-16.)
TEST(SessionLargeHome, AHundredThousandObjectsInUtf8LoadAndTinyEntriesAreRefused) {
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") + "\";\n  }\n}\n");
    const fs::path homes = tree.App() / "Homes";
    const std::string plain = PlainHome(100'000);
    velmora::testing::WriteFile(homes / "Large.home", plain);
    // Two characters an entry: more tree than a home may hold for its characters, in either
    // encoding.
    std::string tiny = "version 1.00\nHome\n{\n  Format = 1;\n";
    while (tiny.size() < plain.size()) tiny += "t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;t;\n";
    velmora::testing::WriteFile(homes / "Tiny.home", tiny + "}\n");

    const auto play = [&tree](const std::string& steps) {
        const fs::path session = tree.folders.root() / "large.session";
        velmora::testing::WriteFile(session, steps);
        return RunProgram(tree, {"-run_internal", "-Session=" + session.string()}).second;
    };
    const std::string loaded = play("load Large.home\nwait-download 120\nquit\n");
    EXPECT_NE(loaded.find("loaded the home " + (homes / "Large.home").string() + " (100000 objects"), std::string::npos)
        << loaded.substr(0, 4000);
    const std::string refused = play("load Tiny.home\nquit\n");
    EXPECT_NE(refused.find("load " + (homes / "Tiny.home").string() + " failed: "), std::string::npos) << refused.substr(0, 4000);
    EXPECT_NE(refused.find("Cause: the file holds more than a home may."), std::string::npos)
        << refused.substr(0, 4000);
}

// A home of a million objects made in the program, never saved before, is written in UTF-16
// (some 190 MB, more bytes than a UTF-8 home may take: the bound counts characters), and
// loads again in the same run, whole. (About 110 s of processor time in the sanitized
// build, most of it the load's parse: one run makes, saves and loads.)
TEST(SessionLargeHome, AMillionObjectsMadeInTheProgramSaveInUtf16AndLoadAgain) {
    // Its work is all in the program it starts: the whole-executable shuffled pass, which looks
    // for state one case leaves to the next in this process, has nothing to find here.
    if (std::getenv("VELMORA_SHUFFLED_PASS")) GTEST_SKIP() << "runs in the per-case pass only";
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") + "\";\n  }\n}\n");
    const fs::path homes = tree.App() / "Homes";
    const fs::path session = tree.folders.root() / "million.session";
    // The component is downloaded first, as a user who places one does, so the load finds
    // every part of the home.
    velmora::testing::WriteFile(session, "insert 12 at 0 0 0\nwait-download 120\nadd-objects 999999 12\nsave Million.home\n"
                                         "load Million.home\nquit\n");
    const std::string log = RunProgram(tree, {"-run_internal", "-Session=" + session.string()}).second;
    const fs::path million = homes / "Million.home";
    EXPECT_NE(log.find("saved the home to " + million.string() + " (1000000 objects)"), std::string::npos)
        << log.substr(0, 4000);
    EXPECT_NE(log.find("loaded the home " + million.string() + " (1000000 objects)"), std::string::npos)
        << log.substr(0, 4000);
    ASSERT_TRUE(fs::exists(million));
    EXPECT_GT(fs::file_size(million), std::uintmax_t{128} << 20) << "a UTF-16 home larger than a UTF-8 one may be";
    char mark[2] = {};
    std::ifstream(million, std::ios::binary).read(mark, 2);
    EXPECT_EQ(std::string(mark, 2), "\xFF\xFE") << "the home is written in UTF-16";
    fs::remove(million);
}

// One progress line: "<N> objects read so far (<S> s)" or "<P> of <N> objects placed (<S> s)".
struct Progress {
    bool placing = false;
    long count = 0, of = 0, seconds = 0;
};

std::vector<Progress> ProgressLines(const std::string& output, const std::string& prefix) {
    std::vector<Progress> lines;
    for (std::size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
        const std::string line = output.substr(at + prefix.size(), output.find('\n', at) - at - prefix.size());
        Progress p;
        std::istringstream in(line);
        std::string word;
        in >> p.count >> word;
        if (word == "of") {
            p.placing = true;
            in >> p.of >> word >> word;  // "objects placed"
        } else {
            in >> word >> word >> word;  // "read so far"
        }
        in.ignore(2);  // " ("
        in >> p.seconds;
        EXPECT_FALSE(in.fail()) << line;
        lines.push_back(p);
    }
    return lines;
}

// A load that takes more than a second tells its progress in lines: the reading of the file
// (objects read so far), then the placing of its objects (0 of the home's objects as it
// begins, all of them as it ends), with the load's seconds, and a line at least every few
// seconds in between.
TEST(SessionLargeHome, ALongLoadTellsItsReadingAndItsPlacingWithALineEveryFewSeconds) {
    constexpr int kObjects = 150'000;
    kvr_program_testing::ProgramTree tree;
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, WEBSERVICE_CATALOGUE);
    ASSERT_GT(web.port, 0) << "the web service did not start";
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + web.Url("") + "\";\n  }\n}\n");
    const fs::path home = tree.App() / "Homes" / "Progress.home";
    velmora::testing::WriteFile(home, PlainHome(kObjects));
    const fs::path session = tree.folders.root() / "progress.session";
    // The component is downloaded first, so the load finds every part of the home (and is
    // not made again after the download).
    velmora::testing::WriteFile(session, "insert 12 at 0 0 0\nwait-download 120\nload Progress.home\nquit\n");
    const std::string output = RunProgram(tree, {"-run_internal", "-Session=" + session.string()}).second;
    // The run's only load: its lines lie between the start and its end's line.
    const std::size_t loaded = output.find("loaded the home " + home.string() + " (" + std::to_string(kObjects) + " objects");
    ASSERT_NE(loaded, std::string::npos) << output.substr(0, 4000);
    const std::string during = output.substr(0, loaded);
    const std::vector<Progress> lines = ProgressLines(during, "loading the home " + home.string() + ": ");
    ASSERT_GE(lines.size(), 3u) << "a line as the reading shows, as the placing begins and as it ends\n" << during;
    EXPECT_FALSE(lines.front().placing) << "the reading comes first";
    EXPECT_LT(lines.front().count, kObjects) << "read while the reading goes on";
    std::size_t placing = 0;
    while (placing < lines.size() && !lines[placing].placing) ++placing;
    ASSERT_LT(placing, lines.size()) << during;
    EXPECT_EQ(lines[placing].count, 0) << "the placing begins";
    EXPECT_EQ(lines.back().count, kObjects) << "and ends with every object placed";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(lines[i].placing, i >= placing) << "two phases, one after the other";
        if (lines[i].placing) EXPECT_EQ(lines[i].of, kObjects);
        EXPECT_GE(lines[i].count, lines[i - 1].placing == lines[i].placing ? lines[i - 1].count : 0);
        // (Once all is read, the objects' ids are noted before the placing begins.)
        if (!lines[i].placing && !lines[i - 1].placing && lines[i - 1].count < kObjects)
            EXPECT_GT(lines[i].count, lines[i - 1].count) << "the count moves";
        EXPECT_GE(lines[i].seconds, lines[i - 1].seconds);
        // Every 5 s of the load's own clock, told at the load's next look at it (a moment
        // later on a busy machine).
        EXPECT_LE(lines[i].seconds - lines[i - 1].seconds, 7) << "no long silence";
    }
}

// A home whose objects each name a component of its own that no catalogue holds (a shared
// home can be one): its load hands the download of all of them to the comms worker, and a
// `quit` right after ends the program at once. The worker's look at what is missing stops at
// the quit, and each asset it found missing cost it the same however many came before (it
// used to compare each with all of them, and to look at the quit only once it was through:
// 30 processor seconds after "quitting" for a home of this size). What the program does after
// "quitting" is counted in processor time, which a busy machine does not stretch.
TEST(SessionLargeHome, QuitEndsTheProgramAtOnceWhileAHomesManyUnknownPartsAreLookedFor) {
    constexpr int kObjects = 30'000;
    kvr_program_testing::OnlineProgram run;
    run.Write("Unknown.home", PlainHome(kObjects, 5'000'000));
    auto started = run.Start("load Unknown.home\nquit\n");
    ASSERT_TRUE(started) << started.status().message;
    velmora::platform::Process program = std::move(*started);
    const velmora::testing::Deadline deadline = velmora::testing::Deadline::OfThisTest();
    velmora::testing::ProgramOutput output(run.output, deadline, program);
    ASSERT_TRUE(output.Next("downloading the missing parts of the home "));
    ASSERT_TRUE(output.Next("quitting"));
    const long long atQuit = velmora::testing::ProcessorTicks(program.id());
    long long last = atQuit;
    std::optional<int> code;
    ASSERT_TRUE(velmora::testing::WaitForProgramEnd(
        deadline, "the program's end after quitting", program.id(),
        [&] {
            // The last look before the program is collected counts all but a moment of its work.
            if (const long long now = velmora::testing::ProcessorTicks(program.id()); now >= 0) last = now;
            code = program.Wait(std::chrono::milliseconds(0));
            return code.has_value();
        },
        run.output));
    EXPECT_EQ(*code, 0) << run.Output();
    // (A program that had already ended when "quitting" was seen took no time to measure.)
    const double seconds = atQuit < 0 ? 0.0 : double(last - atQuit) / double(sysconf(_SC_CLK_TCK));
    // The program's own ending (its settings, the home let go, the sanitizer's leak check)
    // takes under a second of a sanitized build.
    EXPECT_LT(seconds, 8.0) << "processor seconds from \"quitting\" to the end";
}

}  // namespace
