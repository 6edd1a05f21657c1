/*
 * Checks the main task in five areas: its state when newly built, quitting, the folder table, the
 * string table and the registry helpers. The last three go through static functions of KVRTask, so
 * no task is built for them; they share static state instead (run type, folders, the remembered
 * language), and each test sets up its own ScopedFolders before touching it. Quitting needs a
 * whole Program and an initialised event system, because the announcement reaches a listener only
 * when the queue is processed.
 */
#include "KVR/core/KVRTask.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRProgram_testing.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "platform/Registry.h"
#include "standins/PyxCore/PyxEvent_testing.h"

namespace {

namespace fs = std::filesystem;
using kvr_testing::Program;
using kvr_testing::TestTask;
using velmora::platform::RegistryRoot;
using velmora::platform::RegistryStore;
using velmora::testing::ReadFile;
using velmora::testing::ScopedEnv;
using velmora::testing::ScopedFolders;
using velmora::testing::WriteFile;

// Turns text into UTF-8 so that it compares with plain literals. Whether a string is null is a
// separate question, asked with IsNull on the string itself.
std::string N(const Pyx::PString& s) { return Pyx::Utf16ToUtf8(s.View()); }

TEST(KVRTask, StartsWithNobodySignedInAndTimersAtTheStart) {
    EXPECT_EQ(GetTask(), nullptr);
    // Set before the task is built, since the task takes its start time from this clock: 5000 *
    // 1000000 clock units come out as a startTime of 5000. The product needs 64 bits, hence the
    // ull.
    Pyx::ManualClock clock(5000 * 1000000ull);
    Pyx::ScopedClock scoped(clock);
    {
        // The task lives in a block of its own so that the last check of the test can see GetTask
        // go back to null once it is destroyed.
        TestTask task;
        EXPECT_EQ(GetTask(), &task);
        EXPECT_LT(task.GetLoginID(), 0);
        EXPECT_EQ(N(task.GetLoginPassword()), "") << "empty text, not null";
        EXPECT_FALSE(task.GetLoginPassword().IsNull());
        EXPECT_EQ(task.startTime, 5000u);
        // Both timers begin at the start time, not at 0; from 0, the time since the last input
        // would already read 5000 here.
        EXPECT_EQ(task.lastInputTime, task.startTime);
        EXPECT_EQ(task.lastMoveTime, task.startTime);
        EXPECT_FALSE(task.IsInitialized());
        EXPECT_FALSE(task.IsShuttingdown());
        EXPECT_EQ(N(task.GetInvalidMaterialMessage()), "Material not supported. Press Ctrl key while painting to override.");

        task.StopOnlineAnimation();  // without a start: stays at 0
        EXPECT_FALSE(task.IsAccessingInternet());
        // Starts and stops are counted: two starts make 2, the first stop leaves 1 and the second
        // 0. Had the unmatched stop above gone to -1, the first stop here would already reach 0
        // and the next check would fail.
        task.StartOnlineAnimation();
        task.StartOnlineAnimation();
        task.StopOnlineAnimation();
        EXPECT_TRUE(task.IsAccessingInternet());
        task.StopOnlineAnimation();
        EXPECT_FALSE(task.IsAccessingInternet());
    }
    EXPECT_EQ(GetTask(), nullptr);
}

TEST(KVRTask, QuitAnnouncesOnceAndEmptiesTheHomeOnlyAfterStartUp) {
    // The queue processed below belongs to the event system's singleton, so that is set up before
    // anything listens or sends.
    Pyx::EventSystem::StaticInit();
    // 3 objects and 2 jobs are what each round puts in, so the first two rows say that quitting
    // before start-up is complete leaves them alone, and the last that it clears both.
    struct Case {
        int initState;
        uint32_t objectsLeft;
        uint32_t jobsLeft;
    } cases[] = {{KVRTask::kInitStateNew, 3, 2}, {KVRTask::kInitStatePhase0Done, 3, 2}, {KVRTask::kInitStateInitialised, 0, 0}};
    for (const Case& c : cases) {
        Program program;
        // Written directly, which puts the task in the wanted state without running start-up.
        program.task->initState = c.initState;
        program.world.GetHome()->AddObjects(3);
        program.world.GetLightmapManager()->QueueJob();
        program.world.GetLightmapManager()->QueueJob();
        Pyx::testing::Recorder recorder;
        recorder.Listen(KVRAppMsg::ShuttingDown);

        program.task->Quit();
        // The second call must not queue a second announcement; the count of 1 after the queue has
        // run shows it.
        program.task->Quit();
        EXPECT_EQ(recorder.Take().size(), 0u) << "schedule 2 waits for the pump";
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        EXPECT_EQ(recorder.Take().size(), 1u) << c.initState;
        EXPECT_EQ(program.world.GetHome()->GetObjectCount(), c.objectsLeft) << c.initState;
        EXPECT_EQ(program.world.GetLightmapManager()->GetJobCount(), c.jobsLeft) << c.initState;
        // The recorder ends with this round while the event system goes on, so it stops listening
        // first.
        recorder.Revoke(KVRAppMsg::ShuttingDown);
    }
}

TEST(KVRTaskFolders, TableForBothRunTypes) {
    ScopedFolders f;
    // Folders of this machine, joined with its own separator.
    const std::string app = f.app().string() + "/";
    // The user, common and documents roots each get a product folder below them, while the
    // application folder is used as it is. The ending separator belongs to the expected text,
    // since GetFolder returns folders with it.
    const std::string user = f.appData().string() + "/Velmora/";
    const std::string common = f.commonAppData().string() + "/Velmora/";
    const std::string docs = f.documents().string() + "/Velmora/";
    // An internal run keeps everything below the application folder, where several types share one
    // path: user, log and common are all the application folder itself. A distribution run spreads
    // them over three roots, and documents and homes share one folder.
    struct Row {
        KVRFolderType type;
        std::string internal;
        std::string distribution;
    } rows[] = {
        {FolderUser, app, user},
        {FolderLog, app, user + "Log/"},
        {FolderUserConfig, app + "Data/Config/", user + "Config/"},
        {FolderUserData, app + "Data/", user + "Data/"},
        {FolderDocuments, app + "Data/", docs},
        {FolderHomes, app + "Homes/", docs},
        {FolderCommon, app, common},
        {FolderCommonConfig, app + "Data/Config/", common + "Config/"},
        {FolderCommonData, app + "Data/", common + "Data/"},
        {FolderDatabase, app + "Data/Database/", common + "Database/"},
        {FolderHomeShares, app + "Data/Homeshares/", common + "Homeshares/"},
    };
    ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunInternal));
    EXPECT_EQ(KVRTask::GetRunType(), RunInternal);
    for (const Row& r : rows) EXPECT_EQ(N(KVRTask::GetFolder(r.type)), r.internal) << r.type;
    EXPECT_TRUE(fs::is_directory(f.app() / "Data" / "Homeshares"));

    // Run in the same process on purpose: the second call has to replace every folder of the
    // first, and no row has the same path in both columns.
    ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunDistribution));
    EXPECT_EQ(KVRTask::GetRunType(), RunDistribution);
    for (const Row& r : rows) EXPECT_EQ(N(KVRTask::GetFolder(r.type)), r.distribution) << r.type;
    // The table compares text only; this looks on the disk for folders the call should have made.
    for (fs::path made : {f.appData() / "Velmora" / "Config", f.appData() / "Velmora" / "Log",
                          f.appData() / "Velmora" / "Data", f.documents() / "Velmora",
                          f.commonAppData() / "Velmora" / "Homeshares"})
        EXPECT_TRUE(fs::is_directory(made)) << made;
}

