/*
 * Tests the script mode from end to end: each test writes real scripts into a temporary tree, runs
 * them through ExecuteScript and checks the files, database rows, message boxes and log lines left
 * behind. The fixture prepares the settings file and database that ExecuteSQL needs. Run writes
 * and executes one script, and Log then returns what that run sent to the script channel. A common
 * proof that a script stopped is a last CopyFile whose target must not exist.
 */
#include "KVRScripting.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "KVR/core/KVRProgram_testing.h"
#include "KVR/database/KVRDatabaseTesting.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "platform/PathText.h"

namespace {

using kvrdb_testing::Capture;
using kvrdb_testing::Query;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;
namespace fs = std::filesystem;

// An internal run in a temporary tree with "config.txt" and a real asset
// database at the path the settings give; scripts are files in the tree.
struct ScriptMode : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    Capture capture;
    fs::path database;

    void SetUp() override {
        // The folder structure comes first because the database path below is taken from
        // KVRTask::GetFolder. A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunInternal));
        const fs::path config = folders.app() / "Data" / "Config" / "config.txt";
        fs::create_directories(config.parent_path());
        // An empty ApplicationConfig block is enough for ExecuteSQL to load its settings; without
        // the file it fails.
        WriteFile(config, "version 1.00\nApplicationConfig\n{\n}\n");
        database = velmora::platform::OsPath(KVRTask::GetFolder(FolderDatabase).View()) / "velmora.db";
        fs::create_directories(database.parent_path());
        kvrdb_testing::CreateDatabase(database);
    }

    fs::path Path(const std::string& name) const { return folders.root() / name; }
    // Runs the text as a script file; `Log` then holds the channel's lines.
    bool Run(const std::string& text) {
        WriteFile(Path("job.gm"), text);
        // Clearing here limits Log to the lines of this run, so a test may call Run repeatedly.
        capture.ClearLines();
        return KVRScripting::ExecuteScript(Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(Path("job.gm").string()))));
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        for (const std::string& line : capture.Lines()) {
            // The 13 characters searched for fit within the 15 that the header keeps.
            const std::size_t at = line.find("KVRScriptFunc");  // the header cuts names to 15 characters
            if (at == std::string::npos) continue;
            // Takes the first colon and space after the channel name and skips both. Later ones
            // stay in the message, so "ExecuteSQL: the statement failed" comes back whole.
            std::string message = line.substr(line.find(": ", at) + 2);
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
            out.push_back(message);
        }
        return out;
    }
    // Backquotes make a script string in which backslashes stand for themselves, so a path needs
    // no escaping.
    std::string Q(const std::string& p) const { return "`" + Path(p).string() + "`"; }
};

TEST_F(ScriptMode, FileFunctionsWorkOnRealFiles) {
    WriteFile(Path("a.txt"), "new");
    WriteFile(Path("b.txt"), "old");
    fs::create_directory(Path("folder"));
    // Both FileExists answers guard the block: if either were wrong, nothing would be copied and
    // the checks below would fail. Afterwards b.txt and c.txt hold the text of a.txt, which has
    // moved away, and d.txt has been made and deleted again.
    ASSERT_TRUE(Run("if (FileExists(" + Q("missing") + ") == 0 && FileExists(" + Q("folder") + ") == 1) {\n"
                    "  CopyFile(" + Q("a.txt") + ", " + Q("b.txt") + ");\n"  // overwrites
                    "  MoveFile(" + Q("a.txt") + ", " + Q("c.txt") + ");\n"
                    "  CopyFile(" + Q("c.txt") + ", " + Q("d.txt") + ");\n"
                    "  DeleteFile(" + Q("d.txt") + ");\n"
                    "}\n"))
        << testing::PrintToString(Log());
    EXPECT_EQ(ReadFile(Path("b.txt")), "new");
    EXPECT_EQ(ReadFile(Path("c.txt")), "new");
    EXPECT_FALSE(fs::exists(Path("a.txt")));
    EXPECT_FALSE(fs::exists(Path("d.txt")));
    EXPECT_TRUE(Log().empty());
}

TEST_F(ScriptMode, WindowsPathTextsAreConverted) {
    fs::create_directories(Path("sub"));
    WriteFile(Path("sub/x.txt"), "x");
    // The first path is in backquotes with single backslashes, the second in double quotes, where
    // the script needs each one doubled. The C++ literal doubles them once more.
    ASSERT_TRUE(Run("CopyFile(`" + folders.root().string() + "\\sub\\x.txt`, \"" + folders.root().string() +
                    "\\\\sub\\\\y.txt\");"));
    EXPECT_EQ(ReadFile(Path("sub/y.txt")), "x");
}

