/*
 * Runs the query group against real SQLite databases and checks what reaches the file, what reads
 * back and what the caches hold afterwards. The catalogue is compiled on the schema first; then
 * Kinds supplies sample records that RoundTrip writes twice and compares through Expected. The
 * batch fixtures provoke failures at BEGIN, during the writes and at COMMIT, by triggers, a
 * deferred foreign key or an authorizer callback, and look for open transactions and stale cache
 * entries. The remaining tests cover lookups, single values and whole-table lists.
 */
#include "KVR/database/KVRLocalQueryGroupSQLite.h"

#include "KVR/database/KVRDatabaseTesting.h"
#include "KVR/database/KVRLocalQueryGroupReaders.h"
#include "KVR/database/KVRStatementCatalogue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace {

using namespace kvrdb_testing;

using QueryGroup = DatabaseFixture;

// Compiles each statement directly with SQLite, because GetCommand alone would not show a mistake
// in the SQL: a command is prepared on its first execution, not when the catalogue is built.
TEST_F(QueryGroup, EveryCatalogueStatementPreparesOnTheSchema) {
    const KVRStatementCatalogue::Entry* entries = KVRStatementCatalogue::Entries();
    // Stops the test on a mismatch, so adding a statement to the catalogue also means raising
    // kCatalogueSize.
    ASSERT_EQ(KVRStatementCatalogue::EntryCount(), std::size_t(KVRLocalQueryGroupSQLite::kCatalogueSize));
    sqlite3* db = connection.GetSqliteConnection(true)->handle();
    int writes = 0;
    for (std::size_t i = 0; i < KVRStatementCatalogue::EntryCount(); ++i) {
        SCOPED_TRACE(U8(entries[i].name));
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, entries[i].sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // SQLite itself judges whether the statement writes. A flag that disagrees would mark a
        // write as a read or the other way round.
        EXPECT_EQ(sqlite3_stmt_readonly(stmt) == 0, entries[i].writeThrough);
        sqlite3_finalize(stmt);
        KVRDBCommand* command = group.GetCommand(Pyx::PString(entries[i].name));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(group.GetCommand(Pyx::PString(entries[i].name)), command);  // built once
        writes += entries[i].writeThrough;
    }
    // The same number as the eleven Insert and nine Update slots that the group declares. A new
    // writing statement changes it.
    EXPECT_EQ(writes, 20);
    // The catalogue is built by now, so null here means an unknown name and not a missing
    // connection.
    EXPECT_EQ(group.GetCommand(P("GetManufacturers")), nullptr);
}

// ---------------------------------------------------------------- round trips

// One record of each kind is written through UpdateInsert (an insert), read
// back through the group's slots, then changed, written again (an update) and
// read again.
struct Kind {
    const char* name;
    // Variant 0 is the record as first inserted, variant 1 the same key with changed values.
    std::function<Pyx::AutoReference<KVRInfo>(int variant)> make;
    std::function<std::string(KVRLocalQueryGroupSQLite&)> read;  // Dump of what the group reads back
    // Counted after each write: still one row after the second shows that it did not add another.
    const char* table;
    bool list;  // read back as a list ("record|")
};

// Ends each record with a bar, so two records give "a|b|" and an empty list gives an empty text. A
// null element shows up as <empty> instead of crashing the test.
template <class T>
std::string DumpList(const KVRInfoDynamicArray<T>& list) {
    std::string out;
    for (uint32_t i = 0; i < list.GetCount(); ++i) out += (list[i] ? list[i]->Dump() : "<empty>") + "|";
    return out;
}