TEST(KVRTaskFolders, DistributionSeedsTheUserSettingsOnceAndKeepsThem) {
    ScopedFolders f;
    fs::path seed = f.commonAppData() / "Velmora" / "Config" / "config.txt";
    fs::path mine = f.appData() / "Velmora" / "Config" / "config.txt";
    // The seed has to be there before the first check, as that call is the one that copies it.
    fs::create_directories(seed.parent_path());
    WriteFile(seed, "seed");
    ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunDistribution));
    EXPECT_EQ(ReadFile(mine), "seed");
    // Both files now differ from the first seed, so the last read is conclusive: "mine" means the
    // user's file was kept, "new seed" that it was copied over.
    WriteFile(mine, "mine");
    WriteFile(seed, "new seed");
    ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunDistribution));
    EXPECT_EQ(ReadFile(mine), "mine");
}

TEST(KVRTaskFolders, FoldersThatCannotBeHad) {
    // Each row pairs a run type with a folder variable it depends on: the application folder for
    // an internal run, the other three for a distribution run.
    struct Case {
        KVRRunType runType;
        const char* variable;
        const char* mentions;
    } cases[] = {
        {RunDistribution, "VELMORA_COMMON_APPDATA_DIR", "VELMORA_COMMON_APPDATA_DIR"},
        {RunDistribution, "VELMORA_APPDATA_DIR", "VELMORA_APPDATA_DIR"},
        {RunDistribution, "VELMORA_DOCUMENTS_DIR", "VELMORA_DOCUMENTS_DIR"},
        {RunInternal, "VELMORA_APP_DIR", "VELMORA_APP_DIR"},
    };
    for (const Case& c : cases) {
        ScopedFolders f;
        // A good call first fills the folders. Without it, the null checks below would not show
        // that a failing call clears what an earlier one had set.
        ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(c.runType));
        // A relative path is refused. The variable is changed only until the end of this round.
        ScopedEnv relative(c.variable, "relative/folder");
        EXPECT_FALSE(KVRTask::CheckAndCreateFolderStructure(c.runType)) << c.variable;
        EXPECT_NE(KVRTask::GetFolderStructureError().find(c.mentions), std::string::npos)
            << KVRTask::GetFolderStructureError();
        // Goes through all the types, including those whose own variable is still good: one bad
        // folder leaves none set.
        for (int t = 0; t < FolderCount; ++t)
            EXPECT_TRUE(KVRTask::GetFolder(KVRFolderType(t)).IsNull()) << "no folder falls back to the current one";
    }
}