// Failures stop the script at the failing call: what the log says, and that
// the statement after it did not run (it would create "after").
TEST_F(ScriptMode, FailuresStopTheScriptAndAreLogged) {
    WriteFile(Path("a.txt"), "a");
    WriteFile(Path("b.txt"), "b");
    const std::string after = "\nCopyFile(" + Q("a.txt") + ", " + Q("after") + ");";
    // The last case passes its length, 20, because a string built from the bare literal would end
    // at the NUL: 6 characters, a newline, 6 more, the NUL and 6 more.
    struct Case {
        std::string call;
        std::vector<std::string> log;  // "*" matches any one line
    } cases[] = {
        {"MoveFile(" + Q("a.txt") + ");", {"expecting 2 param(s)", "line 1: exception in 'MoveFile'"}},
        {"ExecuteSQL();", {"expecting 1 param(s)", "line 1: exception in 'ExecuteSQL'"}},
        {"DeleteFile(7);", {"line 1: exception in 'DeleteFile'"}},
        {"CopyFile(" + Q("missing") + ", " + Q("x") + ");", {"*", "line 1: exception in 'CopyFile'"}},
        {"MoveFile(" + Q("a.txt") + ", " + Q("b.txt") + ");", {"*", "line 1: exception in 'MoveFile'"}},
        {"DeleteFile(" + Q("missing") + ");", {"*", "line 1: exception in 'DeleteFile'"}},
        {"ExecuteFile(" + Q("missing") + ");", {"*", "line 1: exception in 'ExecuteFile'"}},
        {"ExecuteSQL(\"INSERT INTO NoSuchTable VALUES (1)\");",
         {"ExecuteSQL: the statement failed", "line 1: exception in 'ExecuteSQL'"}},
        {"x = (1;", {"line 1: expected ')'"}},
        // A NUL byte would end the text the machine reads: nothing runs.
        {std::string("x = 1;\ny = 2;\0z = 3;", 20), {"line 2: a NUL byte: a script is text"}},
    };
    // All cases share one tree, and a.txt and b.txt are written only once, so no case may move or
    // delete them.
    for (const Case& c : cases) {
        EXPECT_FALSE(Run(c.call + after)) << c.call;
        const std::vector<std::string> log = Log();
        // The sizes must agree before the loop indexes both lists with the same n.
        ASSERT_EQ(log.size(), c.log.size()) << c.call << testing::PrintToString(log);
        for (std::size_t n = 0; n < log.size(); ++n)
            if (c.log[n] != "*") {
                EXPECT_EQ(log[n], c.log[n]) << c.call;
            }
        EXPECT_FALSE(fs::exists(Path("after"))) << c.call;
    }
    // A system failure names its reason.
    EXPECT_FALSE(Run("DeleteFile(" + Q("missing") + ");"));
    // The reason is at index 0 because Answer logs it during the call, while the machine's own
    // entries are copied after the run has failed.
    EXPECT_NE(Log()[0].find("No such file or directory"), std::string::npos) << Log()[0];
}

// A script that never ends fails at the step limit instead of holding the program.
TEST_F(ScriptMode, AScriptStopsAtTheStepLimit) {
    EXPECT_EQ(KVRScripting::GetStepLimit(), KVRScripting::kDefaultStepLimit);
    KVRScripting::SetStepLimit(10000);
    // The copy's source is the running script file itself, which exists, so only the step limit
    // can keep "after" from appearing.
    EXPECT_FALSE(Run("while (1) { }" + std::string("\nCopyFile(") + Q("job.gm") + ", " + Q("after") + ");"));
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 1u) << testing::PrintToString(log);
    EXPECT_NE(log[0].find("step limit"), std::string::npos) << log[0];
    EXPECT_FALSE(fs::exists(Path("after")));
    // The limit of 10000 is still in force; 100 short passes stay below it.
    EXPECT_TRUE(Run("x = 0; while (x < 100) { x = x + 1; }")) << "a script within the limit runs";
    // The limit is static and outlives the fixture, so it is put back to the default for later
    // tests.
    KVRScripting::SetStepLimit(0);
    EXPECT_EQ(KVRScripting::GetStepLimit(), KVRScripting::kDefaultStepLimit);
}

