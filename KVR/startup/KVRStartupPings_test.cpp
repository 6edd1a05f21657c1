/*
 * Runs the start-up check against real settings files, databases and marker files in temporary
 * folders, then looks at the session flags, log lines and message boxes it leaves. Two further
 * tests follow the flags through the main task's configuration: set by the check, cleared by
 * ClearStartupFlags, and read again by a fresh KVRConfig. The session flags are static and the
 * markers are looked up in the current folder, so tests reset the former and switch folders around
 * each check.
 */
#include "KVR/startup/KVRStartupPings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRProgram_testing.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/Sqlite.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"

namespace {

namespace fs = std::filesystem;

// The main task's same-session flags, cleared between cases.
struct SessionFlags : KVRTask {
    static void Reset() { sameSession = updatedSameSession = mergedSameSession = false; }
    // Joins the set flags in a fixed order, with a space after "first" and "updated": the first
    // flag alone gives "first " with its trailing space, all three give "first updated merged".
    static std::string Get() {
        return std::string(GetSameSession() ? "first " : "") + (GetUpdatedSameSession() ? "updated " : "") +
               (GetMergedSameSession() ? "merged" : "");
    }
};

// Runs the test in a folder of its own as the current folder.
class CurrentFolder {
public:
    // The old folder is remembered before the switch, and the destructor restores it even when a
    // failed ASSERT leaves the block early. The folder must already exist, or current_path throws.
    explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

class StartupPingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SessionFlags::Reset();
        // The callback captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed. The lock guards `lines` against log output from other threads.
        Pyx::Log::SetConsole([this](std::u16string_view line) {
            Pyx::MutexLock g(lock);
            lines.push_back(Pyx::Utf16ToUtf8(line));
        });
        fs::create_directories(work / "Data" / "Config");
    }
    void TearDown() override {
        Pyx::Log::SetConsole(nullptr);
        SessionFlags::Reset();
    }
    fs::path Database() { return velmora::platform::OsPath(KVRTask::GetFolder(FolderDatabase).View()) / "velmora.db"; }
    // Builds the database straight from the schema, without the database system under test, and
    // closes it before the check opens the same file.
    void CreateDatabase() {
        fs::create_directories(Database().parent_path());
        SqliteConnection db;
        db.open(Database().string());
        KVRDatabaseSchema::Create(db);
        db.close();
    }
    bool Logged(const std::string& text) {
        Pyx::MutexLock g(lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    kvr_testing::Program program;
    // Initialised from `program`, so it must stay declared after it.
    fs::path work = program.folders.root() / "work";
    velmora::platform::ScriptedMessageBoxes boxes;
    Pyx::CheckedMutex lock;
    std::vector<std::string> lines;
};

TEST_F(StartupPingsTest, ChecksTheSettingsAndTheDatabaseAndSetsTheSessionFlags) {
    struct Case {
        const char* what;
        std::string config;  // "config.txt" after its version line; "<none>": no file
        bool database;
        bool mergedMarker, mergeComplete;
        bool result;
        std::string flags;
        const char* logged;  // null: nothing at error level
    };
    const std::string notFirst = "ApplicationConfig { GeneralConfig { RunningFirstTime = 0; } }";
    const std::string updated = "ApplicationConfig { GeneralConfig { RunningFirstTime = 0; StartupAfterUpdate = 1; } }";
    // The empty ApplicationConfig counts as a first start because RunningFirstTime is true when
    // the file does not name it; cases that want an ordinary start therefore set it to 0.
    const Case cases[] = {
        {"settings that cannot be parsed", "ApplicationConfig { GeneralConfig { RunningFirstTime = 0; }", true, false,
         false, false, "", "CheckStartupPings failed to init config"},
        {"no settings file", "<none>", true, false, false, false, "", "CheckStartupPings failed to init config"},
        {"no database", notFirst, false, false, false, false, "",
         "CheckStartupPings - failed to initialize the databaseManager"},
        {"an ordinary start", notFirst, true, false, false, true, "", nullptr},
        {"the first start", "ApplicationConfig { }", true, false, false, true, "first ", nullptr},
        {"merged database without the update flag", notFirst, true, true, false, true, "", nullptr},
        {"merged database after an update", updated, true, true, false, true, "updated ", nullptr},
        {"an update without the merged database", updated, true, false, false, true, "", nullptr},
        {"merge complete", notFirst, true, false, true, true, "merged", nullptr},
        {"everything at once", "ApplicationConfig { GeneralConfig { StartupAfterUpdate = True; } }", true, true, true,
         true, "first updated merged", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Flags, log lines and files would otherwise carry over from the case before, and the
        // check itself never sets a flag back to false.
        SessionFlags::Reset();
        lines.clear();
        fs::remove(program.ConfigFile());
        if (c.config != "<none>") program.WriteConfig(c.config);
        fs::remove(Database());
        if (c.database) CreateDatabase();
        fs::remove(work / "KVRDatabaseMerged.txt");
        fs::remove(work / "Data" / "Config" / "MergeComplete.txt");
        if (c.mergedMarker) velmora::testing::WriteFile(work / "KVRDatabaseMerged.txt", "");
        if (c.mergeComplete) velmora::testing::WriteFile(work / "Data" / "Config" / "MergeComplete.txt", "");
        // Boxes add up over the whole table, so only the growth during this case counts.
        const std::size_t boxesBefore = boxes.Shown().size();

        {
            // The block ends before the results are examined, so the current folder is restored
            // first.
            CurrentFolder here(work);
            EXPECT_EQ(KVRStartupPings::CheckStartupPings(), c.result);
        }
        EXPECT_EQ(SessionFlags::Get(), c.flags);
        if (c.logged) EXPECT_TRUE(Logged(c.logged));
        else EXPECT_FALSE(Logged("Err")) << (lines.empty() ? "" : lines.back());
        // A failure stops the program, and the user is told why: the database system shows
        // its own box for a missing database, the check one for settings it cannot read.
        ASSERT_EQ(boxes.Shown().size(), boxesBefore + (c.result ? 0 : 1));
        // The two failures are told apart by the expected log text: only the settings message
        // contains "config".
        const bool settings = c.logged && std::string(c.logged).find("config") != std::string::npos;
        if (settings) {
            EXPECT_NE(boxes.Shown().back().text.find(u"config.txt"), std::u16string::npos);
        }
    }
}

TEST_F(StartupPingsTest, TheFileForgetsTheFlagsAndTheTasksLaterSavesKeepThemCleared) {
    program.WriteConfig("ApplicationConfig { GeneralConfig { StartupAfterUpdate = True; } }");
    CreateDatabase();
    velmora::testing::WriteFile(work / "KVRDatabaseMerged.txt", "");
    velmora::testing::WriteFile(work / "Data" / "Config" / "MergeComplete.txt", "");
    {
        CurrentFolder here(work);
        ASSERT_TRUE(KVRStartupPings::CheckStartupPings());
    }
    // The check itself leaves the file alone, so the main task reads the flags as they were.
    KVRConfig taskConfig;
    // The task now points at a local object, so the pointer is set back to null before that object
    // goes out of scope.
    program.task->config = &taskConfig;
    ASSERT_TRUE(taskConfig.Init(program.task.get()));
    EXPECT_TRUE(taskConfig.GetOptions().RunningFirstTime);
    EXPECT_TRUE(taskConfig.GetOptions().StartupAfterUpdate);
    // The file never named this option, so true is its default; the clearing below has something
    // to change.
    EXPECT_TRUE(taskConfig.GetOptions().FirstRunAfterMergeStartup);

    EXPECT_TRUE(KVRStartupPings::ClearStartupFlags(taskConfig));
    EXPECT_EQ(SessionFlags::Get(), "first updated merged") << "the task still knows what this start was";
    // A later save of the task (its completion, a preference, the shutdown) writes them cleared.
    ASSERT_TRUE(taskConfig.SaveOptions());
    // A separate configuration reads the file anew, so the values come from what was saved and not
    // from taskConfig's memory.
    KVRConfig next;
    ASSERT_TRUE(next.Init(nullptr));
    EXPECT_FALSE(next.GetOptions().RunningFirstTime);
    EXPECT_FALSE(next.GetOptions().StartupAfterUpdate);
    EXPECT_FALSE(next.GetOptions().FirstRunAfterMergeStartup);

    // Without session flags there is nothing to clear and the file stays as it is.
    SessionFlags::Reset();
    // The whole content is compared, because with no flag set ClearStartupFlags returns true
    // before it reaches the save.
    const std::string before = velmora::testing::ReadFile(program.ConfigFile());
    EXPECT_TRUE(KVRStartupPings::ClearStartupFlags(taskConfig));
    EXPECT_EQ(velmora::testing::ReadFile(program.ConfigFile()), before);
    program.task->config = nullptr;
}

TEST_F(StartupPingsTest, OnlyTheFlagsOfThisStartAreCleared) {
    program.WriteConfig("ApplicationConfig { GeneralConfig { RunningFirstTime = 0; StartupAfterUpdate = 1; } }");
    CreateDatabase();
    {
        CurrentFolder here(work);
        ASSERT_TRUE(KVRStartupPings::CheckStartupPings());
    }
    // StartupAfterUpdate is set but the merged database marker is missing, so this first check
    // raises no flag.
    EXPECT_EQ(SessionFlags::Get(), "");
    KVRConfig taskConfig;
    program.task->config = &taskConfig;
    ASSERT_TRUE(taskConfig.Init(program.task.get()));
    // Added only now, so the second check finds exactly one reason for a flag, the completed
    // merge.
    velmora::testing::WriteFile(work / "Data" / "Config" / "MergeComplete.txt", "");
    {
        CurrentFolder here(work);
        ASSERT_TRUE(KVRStartupPings::CheckStartupPings());
    }
    EXPECT_EQ(SessionFlags::Get(), "merged");
    EXPECT_TRUE(KVRStartupPings::ClearStartupFlags(taskConfig));
    KVRConfig next;
    ASSERT_TRUE(next.Init(nullptr));
    // The save wrote all the task's options, but only the one belonging to the merged flag had
    // been changed.
    EXPECT_TRUE(next.GetOptions().StartupAfterUpdate) << "no merged database yet: kept for the start that has one";
    EXPECT_FALSE(next.GetOptions().FirstRunAfterMergeStartup);
    program.task->config = nullptr;
}

}  // namespace