TEST(KVRTaskFolders, HomeSharesFallBackToTheSharedDataFolder) {
    ScopedFolders f;
    // A file holding the product folder's name keeps any folder from being made below it. Unlike a
    // bad variable, this does not fail the call; home shares then use the common data folder.
    WriteFile(f.commonAppData() / "Velmora", "a file where the product folder should be");
    ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunDistribution));
    EXPECT_EQ(KVRTask::GetFolder(FolderHomeShares), KVRTask::GetFolder(FolderCommonData));
}

TEST(KVRTask, StringTableInTheUserLanguage) {
    ScopedFolders f;
    auto store = RegistryStore::Default();
    ASSERT_TRUE(store);
    const char16_t* key = u"Software\\Tarnwick\\Tarnwick";
    // With no stored value, ID 172 still gives its text, while a stored 7 or 0 gives empty text.
    // IDs 154 and 4000 show that an ID without text also gives empty text instead of failing.
    struct Case {
        int language;  // -1: no value
        uint32_t id;
        std::string expected;
    } cases[] = {
        {-1, 172, "Can't run two copies of Velm at the same time"},
        {9, 173, "Velmora"},  // the name the window title shows
        {9, 155, "Hardware"},
        {9, 179, "Merging from a pre-version 2.0 copy of the software is not supported"},
        {9, 154, ""},
        {9, 4000, ""},
        {7, 172, ""},
        {0, 172, ""},
    };
    for (const Case& c : cases) {
        if (c.language < 0) {
            store->DeleteValue(RegistryRoot::CurrentUser, key, u"KVRLanguage");
        } else {
            store->SetDword(RegistryRoot::CurrentUser, key, u"KVRLanguage", uint32_t(c.language));
        }
        // Without this, the language kept from an earlier row would answer for the later ones.
        KVRTask::ForgetStringLanguage();
        EXPECT_EQ(N(KVRTask::GetString(c.id)), c.expected) << c.language << " " << c.id;
    }
    // The language is kept once read, except a stored 0, which is read again.
    store->SetDword(RegistryRoot::CurrentUser, key, u"KVRLanguage", 9);
    // No forgetting is needed before this read: the last row stored 0, which is not kept, so the 9
    // is read here and kept from now on.
    EXPECT_EQ(N(KVRTask::GetString(173)), "Velmora");
    store->SetDword(RegistryRoot::CurrentUser, key, u"KVRLanguage", 7);
    // The registry now holds 7, but the text is still that of the kept 9.
    EXPECT_EQ(N(KVRTask::GetString(173)), "Velmora");
    // The language is static, so it would otherwise carry over into later tests.
    KVRTask::ForgetStringLanguage();
}

