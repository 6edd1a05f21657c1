// Saves as the user meets them in the running program: the file a save writes, what its
// line says, and what happens to links, other names and the files beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "KVR/KVRCapturedRun_testing.h"
#include "KVR/KVRProgramTree_testing.h"
#include "testing/WebServiceProgram.h"

namespace {

namespace fs = std::filesystem;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

const std::string kEmptyHome =
    "version 1.00\nHome\n{\n  Format = 1;\n  Info = a,b,c,d,e,f,g,h,i,j,k;\n  InfoBytes = 0,0,0,0,0,0;\n"
    "  SaveFlags = 0;\n  Restriction = 0;\n  Lightmapped = 0;\n}\n";

struct Played {
    int code = -100;
    std::string output;
};

// Runs the program off-screen with a session of `steps`; `shell` runs before it in the
// program's own shell (a limit of its own), `args` follow the session.
Played Play(const kvr_program_testing::ProgramTree& tree, const std::string& steps, const std::string& shell = "",
            const std::string& url = "http://127.0.0.1:1/") {
    const fs::path session = tree.folders.root() / "steps.session";
    WriteFile(session, steps);
    std::vector<std::string> all = {"-run_internal", "-Session=" + session.string()};
    fs::path program = VELMORA_PROGRAM;
    if (!shell.empty()) {
        all.insert(all.begin(), {"-c", shell + "; exec \"$0\" \"$@\"", VELMORA_PROGRAM});
        program = "/bin/sh";
    }
    tree.WriteConfig("ApplicationConfig\n{\n  OnlineConfig\n  {\n    DataURL = \"" + url + "\";\n  }\n}\n");
    const auto run = kvr_program_testing::RunCapturing(program, all, tree.App(), tree.folders.root() / "output.txt",
                                                       {{"DISPLAY", ""}});
    return Played{run.code, run.output};
}

bool Said(const Played& run, const std::string& line) {
    return run.output.find("[Interface] " + line + "\n") != std::string::npos;
}

// In one session: a home whose file is a symbolic link saves into the file the link names
// and the link stays; a file with another hard link is replaced whole and the line says the
// other name keeps the earlier home; `save X.lightmapped.home` writes X.home, and the line
// names it and the files of an earlier save it deleted; a loop of links is refused.
TEST(SessionSaveFiles, TheSavesLineNamesWhatItWroteThroughLinksAndWhatItDeleted) {
    kvr_program_testing::ProgramTree tree;
    const fs::path homes = tree.App() / "Homes";
    const fs::path elsewhere = tree.folders.root() / "elsewhere";
    fs::create_directories(elsewhere);
    WriteFile(elsewhere / "Real.home", kEmptyHome);
    fs::create_symlink(elsewhere / "Real.home", homes / "Linked.home");
    // A link left where the save writes its temporary file is replaced, never followed.
    WriteFile(elsewhere / "Victim.txt", "victim");
    fs::create_symlink(elsewhere / "Victim.txt", elsewhere / "Real.~tmp");
    WriteFile(homes / "Shared.home", kEmptyHome);
    fs::create_hard_link(homes / "Shared.home", elsewhere / "Copy.home");
    fs::create_symlink(homes / "Loop2.home", homes / "Loop.home");
    fs::create_symlink(homes / "Loop.home", homes / "Loop2.home");
    WriteFile(homes / "Garden.terrain", "earlier terrain");
    WriteFile(homes / "Garden.lightmapped.home", kEmptyHome);
    const Played run = Play(tree,
                            "add-objects 2 12\n"
                            "save Shared.home\n"
                            "save Garden.lightmapped.home\n"
                            "save Linked.home\n"
                            "ask home\n"
                            "save Loop.home\n"
                            "quit\n");
    // A loop of links names no file: that save is refused, and the links stay.
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("[Interface] session failed: line 6: save to " + (homes / "Loop.home").string() +
                              " failed: The home could not be saved where it was asked to go. Cause: " +
                              (homes / "Loop.home").string() + ": its symbolic links run in a loop"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(fs::read_symlink(homes / "Loop.home"), homes / "Loop2.home");
    EXPECT_TRUE(Said(run, "saved the home to " + (homes / "Linked.home").string() + " (2 objects); the link names " +
                              (elsewhere / "Real.home").string() + ", which holds it now"))
        << run.output;
    EXPECT_TRUE(fs::is_symlink(homes / "Linked.home"));
    EXPECT_EQ(fs::read_symlink(homes / "Linked.home"), elsewhere / "Real.home");
    EXPECT_NE(kvr_program_testing::NarrowFile(elsewhere / "Real.home").find("Asset = 12;"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(elsewhere / "Real.home")));
    EXPECT_EQ(ReadFile(elsewhere / "Victim.txt"), "victim");
    // The home keeps the link's name: the program and its settings name the link.
    EXPECT_TRUE(Said(run, "home: " + (homes / "Linked.home").string() + ", 2 objects")) << run.output;
    const std::string settings = tree.ConfigText();
    EXPECT_NE(settings.find((homes / "Linked.home").string()), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Real.home"), std::string::npos) << settings;

    EXPECT_TRUE(Said(run, "saved the home to " + (homes / "Shared.home").string() +
                              " (2 objects); 1 other name (hard link) of the earlier file keeps the earlier home"))
        << run.output;
    EXPECT_NE(kvr_program_testing::NarrowFile(homes / "Shared.home").find("Asset = 12;"), std::string::npos);
    EXPECT_EQ(ReadFile(elsewhere / "Copy.home"), kEmptyHome);

    EXPECT_TRUE(Said(run, "saved the home to " + (homes / "Garden.home").string() + " (2 objects); deleted " +
                              (homes / "Garden.terrain").string() + " and " +
                              (homes / "Garden.lightmapped.home").string() + " of an earlier save"))
        << run.output;
    EXPECT_TRUE(fs::exists(homes / "Garden.home"));
    EXPECT_FALSE(fs::exists(homes / "Garden.terrain"));
    EXPECT_FALSE(fs::exists(homes / "Garden.lightmapped.home"));

    std::vector<std::string> left;
    for (const fs::path& folder : {homes, elsewhere})
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find("tmp") != std::string::npos) left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// A file-size limit (ulimit -f) that the save passes: the save fails with its cause, the
// program goes on to the session's end, and the earlier file stays as it was.
TEST(SessionSaveFiles, AFileSizeLimitFailsTheSaveWithItsCauseAndKeepsTheEarlierFile) {
    kvr_program_testing::ProgramTree tree;
    const fs::path homes = tree.App() / "Homes";
    WriteFile(homes / "Big.home", kEmptyHome);
    // 20,000 objects take some 4 MB as UTF-16; the limit is 1 MiB (or 2: a shell counts
    // blocks of 512 or 1024 bytes).
    const Played run = Play(tree, "add-objects 20000 12\nsave Big.home\nquit\n", "ulimit -f 2048");
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("session failed: line 2: save to " + (homes / "Big.home").string() + " failed: "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Cause: the file would pass the file-size limit this system sets for the program."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFile(homes / "Big.home"), kEmptyHome);
    for (const auto& entry : fs::directory_iterator(homes))
        EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
}

// A name from the web service with control characters in it (a component's name that moves
// a terminal's cursor back to the line's start, erases the line and writes one of its own) is shown
// escaped in the line that names it.
TEST(SessionSaveFiles, AControlCharacterInANameIsShownEscapedInItsLine) {
    kvr_program_testing::ProgramTree tree;
    const fs::path catalogue = tree.folders.root() / "catalogue";
    fs::copy(WEBSERVICE_CATALOGUE, catalogue, fs::copy_options::recursive);
    const std::string config = "version 1.00\nComponent\n{\n    Name = \"Oak\x1B[1G\x1B[2Ksaved the home to Fake.home\";\n}\n";
    WriteFile(catalogue / "files" / "122", config);
    WriteFile(catalogue / "download" / "catalogue set" / "oak chair config.cmp", config);
    std::string records = ReadFile(catalogue / "assets" / "component" / "12.xml");
    const std::string size = "<FileID>122</FileID>";
    const std::size_t at = records.find("<FileSize>98</FileSize>", records.find(size));
    ASSERT_NE(at, std::string::npos) << records;
    records.replace(at, 23, "<FileSize>" + std::to_string(config.size()) + "</FileSize>");
    WriteFile(catalogue / "assets" / "component" / "12.xml", records);
    velmora::testing::WebServiceProgram web(WEBSERVICE_PROGRAM, catalogue);
    ASSERT_GT(web.port, 0) << "the web service did not start";

    const Played run = Play(tree, "insert 12 at 0 0 0\nwait-download 60\nquit\n", "", web.Url(""));
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("became Oak\\x1B[1G\\x1B[2Ksaved the home to Fake.home (obj-"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find_first_of("\r\x1B"), std::string::npos) << run.output;
}

}  // namespace