TEST_F(ScriptMode, ExecuteSqlRunsOnTheLocalDatabase) {
    // Each call opens the database anew, so the UPDATE finds row 42 only if the INSERT was kept.
    // The empty statement between them must change nothing.
    ASSERT_TRUE(Run("ExecuteSQL(\"INSERT INTO Components (ComponentID) VALUES (42)\");\n"
                    "ExecuteSQL(\"\");\n"
                    "ExecuteSQL(\"UPDATE Components SET PropertiesConfigData = 'x' WHERE ComponentID = 42\");"))
        << testing::PrintToString(Log());
    EXPECT_EQ(Query(database, "SELECT PropertiesConfigData FROM Components WHERE ComponentID = 42"), "x");

    // Without its settings file the statement cannot run: a failure, not a silent success.
    fs::remove(folders.app() / "Data" / "Config" / "config.txt");
    EXPECT_FALSE(Run("ExecuteSQL(\"DELETE FROM Components\");"));
    EXPECT_EQ(Log().at(0), "PYXMAIN Error initializing config for SQLScript command line");
    // The row inserted above is still there: the settings failure came before the DELETE could
    // run.
    EXPECT_EQ(Query(database, "SELECT COUNT(*) FROM Components"), "1");
}

TEST_F(ScriptMode, ExecuteSqlFailsWithoutTheDatabase) {
    fs::remove(database);
    // Even an empty text fails, because the database is opened before the text is looked at.
    EXPECT_FALSE(Run("ExecuteSQL(\"\");"));
    EXPECT_EQ(Log().at(0), "PYXMAIN Error initializing database system for SQLScript command line");
}

TEST_F(ScriptMode, MessagesAndProgramsReachTheDesktop) {
    WriteFile(Path("job.sh"), "#!/bin/sh\necho ran > \"" + Path("ran").string() + "\"\n");
    ::chmod(Path("job.sh").c_str(), 0700);
    ASSERT_TRUE(Run("DisplayMessage(\"Setup done\");\nExecuteFile(" + Q("job.sh") + ");"));
    const auto boxes = capture.boxes.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Setup done");
    EXPECT_EQ(boxes[0].caption, u"ALERT");
    EXPECT_EQ(boxes[0].style, velmora::platform::MB_OK);
    // The program runs on by itself; wait a generous while for its mark.
    for (int n = 0; n < 600 && ReadFile(Path("ran")).empty(); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The wait gives up after 600 pauses of 100 ms, about 60 seconds, so a program that never runs
    // fails this check instead of hanging the test.
    EXPECT_EQ(ReadFile(Path("ran")), "ran\n");
}

TEST_F(ScriptMode, ScriptFilesArePlainOrBlockFiles) {
    EXPECT_FALSE(KVRScripting::ExecuteScript(Pyx::PString(u"/no/such/script.gm")));
    EXPECT_FALSE(KVRScripting::ExecuteScript(Pyx::PString()));

    const std::u16string packed = Pyx::Utf8ToUtf16(Path("packed.gm").string());
    Pyx::File file;
    // Writes the script as a compressed block file. ExecuteScript opens files with kReadDetect, so
    // the caller need not say which kind it passes.
    ASSERT_EQ(file.Open(packed.c_str(), Pyx::File::kWriteCompressed | Pyx::File::kCreate), Pyx::File::RES_OK);
    const std::string text = "CopyFile(" + Q("a.txt") + ", " + Q("b.txt") + ");";
    file.Write(text.data(), 1, text.size());
    // The file must be closed before ExecuteScript opens it by path, and a result of 0 shows that
    // the block file was finished.
    ASSERT_EQ(file.Close(), 0);
    WriteFile(Path("a.txt"), "a");
    EXPECT_TRUE(KVRScripting::ExecuteScript(Pyx::PString(std::u16string_view(packed))));
    EXPECT_EQ(ReadFile(Path("b.txt")), "a");

    // A damaged block file is a failure with its reason, not a crash.
    std::string bytes = ReadFile(Path("packed.gm"));
    // Cutting off the last 3 bytes leaves an incomplete block file, which must make ExecuteScript
    // return false.
    bytes.resize(bytes.size() - 3);
    WriteFile(Path("packed.gm"), bytes);
    capture.ClearLines();
    EXPECT_FALSE(KVRScripting::ExecuteScript(Pyx::PString(std::u16string_view(packed))));
}

}  // namespace