// The records refer to one another by fixed ids: component 1001, material 2001, file 3001,
// component slot 4001 and material slot 5001. The readers ask for these same ids, so a change to
// one has to be made in both places. The first file name mixes non-ASCII letters and quotes to
// test the text conversion and the binding together.
std::vector<Kind> Kinds() {
    return {
        {"Component",
         [](int v) {
             auto c = SampleComponent(1001, v ? 77 : 0);
             // The update has to be able to store a null, not just another value.
             if (v) c->SetPropertiesConfigData(NullType<Pyx::PString>());
             return AsInfo(c);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             Pyx::AutoReference<KVRComponentInfo> r;
             return g.GetComponentInfo(1001, r) ? r->Dump() : "<none>";
         },
         "Components", false},
        {"Material",
         [](int v) { return AsInfo(SampleMaterial(2001, {v ? 0 : 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, v ? 9 : 0})); },
         [](KVRLocalQueryGroupSQLite& g) {
             Pyx::AutoReference<KVRMaterialInfo> r;
             return g.GetMaterialInfo(2001, r, 0, true) ? r->Dump() : "<none>";
         },
         "Materials", false},
        {"File", [](int v) { return AsInfo(SampleFile(3001, v ? "renamed.x" : "Ünï 'quoted'.x")); },
         [](KVRLocalQueryGroupSQLite& g) {
             Pyx::AutoReference<KVRFileInfo> r;
             return g.GetFileInfo(3001, r) ? r->Dump() : "<none>";
         },
         "Files", false},
        {"ComponentSlot",
         [](int v) {
             auto s = Make<KVRComponentSlotInfo>();
             s->SetComponentSlotID(4001);
             s->SetComponentID(1001);
             s->SetSlotOrder(v ? 2 : 1);
             s->SetSystemName(P("Seat"));
             s->SetGroupName(P(v ? "Chairs" : "Seats"));
             s->SetEditable(true);
             s->SetAllowsEmpty(v != 0);
             // Set in the first variant and left unset in the second, so the update must clear a
             // stored id.
             if (!v) s->SetDefaultComponentID(1002);
             s->SetFlipped(true);
             return AsInfo(s);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRComponentSlotInfo> l;
             return g.GetComponentSlots(1001, l) ? DumpList(l) : "<failed>";
         },
         "ComponentSlots", true},
        {"MaterialSlot",
         [](int v) {
             auto s = Make<KVRMaterialSlotInfo>();
             s->SetMaterialSlotID(5001);
             s->SetComponentID(1001);
             s->SetSystemName(P("Top"));
             s->SetGroupName(P("Wood"));
             s->SetDefaultMaterialID(2001);
             // The opposite direction: unset at first, then filled in by the update.
             if (v) s->SetDefaultUniqueMaterialID(2002);
             s->SetHasPlanarReflection(true);
             s->SetPlanarReflectionHeight(3.5);  // always stored as 0
             s->SetPlanarReflectionPriority(9);
             return AsInfo(s);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRMaterialSlotInfo> l;
             return g.GetMaterialSlots(1001, l) ? DumpList(l) : "<failed>";
         },
         "MaterialSlots", true},
        {"ComponentDependency",
         [](int) {
             // The variant is ignored, because the two ids together are the key and there is
             // nothing else to change. The second write meets the row already there and must still
             // succeed, without a second row or an announced failure.
             auto d = Make<KVRComponentDependencyInfo>();
             d->SetComponentID(1001);
             d->SetDependentComponentID(1002);
             return AsInfo(d);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRComponentDependencyInfo> l;
             // Dependencies have no slot of their own that returns them, so the test reads them by
             // query name, as GetComponentFiles does. The second id is passed as -1.
             return g.ReadInfoArrayByQuery(P("GetComponentDependenciesByComponent"), 1001, -1, l) ? DumpList(l)
                                                                                                 : "<failed>";
         },
         "ComponentDependencies", true},
        {"ComponentFile",
         [](int) {
             // Another pure link record: both variants are equal and the second write has nothing
             // to change.
             auto f = Make<KVRComponentFileInfo>();
             f->SetComponentID(1001);
             f->SetFileID(3001);
             return AsInfo(f);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRComponentFileInfo> l;
             return g.ReadInfoArrayByQuery(P("GetComponentFilesByComponent"), 1001, -1, l) ? DumpList(l)
                                                                                          : "<failed>";
         },
         "ComponentFiles", true},
        {"ComponentAssetType",
         [](int v) {
             auto t = Make<KVRComponentAssetTypeInfo>();
             t->SetComponentID(1001);
             t->SetAssetTypeID(8);
             // Unset on insert and given a value by the update.
             if (v) t->SetStringSet(P("a;b"));
             return AsInfo(t);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRComponentAssetTypeInfo> l;
             return g.GetComponentAssetTypes(1001, l) ? DumpList(l) : "<failed>";
         },
         "ComponentAssetTypes", true},
        {"MaterialAssetType",
         [](int v) {
             auto t = Make<KVRMaterialAssetTypeInfo>();
             t->SetMaterialID(2001);
             t->SetAssetTypeID(8);
             t->SetStringSet(P(v ? "x" : "y"));
             return AsInfo(t);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRMaterialAssetTypeInfo> l;
             return g.GetMaterialAssetTypes(2001, l) ? DumpList(l) : "<failed>";
         },
         "MaterialAssetTypes", true},
        {"ComponentSlotAssetType",
         [](int v) {
             auto t = Make<KVRComponentSlotAssetTypeInfo>();
             t->SetComponentSlotID(4001);
             t->SetAssetTypeID(8);
             // Goes from false to true, while the material slot's asset type below goes from true
             // to false, so a flag stuck at either value would show.
             t->SetRecommended(v != 0);
             return AsInfo(t);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRComponentSlotAssetTypeInfo> l;
             return g.GetComponentSlotAssetTypes(4001, l) ? DumpList(l) : "<failed>";
         },
         "ComponentSlotAssetTypes", true},
        {"MaterialSlotAssetType",
         [](int v) {
             auto t = Make<KVRMaterialSlotAssetTypeInfo>();
             t->SetMaterialSlotID(5001);
             t->SetAssetTypeID(8);
             t->SetStringSet(P("s"));
             t->SetRecommended(v == 0);
             return AsInfo(t);
         },
         [](KVRLocalQueryGroupSQLite& g) {
             KVRInfoDynamicArray<KVRMaterialSlotAssetTypeInfo> l;
             return g.GetMaterialSlotAssetTypes(5001, l) ? DumpList(l) : "<failed>";
         },
         "MaterialSlotAssetTypes", true},
    };
}

