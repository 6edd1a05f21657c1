// Test support of the asset downloads (included by tests only): a home model with a
// real asset database, resource folders, a world with a selection and an undo
// manager, the comms scheduler, the event system, and the web-service stand-in
// serving the fixture catalogue (scripts/make-webservice-fixtures.sh) on loopback.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseTesting.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/database/Sqlite.h"
#include "KVR/online/KVRCommsScheduler.h"
#include "KVR/online/KVRDownloadAssetsJob.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVROnline_testing.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "platform/MessageBox.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRUndoManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/webservice/WebServiceCatalogue.h"
#include "testing/LoopbackWebService.h"
#include "testing/TempDir.h"

namespace kvrdownload_testing {

using namespace kvronline_testing;
namespace fs = std::filesystem;

// The fixture catalogue (scripts/make-webservice-fixtures.sh, made at build time).
inline fs::path Catalogue() { return fs::path(WEBSERVICE_CATALOGUE); }

// The main task, able to name a download manager and comms scheduler.
struct DownloadTask : OnlineTask {
    void Use(KVRDownloadManager* downloads, KVRCommsScheduler* comms) {
        downloadManager = downloads;
        commsScheduler = comms;
    }
    ~DownloadTask() override { Use(nullptr, nullptr); }
};

struct DownloadWorld {
    velmora::testing::TempDir dir;
    fs::path database;
    fs::path userData;
    velmora::platform::ScriptedMessageBoxes boxes;
    Pyx::OS os;
    KVRCore core;
    KVRResourceManager resources;
    KVRWorldManager world;
    KVRUndoManager undo;
    DownloadTask task;
    JobEvents events;
    velmora::testing::LoopbackWebService web;
    velmora::standins::WebServiceCatalogue catalogue{Catalogue()};
    KVRDBConnectionSQLite connection;
    KVRLocalQueryGroupSQLite group;
    KVRCommsScheduler scheduler;

    DownloadWorld() {
        database = dir / "velmora.db";
        userData = dir / "user";
        fs::create_directories(userData);
        SqliteConnection db;
        db.open(database.string());
        KVRDatabaseSchema::Create(db);
        db.close();
        resources.Init(&os, P((dir / "common").string() + "/"), P(userData.string() + "/"));
        core.SetResourceManager(&resources);
        core.SetWorldManager(&world);
        core.SetUndoManager(&undo);
        core.SetOS(&os);
        EXPECT_TRUE(connection.Open(P(database.string()), false));
        EXPECT_TRUE(group.Init(&connection, true));
        core.SetLocalQueryGroup(&group);
        KVRCore::ClearCheckedAssets();
        catalogue.Serve(web);
        EXPECT_TRUE(web.Start());
        EXPECT_TRUE(scheduler.Init(&os, P(database.string())));
    }
    ~DownloadWorld() {
        scheduler.Done();
        web.Stop();
        KVRCore::ClearCheckedAssets();
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
    }

    std::string Base() const { return web.Url("/"); }
    // The settings the catalogue gives (release folders, lower case, "/").
    KVRDownloadSettings Settings() const {
        KVRDownloadSettings s;
        s.fileDownloadURL = P(web.Url("/files/"));
        s.useReleaseSubDirectory = true;
        s.useLowerCase = true;
        s.releaseSubDirectorySeparator = P("/");
        return s;
    }
    // Where downloads of the catalogue's files land.
    fs::path DownloadFolder() const { return userData / "Catalogue SetDownload.ja"; }
    bool Downloaded(const std::string& name) const { return fs::is_regular_file(DownloadFolder() / name); }
    std::size_t DownloadedCount() const {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(DownloadFolder(), ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }
    // Rows of a table that match a condition (plain SQL of the test's own).
    int Count(const std::string& table, const std::string& where = "1") const {
        return kvrdb_testing::CountRows(database, table, where);
    }
    // Pumps the scheduler and the events until `done` holds (bounded).
    template <class Done>
    bool PumpUntil(Done done, int seconds = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            scheduler.Update(0.0f);
            events.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs a job on the comms worker; its completion event.
    JobEvent RunJob(KVRDownloadAssetsJob& job) {
        const std::size_t before = events.Kinds("completed").size();
        scheduler.AddCommsJob(&job);
        EXPECT_TRUE(PumpUntil([&] { return events.Kinds("completed").size() > before; }));
        for (auto it = events.events.rbegin(); it != events.events.rend(); ++it)
            if (it->kind == "completed") return *it;
        return {};
    }
};

}  // namespace kvrdownload_testing
