// The database as the running program uses it from two threads: the main
// thread's query group reading while the comms worker's own group, on its own
// connection to the same file, writes.
#include "KVR/database/KVRDatabaseTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace kvrdb_testing;

struct TwoThreads : DatabaseFixture {
    KVRDBConnectionSQLite workerConnection;
    KVRLocalQueryGroupSQLite workerGroup;
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(workerConnection.Open(P(file.string().c_str()), false));
        ASSERT_TRUE(workerGroup.Init(&workerConnection, true));
        ASSERT_TRUE(group.CreateTempKeywords());
    }
};

TEST_F(TwoThreads, MainReadsWhileTheWorkerWritesBatches) {
    constexpr int kBatches = 60;
    std::atomic<bool> done{false};
    std::atomic<int> workerFailures{0};
    std::thread worker([&] {
        for (int b = 0; b < kBatches; ++b) {
            KVRInfoDynamicArray<KVRInfo> records;
            auto c = SampleComponent(1 + b % 10, 100 + b);  // updates after the first ten
            records.Add(AsInfo(c));
            records.Add(AsInfo(SampleFile(100 + b)));
            if (!workerGroup.UpdateInsertInfos(records)) ++workerFailures;
            if (!workerConnection.ExecuteSQL("INSERT INTO Versions VALUES (?)", {SqliteParameter::MakeInt(1, b)}))
                ++workerFailures;
        }
        done = true;
    });

    int reads = 0;
    int mainFailures = 0;
    while (!done || reads < 20) {
        Pyx::AutoReference<KVRComponentInfo> c;
        group.GetComponentInfo(1 + reads % 10, c);  // may not be written yet
        if (c && c->GetComponentID() != 1 + reads % 10) ++mainFailures;
        KVRInfoDynamicArray<KVRComponentInfo> all;
        if (!group.GetComponentsUserContent(all)) ++mainFailures;
        group.GetMaxBuildNumber();
        if (group.GetDBCurrentJulianDate() == 0.0) ++mainFailures;
        if (!group.InsertTempKeyword(reads, P("k"), 1, 1)) ++mainFailures;
        ++reads;
    }
    worker.join();
    EXPECT_EQ(workerFailures, 0);
    EXPECT_EQ(mainFailures, 0);
    EXPECT_EQ(system.GetErrorText(), u"");  // no statement met a locked database
    EXPECT_EQ(group.GetMaxBuildNumber(), kBatches - 1);
    EXPECT_EQ(Q("SELECT count(*) FROM Components"), "10");
    Pyx::AutoReference<KVRComponentInfo> last;
    ASSERT_TRUE(group.GetComponentInfo(10, last));
    EXPECT_EQ(last->GetMeshFileID().GetValue(), 100 + kBatches - 1);
}

TEST_F(TwoThreads, AReaderWaitsForAnotherConnectionsWrite) {
    // Another program holds the file exclusively with an uncommitted build
    // number; the main thread's read must wait for the commit, not fail.
    SqliteConnection other;
    other.open(file.string());
    other.executenonquery("BEGIN EXCLUSIVE");
    other.executenonquery("INSERT INTO Versions VALUES (777)");
    SqliteConnection impatient;  // a connection that does not wait is refused meanwhile
    impatient.open(file.string());
    EXPECT_THROW(impatient.executenonquery("SELECT count(*) FROM Versions"), std::runtime_error);

    std::atomic<bool> started{false};
    std::atomic<int> seen{-1};
    std::thread reader([&] {
        started = true;
        seen = group.GetMaxBuildNumber();
    });
    while (!started) std::this_thread::yield();
    // Hold the lock a little longer so the reader meets it; nothing here is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other.executenonquery("COMMIT");
    reader.join();
    EXPECT_EQ(seen, 777);
    EXPECT_EQ(system.GetErrorText(), u"");
}

TEST(DatabaseErrorRecordThreads, WorkerReportsWhileTheUserInterfaceShows) {
    KVRCore core;
    KVRDatabaseSystem system;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            system.SetError(i % 2 ? u"ERROROCCURREDACCESSINGLOCALDATABASE" : u"Success");
            system.SetWarning(u"Local Database is write protected.");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        system.DisplayError();
        system.DisplayWarning();
    }
    worker.join();
    system.DisplayError();
    for (const auto& n : core.GetNotifications()) {
        EXPECT_NE(n.key, u"Success");
        EXPECT_FALSE(n.key.empty());
    }
}

}  // namespace