// Turns a written record into the text that reading it back should give. The part from the field
// name up to the next semicolon is replaced, so "PlanarReflectionHeight=3.5;" becomes
// "PlanarReflectionHeight=0;" and a priority of 9 becomes 0 too. Records without these fields pass
// through unchanged, and a list result gets the closing bar that DumpList adds.
std::string Expected(const Pyx::AutoReference<KVRInfo>& r, bool list) {
    std::string dump = r->Dump();
    // What the database keeps of a material slot's planar reflection.
    for (const char* field : {"PlanarReflectionHeight=", "PlanarReflectionPriority="}) {
        const std::size_t at = dump.find(field);
        if (at != std::string::npos) dump.replace(at, dump.find(';', at) - at, std::string(field) + "0");
    }
    return list ? dump + "|" : dump;
}

// Runs the same round trips twice, the parameter deciding whether the fixture copies the database
// into memory.
class RoundTrip : public DatabaseFixture, public ::testing::WithParamInterface<bool> {
    bool CopyToMemory() override { return GetParam(); }
};

TEST_P(RoundTrip, EveryRecordKindReadsBackWhatWasWritten) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        for (int variant : {0, 1}) {
            Pyx::AutoReference<KVRInfo> record = kind.make(variant);
            // Inserts for variant 0; for variant 1 the row exists, so the same call has to update
            // it.
            ASSERT_TRUE(record->UpdateInsert(&group));
            // Without the two flushes the read below could be answered from a cache and would
            // prove nothing about the stored row.
            KVRInfoCache::Get()->Flush();
            KVRInfoCacheArray::Get()->Flush();
            EXPECT_EQ(kind.read(group), Expected(record, kind.list));
            EXPECT_EQ(Q(std::string("SELECT count(*) FROM ") + kind.table), "1");
        }
    }
    // Checked at the end as well, because a writer could announce a failure while UpdateInsert
    // still returns true.
    EXPECT_TRUE(capture.WriteFailures().empty());
}

