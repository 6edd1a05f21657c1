// The query group side by side with plain SQLite on the same file:
//  - reading a component by id through the query group, with the record cache
//    cold (every read a new id) and hit (the same id again), against a plain
//    prepared sqlite3 statement that reads the same columns into a struct. The
//    argument picks the components: 0, whose configuration texts differ only
//    near their end (outside the characters the string cache's hash samples),
//    or 1, whose texts differ near their start;
//  - the keyword search over 50,000 and 500,000 components: the ranking plus
//    the 50 records, read with the record cache flushed before every search,
//    against an FTS5 query for the 50 best ids over the same names followed by
//    the plain statement reading those 50 records.
#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/database/KVRStatementCatalogue.h"
#include "KVRAssetInfo.h"
#include "KVRInfoCache.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kComponents = 50000;
const char* const kWoods[] = {"oak", "walnut", "pine", "birch", "teak", "ash", "elm", "beech", "maple", "cherry"};
const char* const kThings[] = {"table", "chair", "shelf", "bed", "desk", "sofa", "lamp"};

std::string NameOf(int id) {
    return std::string(kWoods[id % 10]) + " " + kThings[id % 7] + " " + std::to_string(id);
}

std::string PropertiesOf(int id) {
    const std::string colour = "Colour = \"" + NameOf(id) + "\"";
    const std::string size = "Width = 0.8\nDepth = 0.6\nHeight = 0.75";
    return id <= kComponents ? size + "\n" + colour : colour + "\n" + size;
}

// A database of `components` components (see PropertiesOf), the names of the
// first `named` in the keyword table and in an FTS5 table for the peer. Two are
// made in a run, each once: twice 50,000 components with 50,000 named (the
// reads by id and the smaller search) and 500,000 components, all named.
struct Fixture {
    std::filesystem::path dir;
    std::filesystem::path file;
    KVRDBConnectionSQLite connection;
    KVRLocalQueryGroupSQLite group;
    sqlite3* raw = nullptr;

    Fixture(int components, int named) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        file = dir / "velmora.db";
        {
            SqliteConnection db;
            db.open(file.string());
            KVRDatabaseSchema::Create(db);
            db.executenonquery("CREATE VIRTUAL TABLE Names USING fts5(Name)");
            db.executenonquery("BEGIN");
            SqliteCommand ins(db,
                              "INSERT INTO Components (ComponentID, MeshFileID, PropertiesConfigData, ObjectPluginUID, "
                              "DefaultWallHeight, DragHeight, BoxCentreX, BoxExtentsX, VersionFactor, UniqueID) "
                              "VALUES (?, ?, ?, '{0b6f6c5e-1f7a-4c1e-9a55-1234567890ab}', 2.4, 0.5, 1.0, 2.0, 3, ?)");
            SqliteCommand name(db, "INSERT INTO Names (rowid, Name) VALUES (?, ?)");
            for (int id = 1; id <= components; ++id) {
                ins.store(SqliteParameter::MakeInt(1, id));
                ins.store(SqliteParameter::MakeInt(2, 100000 + id));
                ins.store(SqliteParameter::MakeText(3, PropertiesOf(id)));
                ins.store(SqliteParameter::MakeText(4, "uid-" + std::to_string(id)));
                ins.executenonquery();
                ins.reset();
                if (id > named) continue;
                name.store(SqliteParameter::MakeInt(1, id));
                name.store(SqliteParameter::MakeText(2, NameOf(id)));
                name.executenonquery();
                name.reset();
            }
            ins.close();
            name.close();
            db.executenonquery("COMMIT");
            db.close();
        }
        const std::u16string path = Pyx::Utf8ToUtf16(file.string());
        if (!connection.Open(Pyx::PString(path.data(), static_cast<uint32_t>(path.size())), false)) std::abort();
        if (!group.Init(&connection, true) || !group.CreateTempKeywords()) std::abort();
        group.BeginTransaction();
        for (int id = 1; id <= named; ++id) {
            const std::u16string n = Pyx::Utf8ToUtf16(NameOf(id));
            group.InsertTempKeyword(id, Pyx::PString(n.data(), static_cast<uint32_t>(n.size())), 10, 1);
        }
        group.CommitTransaction();
        if (sqlite3_open(file.string().c_str(), &raw) != SQLITE_OK) std::abort();
    }
    ~Fixture() {
        sqlite3_close(raw);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static Fixture& Get(int named = kComponents) {
        static std::map<int, std::unique_ptr<Fixture>> made;
        auto& f = made[named];
        if (!f) f = std::make_unique<Fixture>(named == kComponents ? 2 * kComponents : named, named);
        return *f;
    }
};

// ---------------------------------------------------------------- one component by id

