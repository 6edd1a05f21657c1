/*
 * Checks the database system and the plug-in that carries the database manager. The first tests
 * drive the error and warning texts through a core and read back the notifications it collected.
 * The next ones open real SQLite files in temporary folders and follow Init through to the local
 * query manager, its connection and its query group, including a file that is missing. The last
 * ones count the references between factory and instances and pin the layout of the manager's
 * virtual table.
 */
#include "KVR/database/KVRDatabaseSystem.h"

#include "KVR/database/KVRDatabaseManager.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRProgram_testing.h"
#include "KVR/database/KVRDatabaseTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

using namespace kvrdb_testing;

// Reads the core's notifications as text, such as "error:FIRST@10" with the seconds cut to a whole
// number, and empties the list, so each call returns only what was sent since the one before.
std::vector<std::string> Sent(KVRCore& core) {
    std::vector<std::string> out;
    for (const auto& n : core.GetNotifications())
        out.push_back(std::string(n.kind == KVRCore::NotificationKind::Error ? "error:" : "warning:") + U8(n.key) +
                      "@" + std::to_string(static_cast<int>(n.seconds)));
    core.ClearNotifications();
    return out;
}

TEST(DatabaseErrorRecord, KeepsTheFirstRealErrorAndWarning) {
    KVRCore core;
    KVRDatabaseSystem system;
    EXPECT_FALSE(system.DisplayError());  // nothing pending: nothing sent
    EXPECT_FALSE(system.DisplayWarning());
    EXPECT_TRUE(Sent(core).empty());

    EXPECT_TRUE(system.SetError(u"Success"));
    EXPECT_FALSE(system.DisplayError());
    EXPECT_TRUE(Sent(core).empty());  // "Success" is no error to show
    EXPECT_TRUE(system.SetError(u"Success"));
    // "Success" counts as an empty place: it can be set over itself and a real error replaces it.
    // Once FIRST is held, SECOND is refused with false.
    EXPECT_TRUE(system.SetError(u"FIRST"));  // replaces "Success"
    EXPECT_FALSE(system.SetError(u"SECOND"));
    // DisplayError returns false even on the call that sends FIRST, so its result cannot tell
    // whether something was shown; the notification list below does.
    EXPECT_FALSE(system.DisplayError());
    EXPECT_FALSE(system.DisplayError());  // shown once, then forgotten
    // Accepted because showing FIRST emptied the record. It is not displayed here, so it is still
    // held when Done runs below.
    EXPECT_TRUE(system.SetError(u"THIRD"));
    EXPECT_EQ(Sent(core), (std::vector<std::string>{"error:FIRST@10"}));

    EXPECT_TRUE(system.SetWarning(u"Success"));
    EXPECT_FALSE(system.DisplayWarning());  // emptied, not shown
    EXPECT_TRUE(system.SetWarning(u"Local Database is write protected."));
    // Unlike SetError, SetWarning answers true although the earlier text stays; the two identical
    // notifications below show that "later" was dropped.
    EXPECT_TRUE(system.SetWarning(u"later"));
    EXPECT_TRUE(system.DisplayWarning());
    EXPECT_TRUE(system.DisplayWarning());  // stays, shown on every call
    EXPECT_EQ(Sent(core), (std::vector<std::string>{"warning:Local Database is write protected.@10",
                                                    "warning:Local Database is write protected.@10"}));
    system.Done();
    EXPECT_EQ(system.GetErrorText(), u"THIRD");  // Done keeps the texts
}

struct DatabaseSystem : ::testing::Test {
    velmora::testing::TempDir dir;
    Capture capture;
    std::filesystem::path file;
    void SetUp() override {
        file = dir / "velmora.db";
        CreateDatabase(file);
    }
};