// Names the two runs in the test output, which would otherwise show bare indices.
INSTANTIATE_TEST_SUITE_P(FileAndCopy, RoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CopyToMemory" : "File"; });

// ---------------------------------------------------------------- writers

TEST_F(QueryGroup, WriterFailuresNameTheRecordKind) {
    core.ClearNotifications();
    auto dep = Make<KVRComponentDependencyInfo>();
    dep->SetComponentID(1);
    dep->SetDependentComponentID(2);
    EXPECT_TRUE(group.InsertComponentDependency(*dep));
    EXPECT_FALSE(group.InsertComponentDependency(*dep));  // the pair is a key
    auto file = SampleFile(9);
    EXPECT_TRUE(group.UpdateFile(*file));  // no such row: nothing to change, still a success
    EXPECT_EQ(Q("SELECT count(*) FROM Files"), "0");
    EXPECT_TRUE(group.InsertFile(*file));
    // Takes its values from sample 10 but the key of file 9, so the update finds the existing row
    // with different content.
    auto other = SampleFile(10);
    other->SetFileID(9);
    other->SetName(P("changed"));
    // A second row that the update must leave alone; it would turn into "changed" too if the
    // statement did not restrict itself to the key.
    auto untouched = SampleFile(11);
    EXPECT_TRUE(group.InsertFile(*untouched));
    EXPECT_TRUE(group.UpdateFile(*other));
    EXPECT_EQ(Q("SELECT group_concat(Name, ',') FROM (SELECT Name FROM Files ORDER BY FileID)"), "changed,file11.x");
    EXPECT_FALSE(group.InsertFile(*file));
    ASSERT_TRUE(SampleMaterial(3)->UpdateInsert(&group));
    // An update that matches no row is a success, so a trigger that aborts is used to make an
    // update fail.
    ASSERT_TRUE(connection.ExecuteSQL(
        "CREATE TRIGGER Frozen BEFORE UPDATE ON Materials BEGIN SELECT RAISE(ABORT, 'frozen'); END"));
    EXPECT_FALSE(group.UpdateMaterial(*SampleMaterial(3)));
    // The three refused writes appear in the order they happened, and the successful calls in
    // between add nothing.
    EXPECT_EQ(capture.WriteFailures(),
              (std::vector<std::string>{"insert:ComponentDependency", "insert:File", "update:Material"}));
    // The failed commands were reset: they run again with new values.
    EXPECT_TRUE(group.InsertFile(*SampleFile(12)));
}

// ---------------------------------------------------------------- batches

struct Batch : DatabaseFixture {
    // The two refusals strike at different moments. The trigger stops file 666 while the batch is
    // being walked. The rebuilt link table defers its foreign key, so a link to a missing file is
    // accepted by the insert and refused by COMMIT.
    std::vector<std::string> ExtraSql() override {
        return {
            // A file id the database refuses, and a link whose file must exist by COMMIT.
            "CREATE TRIGGER RefuseFile BEFORE INSERT ON Files WHEN NEW.FileID = 666 "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END",
            "DROP TABLE ComponentFiles",
            "CREATE TABLE ComponentFiles (ComponentID INTEGER NOT NULL, FileID INTEGER NOT NULL "
            "REFERENCES Files(FileID) DEFERRABLE INITIALLY DEFERRED, PRIMARY KEY (ComponentID, FileID))",
        };
    }
    void SetUp() override {
        DatabaseFixture::SetUp();
        // SQLite does not enforce foreign keys by default, and the setting belongs to one
        // connection. It has no effect inside a transaction, so it is switched on here, before a
        // batch begins.
        ASSERT_TRUE(connection.ExecuteSQL("PRAGMA foreign_keys = ON"));
    }
    static KVRInfoDynamicArray<KVRInfo> List(std::initializer_list<Pyx::AutoReference<KVRInfo>> items) {
        KVRInfoDynamicArray<KVRInfo> list;
        for (const auto& i : items) list.Add(i);
        return list;
    }
    // Fills both caches with something the batch must not leave behind.
    void WarmCaches() {
        // This row stays in the database, which is why component 50 is expected even after the
        // empty batch.
        ASSERT_TRUE(SampleComponent(50)->UpdateInsert(&group));
        Pyx::AutoReference<KVRComponentInfo> c;
        ASSERT_TRUE(group.GetComponentInfo(50, c));
        KVRInfoDynamicArray<KVRComponentSlotInfo> slots;
        // No slots are written for component 50, so what goes into the list cache is an empty
        // list.
        ASSERT_TRUE(group.GetComponentSlots(50, slots));
        ASSERT_GT(KVRInfoCache::Get()->GetCount(), 0u);
        ASSERT_GT(KVRInfoCacheArray::Get()->GetCount(), 0u);
    }
    // Flushed caches are not enough: a switch left off would keep later reads from using them, so
    // the switches are checked as well.
    void ExpectCachesClearAndOn() {
        EXPECT_EQ(KVRInfoCache::Get()->GetCount(), 0u);
        EXPECT_EQ(KVRInfoCacheArray::Get()->GetCount(), 0u);
        for (KVRInfoCacheSwitches* s : {static_cast<KVRInfoCacheSwitches*>(KVRInfoCache::Get()),
                                        static_cast<KVRInfoCacheSwitches*>(KVRInfoCacheArray::Get())}) {
            EXPECT_TRUE(s->GetLookInCache());
            EXPECT_TRUE(s->GetStoreInCache());
        }
    }
};

TEST_F(Batch, OutcomesLeaveDatabaseAndCachesConsistent) {
    // Used by the last case, where the records are all accepted and the batch fails at its very
    // end.
    auto link = Make<KVRComponentFileInfo>();
    link->SetComponentID(1);
    link->SetFileID(99);  // no such file: refused only at COMMIT
    struct Case {
        const char* name;
        KVRInfoDynamicArray<KVRInfo> records;
        bool expected;
        const char* components;  // ids in the file afterwards
    };
    // The cases share one database and run in order, so component 1 from the second case is still
    // there in the later ones. Components 2 and 3 must never show up, since the batches that write
    // them fail.
    Case cases[] = {
        {"empty", List({}), true, "50"},
        {"all written", List({AsInfo(SampleComponent(1)), AsInfo(SampleFile(7)), AsInfo(SampleComponent(50))}), true,
         "1,50"},
        {"third record refused", List({AsInfo(SampleComponent(2)), AsInfo(SampleFile(8)), AsInfo(SampleFile(666))}),
         false, "1,50"},
        {"refused at COMMIT", List({AsInfo(SampleComponent(3)), AsInfo(link)}), false, "1,50"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated for each case, because the batch before it emptied the caches.
        WarmCaches();
        EXPECT_EQ(group.UpdateInsertInfos(c.records), c.expected);
        EXPECT_EQ(Q("SELECT group_concat(ComponentID, ',') FROM (SELECT ComponentID FROM Components ORDER BY 1)"),
                  c.components);
        ExpectCachesClearAndOn();
        // No transaction is left open: the next write stands on its own.
        EXPECT_TRUE(group.BeginTransaction());
        EXPECT_TRUE(group.RollbackTransaction());
    }
    // The one file left is 7. File 8 was written before the refusal of 666 and went away with its
    // batch.
    EXPECT_EQ(Q("SELECT count(*) FROM Files"), "1");
    Pyx::AutoReference<KVRComponentInfo> gone;
    // Component 3 had been inserted before COMMIT was refused; finding it now would mean a cached
    // record had outlived its row.
    EXPECT_FALSE(group.GetComponentInfo(3, gone));
}

TEST_F(Batch, BlockListAndFailedBegin) {
    Pyx::DynamicArray<Pyx::AutoReference<KVRInfo>, 13> records;
    // Ids 100 to 129 make 30 records in blocks of 13, 13 and 4, so the walk has to cross two block
    // borders and stop inside a block that is not full.
    for (int id = 100; id < 130; ++id) records.Add(AsInfo(SampleComponent(id)));  // three blocks
    EXPECT_TRUE(group.UpdateInsertInfos(records));
    EXPECT_EQ(Q("SELECT count(*) FROM Components"), "30");

    // An open transaction makes the batch's own BEGIN fail, so the walk is not started.
    ASSERT_TRUE(group.BeginTransaction());
    EXPECT_FALSE(group.UpdateInsertInfos(List({AsInfo(SampleComponent(1))})));  // BEGIN refused
    EXPECT_EQ(system.GetErrorText(), u"ERROROCCURREDACCESSINGLOCALDATABASE");
    // The caches are flushed and switched back on even though the batch wrote nothing.
    ExpectCachesClearAndOn();
}

// A batch on a database copied into memory whose copy refuses a step: every
// way it fails leaves neither the file nor the copy inside a transaction, so
// later writes commit and other connections to the file are not held up.
struct CopyBatch : DatabaseFixture {
    bool CopyToMemory() override { return true; }
    static KVRInfoDynamicArray<KVRInfo> List(std::initializer_list<Pyx::AutoReference<KVRInfo>> items) {
        KVRInfoDynamicArray<KVRInfo> list;
        for (const auto& i : items) list.Add(i);
        return list;
    }
    // An authorizer callback that SQLite asks while compiling a statement. The user pointer names
    // what to refuse: "INSERT" denies by action code, while other names are compared with the
    // transaction operation SQLite passes as text. With "COMMIT" as the name, BEGIN and ROLLBACK
    // still pass, so the undo is not blocked.
    static int Refuse(void* what, int action, const char* arg, const char*, const char*, const char*) {
        const std::string refused = static_cast<const char*>(what);
        if (refused == "INSERT") return action == SQLITE_INSERT ? SQLITE_DENY : SQLITE_OK;
        return action == SQLITE_TRANSACTION && arg && refused == arg ? SQLITE_DENY : SQLITE_OK;
    }
};

// The file and its copy have separate transactions. The authorizer sits on the copy alone, so the
// file accepts a step that the copy then refuses, and both must still end up outside a
// transaction.
TEST_F(CopyBatch, EveryFailureLeavesNoTransactionOpen) {
    const struct {
        const char* refused;  // what the copy refuses
        const char* components;  // ids in the file afterwards
    } rows[] = {
        {"BEGIN", ""},
        {"INSERT", ""},
        {"COMMIT", "1"},  // the file committed first; the copy's rows are undone
    };
    // The argument selects the connection: false for the copy in memory, true for the file.
    sqlite3* copy = connection.GetSqliteConnection(false)->handle();
    sqlite3* onFile = connection.GetSqliteConnection(true)->handle();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("the copy refuses ") + row.refused);
        sqlite3_set_authorizer(copy, &CopyBatch::Refuse, const_cast<char*>(row.refused));
        EXPECT_FALSE(group.UpdateInsertInfos(List({AsInfo(SampleComponent(1))})));
        // Removed before the checks, so that they and the next row run without a refusal.
        sqlite3_set_authorizer(copy, nullptr, nullptr);
        // Autocommit is 1 when no transaction is open on the connection.
        EXPECT_EQ(sqlite3_get_autocommit(onFile), 1);
        EXPECT_EQ(sqlite3_get_autocommit(copy), 1);
        EXPECT_EQ(Q("SELECT group_concat(ComponentID, ',') FROM Components"), row.components);
        // Another connection writes to the file at once (no busy wait).
        SqliteConnection other;
        // A write lock left behind by the batch would make this second connection's insert fail.
        other.open(file.string());
        EXPECT_NO_THROW(other.executenonquery("INSERT INTO Versions VALUES (1)"));
        other.close();
        // Component 1 stays in the file after the COMMIT row. Without this delete the last check
        // would find it beside component 2.
        EXPECT_NO_THROW(connection.GetSqliteConnection(true)->executenonquery("DELETE FROM Components"));
    }
    // And the connection's own batches work again.
    EXPECT_TRUE(group.UpdateInsertInfos(List({AsInfo(SampleComponent(2))})));
    EXPECT_EQ(Q("SELECT group_concat(ComponentID, ',') FROM Components"), "2");
}

