// Large homes read by the running program: a home file written in UTF-8 (by another program
// or by hand) holds the same as one the program saves in UTF-16, and loads as that does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "KVR/KVRProgramTree_testing.h"
#include "testing/TempDir.h"
#include "testing/WebServiceProgram.h"

namespace {

namespace fs = std::filesystem;
using kvr_program_testing::RunProgram;

// A home of `count` plain objects (each its id, component and position) in UTF-8.
std::string PlainHome(int count) {
    std::string text = "version 1.00\nHome\n{\n  Format = 1;\n  Info = a,b,c,d,e,f,g,h,i,j,k;\n"
                       "  InfoBytes = 0,0,0,0,0,0;\n  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n";
    for (int i = 0; i < count; ++i)
        text += "\n  Object\n  {\n    ID = Obj-" + std::to_string(i) + ";\n    Asset = 12;\n    Position = " +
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

}  // namespace