TEST_F(DatabaseSystem, InitOpensTheDatabaseAsTheSettingsSay) {
    struct Case {
        bool copySetting;
        // Expected outcome: the connection has a memory copy only when the setting asks for it and
        // noCopy does not forbid it, so {true, true} gives false.
        bool noCopy;
        bool copied;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.copySetting) + std::to_string(c.noCopy));
        KVRDatabaseSystem system;
        ASSERT_TRUE(system.Init({P(file.string().c_str()), c.copySetting}, c.noCopy, false, true));
        KVRLocalQueryManager* manager = system.GetLocalQueryManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_NE(manager->GetLocalQueryGroup(), nullptr);
        EXPECT_EQ(manager->GetDBConnection()->GetSqliteConnection(false) != nullptr, c.copied);
        EXPECT_EQ(U8(manager->GetDBConnectionString().View()), file.string());
        // The keyword table is there already.
        EXPECT_TRUE(manager->GetLocalQueryGroup()->InsertTempKeyword(1, P("oak"), 1, 1));
        system.Done();
        // Done drops the manager, so the pointer fetched above must not be used from here on.
        EXPECT_EQ(system.GetLocalQueryManager(), nullptr);
    }
}

TEST(DatabaseSystemSettings, PathAndCopySwitchComeFromTheSettings) {
    kvr_testing::Program program;
    const auto database = program.folders.app() / "Data" / "Database" / "velmora.db";
    // SQLite creates a missing file but not missing folders, so the path has to exist first.
    std::filesystem::create_directories(database.parent_path());
    CreateDatabase(database);
    for (const char* copy : {"0", "1"}) {
        program.WriteConfig(std::string("ApplicationConfig { DatabaseConfig { CopyToMemory = ") + copy + "; } }\n");
        KVRConfig config;
        // The configuration is read anew after each rewrite of the file; of the four combinations
        // only "1" with noCopy false yields a copy.
        ASSERT_TRUE(config.Init(program.task.get()));
        for (bool noCopy : {false, true}) {
            KVRDatabaseSystem system(program.task.get());
            ASSERT_TRUE(system.Init(&config, noCopy, false, true));
            KVRLocalQueryManager* manager = system.GetLocalQueryManager();
            EXPECT_EQ(manager->GetDBConnectionString(), config.GetDatabaseConnection());
            EXPECT_EQ(manager->GetDBConnection()->GetSqliteConnection(false) != nullptr,
                      std::string(copy) == "1" && !noCopy);
        }
    }
}

TEST_F(DatabaseSystem, AMissingDatabaseFailsInit) {
    KVRDatabaseSystem system;
    EXPECT_FALSE(system.Init({P((dir / "gone.db").string().c_str()), false}, false));
    EXPECT_TRUE(capture.Logged("Failed to Initialize LocalQueryManager"));
    // After a failed Init the manager still exists but has no query group, so a caller must check
    // the group as well as the manager. The user sees exactly one message box.
    ASSERT_NE(system.GetLocalQueryManager(), nullptr);
    EXPECT_EQ(system.GetLocalQueryManager()->GetLocalQueryGroup(), nullptr);
    EXPECT_EQ(capture.boxes.Shown().size(), 1u);
}

TEST(DatabasePlugin, EveryCallGivesANewFactory) {
    Pyx::PluginType* a = PyxGetPlugins();
    Pyx::PluginType* b = PyxGetPlugins();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetName(), u"KVRDatabaseManager");
    EXPECT_EQ(a->GetUId().ToString(), "2351624c-5725-11dc-8314-0800200c9a66");
    EXPECT_EQ(a->GetTypeUId(), KVRManager::uid);
    Pyx::PluginInstance* instance = a->CreateInstance();
    auto* manager = dynamic_cast<KVRDatabaseManager*>(instance);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetFactory(), a);
    EXPECT_EQ(U8(manager->GetName().View()), "KVRDatabaseInterface");
    EXPECT_EQ(manager->GetManagerVersion(), 0);
    EXPECT_TRUE(manager->Update(0.25f));
    EXPECT_EQ(manager->CreateBehavior(nullptr, P("anything")), nullptr);
    // One reference is the test's own from PyxGetPlugins, the other belongs to the instance.
    EXPECT_EQ(a->GetReferenceCount(), 2);
    manager->ReleaseReference();  // the instance ends, then lets go of its factory
    EXPECT_EQ(a->GetReferenceCount(), 1);
    a->ReleaseReference();
    b->ReleaseReference();
}