// The temporary keyword table cannot be made: Init goes on, and says so.
TEST(LocalQueryManager, AFailedTemporaryTableIsReported) {
    velmora::testing::TempDir dir;
    Capture capture;
    KVRDatabaseSystem system;
    DatabaseTask task{&system};
    CreateDatabase(dir / "velmora.db");
    // Refuses the creation of temporary tables on each connection the hook is given, which makes
    // just this step of Init fail.
    KVRDBConnectionSQLite::OpenedHook() = [](SqliteConnection& c) { RefuseOn(c.handle(), SQLITE_CREATE_TEMP_TABLE); };
    KVRLocalQueryManager manager;
    const bool ok = manager.Init(P((dir / "velmora.db").string().c_str()), false);
    // The hook is reached without an object and outlives this test, so leaving it set would affect
    // databases opened by later ones.
    KVRDBConnectionSQLite::OpenedHook() = nullptr;
    EXPECT_TRUE(ok);
    EXPECT_TRUE(capture.Logged("Init: Failed to create the temporary keyword table; keyword searches will fail"));
    EXPECT_TRUE(capture.Logged("not authorized. Original SQL = CREATE TEMP TABLE TempKeywords"));
    // The failure is also reported through the database system, although Init returns true.
    EXPECT_EQ(system.GetErrorText(), u"ERROROCCURREDACCESSINGLOCALDATABASE");
    manager.Done();
}