void BM_QueryGroupComponentCold(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    KVRInfoCache::Get()->Flush();
    Pyx::PString::Cache()->CollectGarbage();
    const int first = static_cast<int>(state.range(0)) * kComponents + 1;
    int id = first - 1;
    for (auto _ : state) {
        if (++id >= first + kComponents) {
            state.PauseTiming();
            KVRInfoCache::Get()->Flush();
            // As the main loop does every frame: texts no record holds any more go.
            Pyx::PString::Cache()->CollectGarbage();
            id = first;
            state.ResumeTiming();
        }
        Pyx::AutoReference<KVRComponentInfo> c;
        if (!f.group.GetComponentInfo(id, c)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(c.Get());
    }
    KVRInfoCache::Get()->Flush();
}
BENCHMARK(BM_QueryGroupComponentCold)->Arg(0)->Arg(1);

void BM_QueryGroupComponentHit(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    Pyx::AutoReference<KVRComponentInfo> warm;
    f.group.GetComponentInfo(4242, warm);
    for (auto _ : state) {
        Pyx::AutoReference<KVRComponentInfo> c;
        if (!f.group.GetComponentInfo(4242, c)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(c.Get());
    }
}
BENCHMARK(BM_QueryGroupComponentHit);

struct PlainComponent {
    int ints[20];
    double doubles[8];
    bool nulls[27];
    std::string properties;
    std::string plugin;
};

// The plain statement that reads the same columns as the query group's component read.
sqlite3_stmt* PrepareComponentRead(sqlite3* db) {
    const std::string sql = "SELECT " + KVRStatementCatalogue::ComponentsList() + " WHERE c.ComponentID = ?";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    return stmt;
}

// One component through the plain statement into a struct; false when there is none.
bool ReadPlainComponent(sqlite3_stmt* stmt, int id, PlainComponent& c) {
    sqlite3_bind_int(stmt, 1, id);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        int ni = 0, nd = 0;
        for (int col = 0; col < 27; ++col) {
            c.nulls[col] = sqlite3_column_type(stmt, col) == SQLITE_NULL;
            if (col == 2) {
                c.properties.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                    sqlite3_column_bytes(stmt, col));
            } else if (col == 5) {
                c.plugin.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                                sqlite3_column_bytes(stmt, col));
            } else if (col == 13 || col == 14 || (col >= 18 && col <= 23)) {
                c.doubles[nd++] = sqlite3_column_double(stmt, col);
            } else {
                c.ints[ni++] = sqlite3_column_int(stmt, col);
            }
        }
    }
    sqlite3_reset(stmt);
    return found;
}

void BM_PlainSqliteComponent(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    sqlite3_stmt* stmt = PrepareComponentRead(f.raw);
    const int first = static_cast<int>(state.range(0)) * kComponents + 1;
    int id = first - 1;
    for (auto _ : state) {
        if (++id >= first + kComponents) id = first;
        PlainComponent c;
        if (!ReadPlainComponent(stmt, id, c)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(c);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_PlainSqliteComponent)->Arg(0)->Arg(1);

// ---------------------------------------------------------------- keyword search

// The argument is the number of components named in the keyword table.
void BM_QueryGroupKeywordSearch(benchmark::State& state) {
    Fixture& f = Fixture::Get(static_cast<int>(state.range(0)));
    Pyx::DynamicArray<Pyx::PString, 13> words;
    words.Add(Pyx::PString(u"walnut"));
    for (auto _ : state) {
        state.PauseTiming();
        KVRInfoCache::Get()->Flush();  // the 50 records are read, as the peer reads them
        state.ResumeTiming();
        KVRInfoDynamicArray<KVRComponentInfo> found;
        if (!f.group.GetComponentsByKeywords(words, found) || found.GetCount() != 50)
            state.SkipWithError("search failed");
        benchmark::DoNotOptimize(found.GetCount());
    }
    KVRInfoCache::Get()->Flush();
}
BENCHMARK(BM_QueryGroupKeywordSearch)->Arg(kComponents)->Arg(10 * kComponents)->Unit(benchmark::kMillisecond);

void BM_Fts5KeywordSearch(benchmark::State& state) {
    Fixture& f = Fixture::Get(static_cast<int>(state.range(0)));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(f.raw, "SELECT rowid FROM Names WHERE Names MATCH ? ORDER BY rank LIMIT 50", -1, &stmt,
                           nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_stmt* read = PrepareComponentRead(f.raw);
    std::vector<PlainComponent> found;
    for (auto _ : state) {
        found.clear();
        sqlite3_bind_text(stmt, 1, "walnut", -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            found.emplace_back();
            if (!ReadPlainComponent(read, sqlite3_column_int(stmt, 0), found.back())) state.SkipWithError("read failed");
        }
        if (found.size() != 50) state.SkipWithError("search failed");
        benchmark::DoNotOptimize(found.data());
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_Fts5KeywordSearch)->Arg(kComponents)->Arg(10 * kComponents)->Unit(benchmark::kMillisecond);

}  // namespace