TEST(KVRTask, RegistryValues) {
    ScopedFolders f;
    const auto root = RegistryRoot::CurrentUser;
    const char16_t* key = u"Software\\Velmora\\Test";
    // The two lengths lie on either side of the reading limit: 127 characters and the ending zero
    // make 128 units and read back, one more is written but not read.
    std::u16string longest(127, u'x'), tooLong(128, u'x');
    uint32_t dword = 0x12345678;
    struct Case {
        const char* what;
        uint32_t type;
        std::u16string text;  // for text values, written with its ending zero
        bool written;
        bool readsBack;
    } cases[] = {
        {"text", RegistryText, u"proxy.example:8080", true, true},
        {"empty text", RegistryText, u"", true, true},
        {"127 characters", RegistryText, longest, true, true},
        {"128 characters", RegistryText, tooLong, true, false},
        {"unknown type", 3, u"binary", false, false},
    };
    for (const Case& c : cases) {
        // The ending zero is part of the data and of its size in bytes: 18 characters become 19
        // units, or 38 bytes.
        std::u16string data = c.text + u'\0';
        EXPECT_EQ(KVRTask::SetRegistryKeyValue(root, key, u"Value", c.type, data.data(),
                                               uint32_t(data.size() * sizeof(char16_t))),
                  c.written)
            << c.what;
        Pyx::String out;
        bool read = KVRTask::GetRegistryKeyValue(root, key, u"Value", out);
        EXPECT_EQ(read, c.readsBack) << c.what;
        if (read) {
            EXPECT_EQ(std::u16string(out.View()), c.text) << c.what;
        }
        // Leaves nothing for the next row to find. The unknown type is refused on writing, and its
        // read must fail too, which a value left from the row before could spoil.
        RegistryStore::Default()->DeleteValue(root, key, u"Value");
    }
    EXPECT_TRUE(KVRTask::SetRegistryKeyValue(root, key, u"Number", RegistryDword, &dword, 4));
    // A DWORD must come with a size of 4. The read below still gives the first value, so the
    // refused write changed nothing.
    EXPECT_FALSE(KVRTask::SetRegistryKeyValue(root, key, u"Number", RegistryDword, &dword, 2));
    uint32_t back = 0;
    EXPECT_TRUE(KVRTask::GetRegistryKeyValue(root, key, u"Number", back));
    EXPECT_EQ(back, dword);
    Pyx::String text;
    EXPECT_FALSE(KVRTask::GetRegistryKeyValue(root, key, u"Number", text)) << "a DWORD is not text";
    EXPECT_FALSE(KVRTask::GetRegistryKeyValue(root, key, u"Missing", back));
}

}  // namespace