// ---------------------------------------------------------------- lookups and single values

TEST_F(QueryGroup, LookupsTakeOutsideTextAsData) {
    // Values whose quotes or semicolons would change a statement if they were pasted into its
    // text. They are to be stored and found as they are.
    const char* ids[] = {"it's", "x' OR '1'='1", "%", "_", "'; DROP TABLE Components; --", "a\"b", "dup"};
    int id = 1;
    for (const char* uid : ids) {
        // Percent and underscore are wildcards to LIKE. Neither is stored, so a lookup for one has
        // to find nothing; a match would mean a pattern comparison.
        if (std::string(uid) == "%" || std::string(uid) == "_") continue;  // stored only as search words
        ASSERT_TRUE(SampleComponent(id)->UpdateInsert(&group));
        ASSERT_TRUE(connection.ExecuteSQL("UPDATE Components SET UniqueID = ? WHERE ComponentID = ?",
                                          {SqliteParameter::MakeText(1, uid), SqliteParameter::MakeInt(2, id)}));
        ++id;
    }
    // The loop gave ids 1 to 5, the last to "dup". Component 6 now gets the same unique id, which
    // makes that lookup ambiguous.
    ASSERT_TRUE(SampleComponent(id)->UpdateInsert(&group));
    ASSERT_TRUE(connection.ExecuteSQL("UPDATE Components SET UniqueID = 'dup' WHERE ComponentID = ?",
                                      {SqliteParameter::MakeInt(1, id)}));
    // The text of the whole schema, compared again after the lookups to show that no table was
    // dropped or added.
    const std::string before = Q("SELECT group_concat(sql) FROM sqlite_master");

    // "dup" matches components 5 and 6 and so counts as not found, and "IT'S" differs from the
    // stored id in case.
    struct Case {
        const char* uid;
        int expected;  // component id found, 0 for none
    } cases[] = {{"it's", 1}, {"x' OR '1'='1", 2}, {"%", 0}, {"_", 0}, {"'; DROP TABLE Components; --", 3},
                 {"a\"b", 4}, {"dup", 0}, {"IT'S", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        Pyx::AutoReference<KVRComponentInfo> found;
        EXPECT_EQ(group.GetComponentByUniqueID(P(c.uid), found), c.expected != 0);
        // The reference starts out empty in each round, so 0 also shows that a failed lookup did
        // not fill it.
        EXPECT_EQ(found ? found->GetComponentID() : 0, c.expected);
        Pyx::AutoReference<KVRMaterialInfo> material;
        EXPECT_FALSE(group.GetMaterialByUniqueID(P(c.uid), material));
        Pyx::AutoReference<KVRFileInfo> file;
        EXPECT_FALSE(group.GetFileByName(P(c.uid), file));
        EXPECT_FALSE(file);
    }
    EXPECT_EQ(Q("SELECT group_concat(sql) FROM sqlite_master"), before);
    EXPECT_EQ(Q("SELECT count(*) FROM Components"), "6");

    // The same lookup again is answered from the list cache under the plain key.
    Pyx::AutoReference<KVRComponentInfo> first, again;
    ASSERT_TRUE(group.GetComponentByUniqueID(P("it's"), first));
    ASSERT_TRUE(group.GetComponentByUniqueID(P("it's"), again));
    // Equal pointers mean that the second call returned the same record object and did not build
    // another.
    EXPECT_EQ(first.Get(), again.Get());
    KVRInfoDynamicArray<KVRComponentInfo> cached;
    EXPECT_TRUE(KVRInfoCacheArray::Get()->FindTypedInfoArray(cached, P("GetComponentByUniqueID_it's")));
}

TEST_F(QueryGroup, FileNameLookup) {
    ASSERT_TRUE(SampleFile(5, "Brass 'knob'.x")->UpdateInsert(&group));
    // Starts out holding another file's record, which the lookup has to replace.
    Pyx::AutoReference<KVRFileInfo> file = SampleFile(1);
    EXPECT_TRUE(group.GetFileByName(P("Brass 'knob'.x"), file));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetFileID(), 5);
    // The comparison is case-sensitive: only the first letter differs from the stored name.
    EXPECT_FALSE(group.GetFileByName(P("brass 'knob'.x"), file));
    EXPECT_FALSE(file);  // never another file's record

    // Sentinels that show whether a failed call writes to its outputs. Id 0 fails before a read,
    // id 6 because there is no such file.
    Pyx::PString name = P("keep"), database = P("keep");
    EXPECT_FALSE(group.GetFileNameAndDatabase(0, name, database));
    EXPECT_FALSE(group.GetFileNameAndDatabase(6, name, database));
    EXPECT_EQ(U8(name.View()), "keep");
    EXPECT_TRUE(group.GetFileNameAndDatabase(5, name, database));
    EXPECT_EQ(U8(name.View()), "Brass 'knob'.x");
    EXPECT_EQ(U8(database.View()), "Secondary.kdb");
}

