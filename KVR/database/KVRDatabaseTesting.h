// Test fixtures of the database tests: a real asset database in a temporary
// folder, a main-thread query group on it with a core and a database system,
// captured log lines and message boxes, and sample records of every kind.
// Only tests include this header.
#pragma once

#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVRAssetInfo.h"
#include "KVRCore.h"
#include "KVRInfoCache.h"
#include "KVRLinkInfo.h"
#include "KVRSlotInfo.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRTask.h"
#include "platform/MessageBox.h"
#include "standins/PyxCore/PyxEvent_testing.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

namespace kvrdb_testing {

inline std::string U8(std::u16string_view s) { return Pyx::Utf16ToUtf8(s); }
inline Pyx::PString P(const char* utf8) {
    const std::u16string s = Pyx::Utf8ToUtf16(utf8);
    return Pyx::PString(s.data(), static_cast<uint32_t>(s.size()));
}

// Rows of a table of the database file that match a condition (plain SQL of the test's
// own), read through a connection of its own; -1 when the file or the query fails.
inline int CountRows(const std::filesystem::path& file, const std::string& table, const std::string& where = "1") {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM " + table + " WHERE " + where;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Creates an empty asset database file with every table.
inline void CreateDatabase(const std::filesystem::path& file, const std::vector<std::string>& extraSql = {}) {
    SqliteConnection db;
    db.open(file.string());
    KVRDatabaseSchema::Create(db);
    for (const std::string& sql : extraSql) db.executenonquery(sql);
    db.close();
}

// Makes a connection refuse every statement that needs the authorizer action
// (SQLITE_ATTACH, SQLITE_CREATE_TEMP_TABLE...): a fault the test chooses.
// Action 0 lifts the refusal.
inline void RefuseOn(sqlite3* db, int action) {
    if (action == 0) {
        sqlite3_set_authorizer(db, nullptr, nullptr);
        return;
    }
    sqlite3_set_authorizer(
        db,
        [](void* refused, int act, const char*, const char*, const char*, const char*) {
            return act == static_cast<int>(reinterpret_cast<intptr_t>(refused)) ? SQLITE_DENY : SQLITE_OK;
        },
        reinterpret_cast<void*>(static_cast<intptr_t>(action)));
}

// Runs SQL on its own connection to the file (as another program would) and
// returns the first column of the first row as text ("<none>" without a row).
inline std::string Query(const std::filesystem::path& file, const std::string& sql) {
    SqliteConnection db;
    db.open(file.string());
    SqliteReader r = db.executereader(sql);
    std::string out = r.read() ? r.getstring(0) : "<none>";
    r.close();
    db.close();
    return out;
}

// A main task whose database system the test chooses (GetTask answers it).
struct DatabaseTask : KVRTask {
    explicit DatabaseTask(KVRDatabaseSystem* system) { databaseSystem = system; }
};

// Log lines and message boxes of the test, and the write-failure events.
struct Capture {
    Pyx::testing::FreshEventSystem events;
    mutable Pyx::CheckedMutex lock;
    std::vector<std::string> lines VELMORA_GUARDED_BY(lock);
    velmora::platform::ScriptedMessageBoxes boxes;
    std::vector<std::string> failures;  // "insert:Kind" / "update:Kind", as delivered

    Capture() {
        for (const Pyx::PString* name : {&KVRAppMsg::DatabaseInsertFailed, &KVRAppMsg::DatabaseUpdateFailed})
            Pyx::EventSystem::GetSingleton()->ExpressInterest(*name, Listener(), true);
        Pyx::Log::SetConsole([this](std::u16string_view line) {
            Pyx::MutexLock g(lock);
            lines.push_back(Pyx::Utf16ToUtf8(line));
        });
    }
    ~Capture() { Pyx::Log::SetConsole(nullptr); }
    Pyx::EventCallBackExternal Listener() {
        return Pyx::EventCallBackExternal(
            new Pyx::EventCallCppP<Capture>(Pyx::PString(u"Capture::OnWriteFailed"), this, &Capture::OnWriteFailed));
    }
    void OnWriteFailed(const Pyx::PString& name, Pyx::EventMsgBase* payload) {
        const bool insert = name == KVRAppMsg::DatabaseInsertFailed;
        const Pyx::PString& kind = insert ? static_cast<KVRAppMsgDatabaseInsertFailed*>(payload)->text
                                          : static_cast<KVRAppMsgDatabaseUpdateFailed*>(payload)->text;
        failures.push_back(std::string(insert ? "insert:" : "update:") + U8(kind.View()));
    }
    // The write-failure events delivered by the main thread's next pump.
    std::vector<std::string> WriteFailures() {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        return failures;
    }
    std::vector<std::string> Lines() const {
        Pyx::MutexLock g(lock);
        return lines;
    }
    std::string LastLine() const {
        Pyx::MutexLock g(lock);
        return lines.empty() ? "" : lines.back();
    }
    void ClearLines() {
        Pyx::MutexLock g(lock);
        lines.clear();
    }
    bool Logged(const std::string& text) {
        Pyx::MutexLock g(lock);
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

// A database file, a core, a database system as the main task's, and a
// connection plus caching query group on the file.
struct DatabaseFixture : ::testing::Test {
    velmora::testing::TempDir dir;
    std::filesystem::path file;
    Capture capture;
    KVRCore core;
    KVRDatabaseSystem system;
    DatabaseTask task{&system};
    KVRDBConnectionSQLite connection;
    KVRLocalQueryGroupSQLite group;

    virtual std::vector<std::string> ExtraSql() { return {}; }
    virtual bool CopyToMemory() { return false; }

    void SetUp() override {
        file = dir / "velmora.db";
        CreateDatabase(file, ExtraSql());
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
        ASSERT_TRUE(connection.Open(P(file.string().c_str()), CopyToMemory()));
        ASSERT_TRUE(group.Init(&connection, true));
    }
    void TearDown() override {
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
    }
    std::string Q(const std::string& sql) { return Query(file, sql); }
};

// ---- sample records

template <class T>
Pyx::AutoReference<T> Make() {
    Pyx::AutoReference<T> r;
    r.Attach(new T);
    return r;
}

template <class T>
Pyx::AutoReference<KVRInfo> AsInfo(const Pyx::AutoReference<T>& r) {
    return Pyx::AutoReference<KVRInfo>(r.Get());
}

inline Pyx::AutoReference<KVRComponentInfo> SampleComponent(int id, int meshFile = 0) {
    auto c = Make<KVRComponentInfo>();
    c->SetComponentID(id);
    if (meshFile) c->SetMeshFileID(meshFile);
    c->SetPropertiesConfigData(P("Größe = \"1\"\nTüren = 2"));
    c->SetIsSlotOption(true);
    c->SetObjectPluginUID(P("{plug-in}"));
    c->SetComponentClassificationID(12);
    c->SetCanGoOnCursor(true);
    c->SetIsVerticalSurface(3);
    c->SetHorizontalSurfaceRuleID(-4);
    c->SetDefaultWallHeight(2.4375);
    c->SetDragHeight(-0.5);
    c->SetCanFlip(true);
    c->SetBoxCentreX(1.25);
    c->SetBoxExtentsZ(0.0);
    c->SetVersionFactor(7);
    c->SetCollisionRuleID(5);
    return c;
}

inline Pyx::AutoReference<KVRMaterialInfo> SampleMaterial(int id, std::vector<int> textures = {}) {
    auto m = Make<KVRMaterialInfo>();
    m->SetMaterialID(id);
    m->SetUsesCIELabTileableDiffuse(true);
    m->SetCieL(53.2);
    m->SetCiea(-1.5);
    m->SetCieb(80.0);
    void (KVRMaterialInfo::*setters[])(const NullType<int>&) = {
        &KVRMaterialInfo::SetTiledDiffuseTextureFileID,      &KVRMaterialInfo::SetTiledBumpTextureFileID,
        &KVRMaterialInfo::SetTiledSpecularTextureFileID,     &KVRMaterialInfo::SetTiledReflectionIntensityTextureFileID,
        &KVRMaterialInfo::SetTiledTranslucencyTextureFileID, &KVRMaterialInfo::SetTiledEmissiveTextureFileID,
        &KVRMaterialInfo::SetSpecificDiffuseTextureFileID,   &KVRMaterialInfo::SetSpecificBumpTextureFileID,
        &KVRMaterialInfo::SetSpecificSpecularTextureFileID,
        &KVRMaterialInfo::SetSpecificReflectionIntensityTextureFileID,
        &KVRMaterialInfo::SetSpecificTranslucencyTextureFileID, &KVRMaterialInfo::SetSpecificEmissiveTextureFileID,
        &KVRMaterialInfo::SetReflectionTextureFileID};
    for (std::size_t i = 0; i < textures.size() && i < 13; ++i)
        if (textures[i]) ((*m).*setters[i])(textures[i]);
    m->SetTiledSpecularColor(P("255,255,255"));
    m->SetTiledSpecularExponent(12.5);
    m->SetSpecificEmissiveColor(P(""));
    m->SetOpacityFactor(0.75);
    m->SetIsGeneric(true);
    m->SetVersionFactor(3);
    return m;
}

inline Pyx::AutoReference<KVRFileInfo> SampleFile(int id, const char* name = nullptr) {
    auto f = Make<KVRFileInfo>();
    f->SetFileID(id);
    f->SetPrimaryResourceDatabaseName(P("Primary.kdb"));
    f->SetSecondaryResourceDatabaseName(P("Secondary.kdb"));
    f->SetName(P(name ? name : ("file" + std::to_string(id) + ".x").c_str()));
    f->SetFileSize(4096 + id);
    f->SetFileTypeID(2);
    return f;
}

}  // namespace kvrdb_testing