TEST(DatabasePlugin, ACopyIsAnotherInstanceOfTheSameFactory) {
    Pyx::PluginType* factory = PyxGetPlugins();
    auto* manager = dynamic_cast<KVRDatabaseManager*>(factory->CreateInstance());
    ASSERT_NE(manager, nullptr);
    auto* copy = new KVRDatabaseManager(*manager);
    EXPECT_EQ(copy->GetFactory(), factory);
    EXPECT_EQ(U8(copy->GetName().View()), "KVRDatabaseInterface");
    // The copy starts with its own count of 1 instead of taking over the source's, while it adds a
    // reference to the shared factory: the test's plus two instances makes 3.
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    EXPECT_EQ(factory->GetReferenceCount(), 3);
    *copy = *manager;  // assigning keeps the tie as it is
    EXPECT_EQ(factory->GetReferenceCount(), 3);
    manager->ReleaseReference();
    copy->ReleaseReference();
    EXPECT_EQ(factory->GetReferenceCount(), 1);
    factory->ReleaseReference();
}

// Where a virtual operation sits in its class's table of operations: a pointer to a
// virtual member holds 1 + the slot's byte offset (the Itanium C++ ABI of this build).
template <class F>
std::ptrdiff_t SlotOf(F member) {
    // A member pointer is two words in this ABI, the function part and the adjustment of this; the
    // struct below mirrors that order.
    static_assert(sizeof(F) == 2 * sizeof(void*));
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } held;
    std::memcpy(&held, &member, sizeof held);
    // The low bit marks a virtual member. With 8-byte pointers a held value of 25 means byte
    // offset 24, hence index 3.
    EXPECT_EQ(held.ptr & 1, 1u) << "not a virtual operation";
    // A nonzero adjustment would mean the operation sits in a secondary base's table, where its
    // index says nothing about the main one.
    EXPECT_EQ(held.adjust, 0);
    return static_cast<std::ptrdiff_t>((held.ptr - 1) / sizeof(void*));
}

// Names the class that declares a member: for an inherited operation, &M::op has the base class in
// its type, so the result equals M only where M declares the operation itself. Const and non-const
// members need separate specializations.
template <class F>
struct ClassOf;
template <class C, class R, class... A>
struct ClassOf<R (C::*)(A...)> {
    using type = C;
};
template <class C, class R, class... A>
struct ClassOf<R (C::*)(A...) const> {
    using type = C;
};

// The home model calls the database manager through its main table of operations by
// slot number: each operation must keep its slot, and the manager provides exactly the
// four it overrides.
TEST(DatabasePlugin, TableOfOperationsSlotBySlot) {
    using M = KVRDatabaseManager;
    struct Slot {
        int slot;
        const char* name;
        std::ptrdiff_t index;
        bool providedHere, expectedHere;
    };
#define SLOT(n, op, here) Slot{n, #op, SlotOf(&M::op), std::is_same_v<ClassOf<decltype(&M::op)>::type, M>, here}
    const Slot slots[] = {
        SLOT(0, GetVersion, false),       SLOT(1, Cleanup, false),
        SLOT(2, GetManagerVersion, true), SLOT(3, Initialize, false),
        SLOT(4, Shutdown, false),         SLOT(5, Unload, false),
        SLOT(6, GetDependancies, false),  SLOT(7, GetDependants, false),
        SLOT(8, Update, true),            SLOT(9, AddBehaviors, true),
        SLOT(10, CreateBehavior, true),   SLOT(11, BehaviorDeleted, false),
        SLOT(12, GetBehaviorObjects, false),
    };
#undef SLOT
    for (const Slot& s : slots) {
        // Positions are measured from GetVersion, so entries ahead of it do not matter: were it at
        // index 5, Update would have to be at 13.
        EXPECT_EQ(s.index - slots[0].index, s.slot) << s.name;
        EXPECT_EQ(s.providedHere, s.expectedHere) << s.name;
    }
}

}  // namespace