TEST_F(QueryGroup, BuildNumberAndDate) {
    EXPECT_EQ(group.GetMaxBuildNumber(), 0);  // empty table: MAX is NULL
    // The highest number stands in the middle, so returning the first or the last row would be
    // noticed.
    ASSERT_TRUE(connection.ExecuteSQL("INSERT INTO Versions VALUES (1203), (1577), (1499)"));
    EXPECT_EQ(group.GetMaxBuildNumber(), 1577);
    const double date = group.GetDBCurrentJulianDate();
    // Wide bounds of a hundred years, 36525 days apart, catch a wrong unit or epoch without
    // depending on the day of the run.
    EXPECT_GT(date, 2451544.5);  // after 2000-01-01
    EXPECT_LT(date, 2488069.5);  // before 2100-01-01
    // With the table gone the statement itself fails. The result is 0, as for the empty table, and
    // the log alone tells the two apart.
    ASSERT_TRUE(connection.ExecuteSQL("DROP TABLE Versions"));
    EXPECT_EQ(group.GetMaxBuildNumber(), 0);
    EXPECT_TRUE(capture.Logged("Original SQL = SELECT MAX(BuildNumber) FROM Versions"));
}

TEST_F(QueryGroup, WholeTableLists) {
    struct Row {
        int id;
        int manufacturer;
    } rows[] = {{1, 0}, {2, 3}, {2000000001, 4}, {2000000002, 0}};
    // The four rows cover the combinations: 1 is in neither list, 2 has a manufacturer, 2000000001
    // qualifies for both lists and 2000000002 for user content only. Components, files and
    // materials all get the same ids.
    for (const Row& r : rows) {
        ASSERT_TRUE(SampleComponent(r.id)->UpdateInsert(&group));
        ASSERT_TRUE(SampleFile(r.id)->UpdateInsert(&group));
        ASSERT_TRUE(SampleMaterial(r.id)->UpdateInsert(&group));
        for (const char* table : {"Components", "Files", "Materials"}) {
            const std::string key = std::string(table) == "Components" ? "ComponentID"
                                    : std::string(table) == "Files"    ? "FileID"
                                                                       : "MaterialID";
            ASSERT_TRUE(connection.ExecuteSQL(
                ("UPDATE " + std::string(table) + " SET ManufacturerID = ? WHERE " + key + " = ?").c_str(),
                {SqliteParameter::MakeInt(1, r.manufacturer), SqliteParameter::MakeInt(2, r.id)}));
        }
    }
    // Keeps the dump up to its first semicolon, for example "ComponentID=2", which is enough to
    // check which rows came back and in what order.
    auto ids = [](const auto& list) {
        std::string out;
        for (uint32_t i = 0; i < list.GetCount(); ++i) out += list[i]->Dump().substr(0, list[i]->Dump().find(';')) + " ";
        return out;
    };
    KVRInfoDynamicArray<KVRComponentInfo> user, nonGeneric;
    user.Add(SampleComponent(-1));  // a caller's list keeps what it held, in front
    EXPECT_TRUE(group.GetComponentsUserContent(user));
    EXPECT_EQ(ids(user), "ComponentID=-1 ComponentID=2000000001 ComponentID=2000000002 ");
    EXPECT_TRUE(group.GetComponentsNonGeneric(nonGeneric));
    EXPECT_EQ(ids(nonGeneric), "ComponentID=2 ComponentID=2000000001 ");
    // Index 1 is component 2000000001 in both lists, as the caller's own record takes index 0 of
    // the first. Two statements read the row, yet both lists must share the object from the record
    // cache.
    EXPECT_EQ(user[1].Get(), nonGeneric[1].Get());  // one record object for one row
    KVRInfoDynamicArray<KVRFileInfo> files;
    EXPECT_TRUE(group.GetFilesNonGeneric(files));
    EXPECT_EQ(ids(files), "FileID=2 FileID=2000000001 ");
    KVRInfoDynamicArray<KVRMaterialInfo> materials;
    EXPECT_TRUE(group.GetMaterialsNonGeneric(materials));
    EXPECT_EQ(ids(materials), "MaterialID=2 MaterialID=2000000001 ");
    KVRInfoDynamicArray<KVRComponentInfo> cached;
    // The list is stored under its name followed by -1, the key that WholeTableList builds.
    EXPECT_TRUE(KVRInfoCacheArray::Get()->FindTypedInfoArray(cached, P("GetComponentsNonGeneric-1")));
    EXPECT_EQ(cached.GetCount(), 2u);
}

}  // namespace
