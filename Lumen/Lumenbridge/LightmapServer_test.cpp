// The bridge through the real lightmap server program: the same room baked in
// process and through the server, the handshake, the interface limit, forged
// messages, killed servers, and what is left behind in the runtime folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/LightmapAPIEXE.h"
#include "Lumen/Lumenbridge/LightmapLoader.h"
#include "Lumen/Lumenbridge/LightmapScene_testing.h"
#include "Lumen/Lumenbridge/lmIPCInterface.h"
#include "Lumen/Lumenbridge/lmIPCManager.h"
#include "Lumen/Lumenbridge/lmIPCMessages.h"
#include "Lumen/Lumenbridge/lmIPCProtocol.h"
#include "Lumen/Lumenbridge/lmIPCServer.h"
#include "Lumen/Lumenbridge/lmInterfaceEventNames.h"
#include "Lumen/Lumenbridge/lmInterfaceEventSender.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/Deadline.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

// A test that its runner kills still leaves the lines it wrote.
const bool kOutputLineByLine = velmora::testing::WriteOutputLineByLine();

using namespace lmtest;
namespace fs = std::filesystem;
using lmif::lmIPCManager;

std::atomic<int> g_failureEvents{0};
void CountFailure(const Pyx::PString&, int schedule, const Pyx::SendInfo*) {
    if (schedule == 1) ++g_failureEvents;
}

template <class F>
bool WaitUntil(F done, int seconds = 20) {
    return velmora::testing::PollUntil(std::chrono::steady_clock::now() + std::chrono::seconds(seconds), done);
}

// The state letter of a process in /proc ('T' when stopped).
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

bool SameBitmaps(const Pyx::Array<Pyx::Bitmap>& a, const Pyx::Array<Pyx::Bitmap>& b) {
    if (a.GetCount() != b.GetCount()) return false;
    for (uint32_t k = 0; k < a.GetCount(); ++k) {
        if (a[k].GetWidth() != b[k].GetWidth() || a[k].GetHeight() != b[k].GetHeight()) return false;
        if ((a[k].GetPtr() == nullptr) != (b[k].GetPtr() == nullptr)) return false;
        if (a[k].GetPtr() &&
            std::memcmp(a[k].GetPtr(), b[k].GetPtr(), std::size_t(a[k].GetWidth()) * a[k].GetHeight() * 4) != 0)
            return false;
    }
    return true;
}

template <class T>
bool SameRecords(const Pyx::Array<T>& a, const Pyx::Array<T>& b) {
    return a.GetCount() == b.GetCount() &&
           (a.GetCount() == 0 || std::memcmp(&a[0], &b[0], a.GetCount() * sizeof(T)) == 0);
}

// Bakes the room on `api`, the bake waited for within `deadline`; a failure
// names the step that failed.
::testing::AssertionResult BakeRoom(lmif::LightmapAPI& api, Pyx::OS& os, Outputs& out,
                                    const velmora::testing::Deadline& deadline) {
    InterfacePtr i(api.CreateInterface(&os, 42));
    if (!i) return ::testing::AssertionFailure() << "the server gave no interface";
    FeedRoom(*i);
    if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "the server did not take the room";
    if (!i->StartLightmapping("room")) return ::testing::AssertionFailure() << "the bake did not start";
    if (::testing::AssertionResult finished = WaitFinished(*i, deadline); !finished) return finished;
    out.Read(*i);
    i->DestroyProcess();
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult BakeRoom(lmif::LightmapAPI& api, Pyx::OS& os, Outputs& out) {
    const velmora::testing::Deadline deadline = velmora::testing::Deadline::OfThisTest();
    return BakeRoom(api, os, out, deadline);
}

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        // The bridge's log lines, for the messages of failures.
        Pyx::Log::SetConsole([this](std::u16string_view line) {
            std::lock_guard<std::mutex> hold(logLock);
            log += Pyx::N(std::u16string(line)) + "\n";
        });
        lmif::lmInterfaceEventNames::SetSender(&CountFailure);
        g_failureEvents = 0;
        os.GetOptions().Init(u"test", u"-lmIPCTimeout=3000");
    }
    void TearDown() override {
        Pyx::Log::SetConsole(nullptr);
        lmif::lmInterfaceEventNames::SetSender(nullptr);
        unsetenv("VELMORA_LUMENCALC_FAULT");
    }
    // Named objects, sockets and option files of the bridge still present,
    // but for those of the connection `live` of `api`, when given.
    std::vector<std::string> LeftBehind(const lmif::LightmapAPIEXE* api = nullptr) const {
        const std::string live = api && api->GetManager() ? Pyx::N(api->GetManager()->GetConnection()) : "";
        const std::string options = api ? Pyx::N(api->GetOptionsFile()) : "";
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator("/dev/shm")) {
            const std::string n = e.path().filename().string();
            if (!live.empty() && n.find(live) != std::string::npos) continue;
            for (const std::string& c : connections)
                if (n.find(c) != std::string::npos) left.push_back(n);
        }
        for (const fs::path& dir : {folders.runtime(), folders.temp()}) {
            if (!fs::exists(dir)) continue;
            for (const auto& e : fs::recursive_directory_iterator(dir)) {
                const std::string n = e.path().string();
                if (e.is_directory() || (!live.empty() && n.find(live) != std::string::npos) || n == options) continue;
                left.push_back(n);
            }
        }
        return left;
    }
    void Remember(lmif::LightmapAPIEXE& api) {
        if (api.GetManager()) connections.push_back(Pyx::N(api.GetManager()->GetConnection()));
    }

    std::string Log() {
        std::lock_guard<std::mutex> hold(logLock);
        return "the bridge's log:\n" + log;
    }

    velmora::testing::ScopedFolders folders;
    Pyx::OS os;
    std::vector<std::string> connections;
    std::mutex logLock;
    std::string log;
};

TEST_F(Server, BakesTheSameRoomAsInProcessAndLeavesNothingBehind) {
    Outputs local;
    {
        Pyx::OS inProcess;
        inProcess.GetOptions().Init(u"test", u"-nolumenhost");
        lmif::LightmapAPIDLL dll;
        ASSERT_TRUE(dll.Load(&inProcess));
        ASSERT_TRUE(BakeRoom(dll, inProcess, local));
    }
    Outputs remote;
    {
        // The server program is found beside the bridge, never in the current folder.
        const fs::path here = fs::current_path();
        fs::current_path(folders.temp());
        lmif::LightmapAPIEXE exe;
        const bool loaded = exe.Load(&os);
        fs::current_path(here);
        ASSERT_TRUE(loaded);
        Remember(exe);
        EXPECT_EQ(exe.GetManager()->GetState(), lmIPCManager::kRunning);
        // The options file and every named object of the connection are the user's alone.
        const auto foreign = fs::perms::group_all | fs::perms::others_all;
        EXPECT_EQ(fs::status(Pyx::N(exe.GetOptionsFile())).permissions() & foreign, fs::perms::none);
        int named = 0;
        for (const auto& e : fs::directory_iterator("/dev/shm")) {
            if (e.path().filename().string().find(connections.back()) == std::string::npos) continue;
            ++named;
            EXPECT_EQ(e.status().permissions() & foreign, fs::perms::none) << e.path();
        }
        EXPECT_GE(named, 2) << "the queue and the semaphore at least";
        {
            InterfacePtr i(exe.CreateInterface(&os, 42));
            ASSERT_NE(i, nullptr);
            // Options and status come straight from the process block.
            ASSERT_NE(i->GetOptions(), nullptr);
            EXPECT_EQ(i->GetOptions()->initValue, 42u);
            FeedRoom(*i);
            ASSERT_TRUE(i->StartLightmapping(nullptr));
            ASSERT_TRUE(WaitFinished(*i));
            for (int s = 0; s < 10; ++s) EXPECT_EQ(i->GetProgress(s), 100) << "stage " << s;
            EXPECT_EQ(i->GetProgress(10), 0);
            EXPECT_EQ(i->GetProgress(-1), 0);
            remote.Read(*i);
            i->DestroyProcess();
        }
        exe.GlobalShutdown();
        ASSERT_TRUE(WaitUntil([&] { return !exe.GetServerProcess()->IsAlive(); }));
    }
    ASSERT_EQ(local.maps.GetCount(), 3u);
    EXPECT_TRUE(SameBitmaps(local.maps, remote.maps)) << "the server's lightmaps differ from the in-process ones";
    EXPECT_EQ(remote.maps[2].GetPtr(), nullptr) << "the empty lightmap keeps its place";
    EXPECT_TRUE(SameRecords(local.objects, remote.objects));
    EXPECT_TRUE(SameRecords(local.groups, remote.groups));
    EXPECT_TRUE(SameRecords(local.polys, remote.polys));
    EXPECT_TRUE(SameRecords(local.lightmaps, remote.lightmaps));
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

TEST_F(Server, OptionsFileCarriesOnlyWhatTheServerNeeds) {
    os.GetOptions().Init(u"test",
                         u"-lmForceSSE -lumenhost=x -lumenhost64 -password=secret -logfile=/var/log/v/velmora.log");
    const std::string text = lmif::LightmapAPIEXE::OptionsText(&os, u"1a.00ff");
    EXPECT_NE(text.find("lmForceSSE"), std::string::npos);
    EXPECT_NE(text.find("lmIPCConnection=1a.00ff"), std::string::npos);
    EXPECT_NE(text.find("-logfile=/var/log/v/KVRLMLog.txt\n"), std::string::npos);
    for (const char* absent : {"lumenhost", "secret", "velmora.log"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

TEST_F(Server, HandshakeGoesFromCreatedToAttachedToRunningAndTheClientEndsIt) {
    const std::u16string name = lmIPCManager::NewConnectionName();
    connections.push_back(Pyx::N(name));
    auto client = std::make_unique<lmIPCManager>(&os, false, name);
    ASSERT_TRUE(client->Initialize());
    EXPECT_EQ(client->GetState(), lmIPCManager::kCreated);
    {
        lmIPCManager server(&os, true, name);
        ASSERT_TRUE(server.Initialize());
        EXPECT_EQ(client->GetState(), lmIPCManager::kAttached);
        lmif::LightmapAPIDLL dll;
        ASSERT_TRUE(dll.Load(&os));
        lmif::lmIPCServer handler(&os, &dll, server.GetInterface());
        std::thread run([&] { server.RunServer(&handler); });
        EXPECT_TRUE(WaitUntil([&] { return client->GetState() == lmIPCManager::kRunning; }));
        client.reset();  // "shut down": the server's command thread ends the server
        run.join();
    }
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});

    // A state word with a wrong tag is never attached.
    const std::u16string other = lmIPCManager::NewConnectionName();
    connections.push_back(Pyx::N(other));
    lmIPCManager c2(&os, false, other);
    ASSERT_TRUE(c2.Initialize());
    static_cast<uint8_t*>(c2.GetIPCQueue()->GetSharedBytesAt(0, 12))[0] ^= 0xFF;
    lmIPCManager s2(&os, true, other);
    EXPECT_FALSE(s2.Initialize());
    EXPECT_EQ(c2.GetState(), lmIPCManager::kCreated);
}

TEST_F(Server, TwelveInterfacesAtATimeAndTheThirteenthIsRefused) {
    lmif::LightmapAPIEXE exe;
    ASSERT_TRUE(exe.Load(&os));
    Remember(exe);
    std::vector<InterfacePtr> held;
    for (int k = 0; k < 12; ++k) {
        held.emplace_back(exe.CreateInterface(&os, k));
        ASSERT_NE(held.back(), nullptr) << k;
        EXPECT_EQ(held.back()->GetOptions()->initValue, uint32_t(k));
    }
    EXPECT_EQ(InterfacePtr(exe.CreateInterface(&os, 12)), nullptr);
    EXPECT_TRUE(exe.GetManager()->IsProcessHealthy()) << "a refused interface is not a failure of the server";
    held.erase(held.begin() + 3);
    InterfacePtr again(exe.CreateInterface(&os, 99));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetOptions()->initValue, 99u);
}

// A forged message on one connection ends that server and nothing else.
TEST_F(Server, ForgedMessagesCloseOnlyTheirOwnConnection) {
    using namespace lmif::ipc;
    lmif::LightmapAPIEXE bystander;
    ASSERT_TRUE(bystander.Load(&os));
    Remember(bystander);
    InterfacePtr kept(bystander.CreateInterface(&os, 1));
    ASSERT_NE(kept, nullptr);

    struct Forgery {
        const char* what;
        void (*make)(lmif::lmIPCInterface& ipc, uint64_t handle);
    };
    const Forgery forgeries[] = {
        {"unknown handle", [](lmif::lmIPCInterface& ipc, uint64_t handle) {
             uint8_t* m = ipc.NewMessage(16);
             EncodePlain(m, kBeginObject, handle ^ (uint64_t(7) << 32));
             ipc.QueueRequest(m);
         }},
        {"text offset past the end", [](lmif::lmIPCInterface& ipc, uint64_t handle) {
             uint8_t* m = ipc.NewMessage(SetMaterialSize(4, 4));
             EncodeSetMaterial(m, handle, "abc", 4, "def", 4, {}, {}, 1, 0);
             PutU32(m, 124, 4000);
             PutResponseName(m, ResponseEventName(1, 1));
             ipc.QueueRequest(m);
         }},
        {"message shorter than its size", [](lmif::lmIPCInterface& ipc, uint64_t handle) {
             uint8_t* m = ipc.NewMessage(40);
             PutHeader(m, kSetPolyVertex, handle);
             ipc.QueueRequest(m);
         }},
        {"pixel count that overflows", [](lmif::lmIPCInterface& ipc, uint64_t handle) {
             uint8_t* m = ipc.NewMessage(SetTextureSize(2));
             EncodeSetTexture(m, handle, "t", 2, 0x10000, 0x10001);
             ipc.QueueRequest(m);
         }},
        {"size table that differs from the server's", [](lmif::lmIPCInterface& ipc, uint64_t) {
             uint32_t sizes[kMessageCount];
             std::memcpy(sizes, lmif::lmIPCCommand::messageSizes, sizeof sizes);
             sizes[kSetPolyVertex] += 4;
             ipc.QueueRequest(new (ipc) lmif::ValidateMessageSizeMsg(sizes));
         }},
    };
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        lmif::LightmapAPIEXE victim;
        ASSERT_TRUE(victim.Load(&os));
        Remember(victim);
        InterfacePtr i(victim.CreateInterface(&os, 1));
        ASSERT_NE(i, nullptr);
        // The handle the server gave, read through the interface's own message.
        uint64_t handle = 0;
        {
            lmif::lmIPCInterface& ipc = *victim.GetManager()->GetInterface();
            const uint8_t* block = ipc.GetProcessBlock(0);
            handle = GetU64(block, lmif::lmIPCInterface::kOwnerOffset);
            ASSERT_NE(handle, 0u);
            f.make(ipc, handle);
        }
        EXPECT_TRUE(WaitUntil([&] { return !victim.GetServerProcess()->IsAlive(); }));
        EXPECT_FALSE(victim.GetManager()->IsProcessHealthy());
        EXPECT_EQ(i->SetMaterial("m", "", {1, 1, 1}, {0, 0, 0}, 1, 0), 0);
    }
    // A message with an id no build knows is dropped; the connection goes on.
    {
        lmif::lmIPCInterface& ipc = *bystander.GetManager()->GetInterface();
        uint8_t* m = ipc.NewMessage(16);
        PutHeader(m, kMessageCount, 0);
        ASSERT_TRUE(ipc.QueueRequest(m));
    }
    // The other connection goes on.
    EXPECT_TRUE(bystander.GetManager()->IsProcessHealthy());
    EXPECT_EQ(kept->SetMaterial("m", "", {1, 1, 1}, {0, 0, 0}, 1, 0), 1);
}

// A client that goes without saying "shut down" (its state word says the server
// died) still ends the server: its end of the pipe closes.
TEST_F(Server, TheServerEndsWhenTheClientsEndOfThePipeCloses) {
    const std::u16string name = lmIPCManager::NewConnectionName();
    connections.push_back(Pyx::N(name));
    auto client = std::make_unique<lmIPCManager>(&os, false, name);
    ASSERT_TRUE(client->Initialize());
    lmIPCManager server(&os, true, name);
    ASSERT_TRUE(server.Initialize());
    lmif::LightmapAPIDLL dll;
    ASSERT_TRUE(dll.Load(&os));
    lmif::lmIPCServer handler(&os, &dll, server.GetInterface());
    std::atomic<bool> ended{false};
    std::thread run([&] {
        server.RunServer(&handler);
        ended = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return client->GetState() == lmIPCManager::kRunning; }));
    client->ProcessFailure();
    ASSERT_EQ(client->GetState(), lmIPCManager::kServerDied);
    client.reset();
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }));
    if (!ended) server.ServerShutdown();
    run.join();
}

// A server that stops answering: the blocking request gives up after the IPC
// time-out, the connection is used no more (later calls fail at once, late data
// can reach nobody), and the next interface comes from a new server while the
// old connection's queue and names go.
TEST_F(Server, ABlockingRequestThatTimesOutLeadsToANewServer) {
    os.GetOptions().Init(u"test", u"-lmIPCTimeout=300");
    lmif::LightmapAPIEXE exe;
    ASSERT_TRUE(exe.Load(&os));
    Remember(exe);
    InterfacePtr i(exe.CreateInterface(&os, 1));
    ASSERT_NE(i, nullptr);
    const pid_t stopped = pid_t(exe.GetServerProcess()->GetProcessId());
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(stopped) == 'T'; }));
    Pyx::Array<Pyx::Bitmap> maps;
    i->GetOutputLightMapTextures(maps);
    EXPECT_EQ(maps.GetCount(), 0u);
    EXPECT_FALSE(exe.GetManager()->IsProcessHealthy());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(i->AddOmniLight({1, 1, 1}, {1, 1, 1}, 1, 1, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250)) << "no second wait";
    i.reset();
    InterfacePtr fresh(exe.CreateInterface(&os, 2));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(pid_t(exe.GetServerProcess()->GetProcessId()), stopped);
    EXPECT_EQ(fresh->GetOptions()->initValue, 2u);
    EXPECT_EQ(fresh->SetMaterial("m", "", {1, 1, 1}, {0, 0, 0}, 1, 0), 1);
    EXPECT_EQ(LeftBehind(&exe), std::vector<std::string>{});
    EXPECT_NE(kill(stopped, 0), 0) << "the stopped server was ended";
    fresh.reset();
    Remember(exe);
}

// A server that lies about its output: counts past any bake are not believed
// (nothing is allocated for them) and a transfer cut short leaves the caller's
// arrays as they were; either way the connection is used no more.
TEST_F(Server, OutputCountsPastAnyBakeAndCutTransfersChangeNothing) {
    for (const char* lie : {"geometry-overcount", "geometry-cut", "lightmaps-overcount"}) {
        SCOPED_TRACE(lie);
        setenv("LUMENHOST_LIE", lie, 1);
        os.GetOptions().Init(u"test", Pyx::W(std::string("-lmIPCTimeout=3000 -lumenhost=") + LUMENHOST_LIAR));
        lmif::LightmapAPIEXE exe;
        ASSERT_TRUE(exe.Load(&os));
        Remember(exe);
        InterfacePtr i(exe.CreateInterface(&os, 1));
        ASSERT_NE(i, nullptr);
        Pyx::Array<lmif::lmOutputObject> objects;
        Pyx::Array<lmif::lmOutputGroup> groups;
        Pyx::Array<lmif::lmOutputPoly> polys;
        Pyx::Array<lmif::lmOutputLightmap> lightmaps;
        lmif::lmOutputObject kept{};
        std::memset(&kept, 0x5A, sizeof kept);
        objects.Add(kept);
        Pyx::Array<Pyx::Bitmap> maps;
        if (std::string(lie) == "lightmaps-overcount") {
            i->GetOutputLightMapTextures(maps);
        } else {
            i->GetOutputGeometry(objects, groups, polys, lightmaps);
        }
        EXPECT_EQ(maps.GetCount(), 0u);
        ASSERT_EQ(objects.GetCount(), 1u);
        EXPECT_EQ(std::memcmp(&objects[0], &kept, sizeof kept), 0);
        EXPECT_EQ(groups.GetCount() + polys.GetCount() + lightmaps.GetCount(), 0u);
        EXPECT_FALSE(exe.GetManager()->IsProcessHealthy());
    }
    unsetenv("LUMENHOST_LIE");
}

TEST_F(Server, AServerWithoutABakerBuildIsNotStartedAgain) {
    os.GetOptions().Init(u"test", u"-lmDllPath=/nonexistent/builds");
    lmif::LightmapAPIEXE exe;
    EXPECT_FALSE(exe.Load(&os));
    Remember(exe);
    ASSERT_NE(exe.GetManager(), nullptr);
    EXPECT_TRUE(exe.GetManager()->GetDLLLoadFailed());
    EXPECT_EQ(exe.CreateInterface(&os, 1), nullptr);
    EXPECT_EQ(exe.GetServerProcess(), nullptr) << "no second server was started";
}

TEST_F(Server, AServerThatNeverAnswersIsKilledAfterTheStartUpLimit) {
    // A program that takes the options and then does nothing.
    const fs::path silent = folders.app() / "silent";
    {
        std::ofstream(silent) << "#!/bin/sh\nexec sleep 60\n";
    }
    fs::permissions(silent, fs::perms::owner_all);
    os.GetOptions().Init(u"test", Pyx::W("-lumenhost=" + silent.string()));
    lmIPCManager::SetStartLimitForTesting(300);
    lmif::LightmapAPIEXE exe;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(exe.Load(&os));
    lmIPCManager::SetStartLimitForTesting(lmIPCManager::kDefaultStartLimitMs);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    Remember(exe);
    EXPECT_EQ(exe.GetServerProcess(), nullptr);
}

// The server killed at random points of a bake, many times: each time the dead
// server is reported, calls on the old interface fail at once, and the next
// bake restarts the server and gives the same lightmaps. On a busy machine the
// test takes its time: its waits follow the server (the state word, the bake's
// progress) within a limit of its own, well inside the test runner's.
TEST_F(Server, KilledAtRandomPointsTheServerIsRestartedAndTheNextBakeCompletes) {
    const velmora::testing::Deadline deadline = velmora::testing::Deadline::OfThisTest();
    using velmora::testing::WaitUntil;
    setenv("VELMORA_LUMENCALC_FAULT", "slow", 1);
    lmif::LightmapAPIEXE exe;
    ASSERT_TRUE(exe.Load(&os)) << Log();
    Remember(exe);
    Outputs reference;
    ASSERT_TRUE(BakeRoom(exe, os, reference, deadline)) << "the first bake\n" << Log();
    std::mt19937 random(2026);
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int events = g_failureEvents.load();
        InterfacePtr i(exe.CreateInterface(&os, 42));
        ASSERT_NE(i, nullptr) << Log();
        Remember(exe);
        Pyx::Process* server = exe.GetServerProcess();
        const pid_t pid = pid_t(server->GetProcessId());
        const int point = int(random() % 3);
        if (point >= 1) FeedRoom(*i);
        if (point == 2) {
            ASSERT_TRUE(i->StartLightmapping("room"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_TRUE(WaitUntil(deadline, "the state word to say the killed server died",
                              [&] { return exe.GetManager()->GetState() == lmIPCManager::kServerDied; }))
            << Log();
        EXPECT_TRUE(WaitUntil(deadline, "the report of the dead server",
                              [&] { return g_failureEvents.load() == events + 1; }));
        // Everything on the dead connection fails at once, without waiting.
        const auto before = std::chrono::steady_clock::now();
        Pyx::Array<Pyx::Bitmap> maps;
        i->GetOutputLightMapTextures(maps);
        EXPECT_EQ(maps.GetCount(), 0u);
        EXPECT_FALSE(i->BeginObject());
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        Outputs again;
        ASSERT_TRUE(BakeRoom(exe, os, again, deadline)) << "the bake after the restart\n" << Log();
        Remember(exe);
        EXPECT_TRUE(SameBitmaps(reference.maps, again.maps));
        // The interface of the killed server, kept across the restart, belongs to
        // no server: it sends nothing, answers nothing and reads no block of the new one.
        EXPECT_EQ(i->GetOptions(), nullptr);
        EXPECT_FALSE(i->IsProcessFinished());
        EXPECT_FALSE(i->StartLightmapping("stale"));
        EXPECT_EQ(i->SetMaterial("m", "", {1, 1, 1}, {0, 0, 0}, 1, 0), 0);
        i.reset();
        // Of the killed connection nothing is left: no named object, socket or options file.
        EXPECT_EQ(LeftBehind(&exe), std::vector<std::string>{});
    }
    exe.GlobalShutdown();
    ASSERT_TRUE(WaitUntil(deadline, "the server's end after the global shutdown",
                          [&] { return !exe.GetServerProcess()->IsAlive(); }));
}

// A blocking reply is waited for while the server works on it: a server that
// uses the processor past the IPC time-out (a busy machine gives it its turn
// late) is given more time-outs, and its answer is taken with the connection
// kept; one that works on without answering is given up after ten time-outs.
// What counts is the thread that answers: a server whose answering thread is
// stuck on a lock while another of its threads works is given up after the
// first time-out in which the answering thread did nothing (at most two), not
// after ten. (A stopped server is given up after one: the test above with SIGSTOP.)
TEST_F(Server, AServerThatWorksPastTheTimeOutIsWaitedForUpToTenTimeOuts) {
    struct Case {
        const char* name;
        int timeoutMs;
        const char* lie;  // how the server handles SetMaterial (LumenhostLiar.cpp)
        int result;
        bool healthy;
        int mostTimeOuts;  // the most time-outs waited for a server given up (0: ten and a margin)
    } cases[] = {
        {"answered after more than two time-outs of work", 250, "busy-answer:600", 1, true, 0},
        {"working without an answer", 150, "busy-answer:0", 0, false, 0},
        {"stuck on a lock while another thread works", 500, "stuck-while-busy", 0, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::testing::ScopedEnv lie("LUMENHOST_LIE", c.lie);
        os.GetOptions().Init(u"test", Pyx::W("-lmIPCTimeout=" + std::to_string(c.timeoutMs) +
                                             " -lumenhost=" + LUMENHOST_LIAR));
        lmif::LightmapAPIEXE exe;
        ASSERT_TRUE(exe.Load(&os)) << Log();
        Remember(exe);
        InterfacePtr i(exe.CreateInterface(&os, 1));
        ASSERT_NE(i, nullptr) << Log();
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(i->SetMaterial("m", "", {1, 1, 1}, {0, 0, 0}, 1, 0), c.result) << Log();
        const auto waited = std::chrono::steady_clock::now() - before;
        EXPECT_EQ(exe.GetManager()->IsProcessHealthy(), c.healthy);
        if (!c.healthy) {
            EXPECT_GE(waited, std::chrono::milliseconds(c.timeoutMs));
            EXPECT_LT(waited, std::chrono::seconds(30)) << "given up after at most ten time-outs";
            if (c.mostTimeOuts > 0)
                EXPECT_LT(waited, std::chrono::milliseconds(c.mostTimeOuts * c.timeoutMs))
                    << "the answering thread did no work: given up without the ten time-outs a working server gets";
        }
    }
}

TEST_F(Server, NothingIsLeftBehindAfterKilledServers) {
    // The runtime folders after the restarts of the test above, in a run of their own.
    {
        lmif::LightmapAPIEXE exe;
        ASSERT_TRUE(exe.Load(&os));
        for (int k = 0; k < 3; ++k) {
            Remember(exe);
            ASSERT_EQ(kill(pid_t(exe.GetServerProcess()->GetProcessId()), SIGKILL), 0);
            ASSERT_TRUE(WaitUntil([&] { return exe.GetManager()->GetState() == lmIPCManager::kServerDied; }));
            InterfacePtr i(exe.CreateInterface(&os, 1));
            ASSERT_NE(i, nullptr);
        }
        Remember(exe);
    }
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// The report of a dead server comes from the process watch's thread; through
// the engine's event system it keeps its schedule, waits in the queue and
// reaches the listeners on the main thread when the loop pumps.
class FailureListener {
public:
    void On(const Pyx::PString& name, Pyx::EventMsgBase* payload) {
        Pyx::MutexLock g(mutex);
        names.push_back(name);
        threads.push_back(std::this_thread::get_id());
        payloads.push_back(payload);
        const Pyx::SendInfo* info = Pyx::EventSystem::GetSingleton()->GetCurrentSendInfo();
        files.push_back(info && info->file ? info->file : "");
    }
    Pyx::CheckedMutex mutex;
    std::vector<Pyx::PString> names;
    std::vector<std::thread::id> threads;
    std::vector<Pyx::EventMsgBase*> payloads;
    std::vector<std::string> files;
};

TEST_F(Server, ADeadServerIsReportedToListenersOnTheMainThread) {
    Pyx::EventSystem::StaticInit();
    Pyx::EventSystem* events = Pyx::EventSystem::GetSingleton();
    events->SetMainThread();
    FailureListener listener;
    Pyx::EventCallBackExternal callback(new Pyx::EventCallCppP<FailureListener>(
        Pyx::PString(u"FailureListener::On"), &listener, &FailureListener::On));
    events->ExpressInterest(lmif::lmInterfaceEventNames::ServerExeFailureEvent, callback, true);
    lmif::lmInterfaceEventNames::SetSender(&lmif::SendThroughEventSystem);
    {
        lmif::LightmapAPIEXE exe;
        ASSERT_TRUE(exe.Load(&os));
        Remember(exe);
        ASSERT_EQ(kill(pid_t(exe.GetServerProcess()->GetProcessId()), SIGKILL), 0);
        ASSERT_TRUE(WaitUntil([&] { return exe.GetManager()->GetState() == lmIPCManager::kServerDied; }));
        // Sent from the watch's thread: queued, nobody called yet.
        ASSERT_TRUE(WaitUntil([&] { return events->PendingCount() == 1; }));
        {
            Pyx::MutexLock g(listener.mutex);
            EXPECT_TRUE(listener.names.empty()) << "delivered off the main thread";
        }
        EXPECT_EQ(events->ProcessQueue(), 1u);
    }
    lmif::lmInterfaceEventNames::SetSender(nullptr);
    ASSERT_EQ(listener.names.size(), 1u);
    EXPECT_EQ(listener.names[0], Pyx::PString(u"lmIfaceServerExeFailure"));
    EXPECT_EQ(listener.threads[0], std::this_thread::get_id());
    EXPECT_EQ(listener.payloads[0], nullptr);
    EXPECT_NE(listener.files[0].find("lmIPCManager.cpp"), std::string::npos) << listener.files[0];
    Pyx::EventSystem::StaticShutdown();
}

// The child's part of the next test, run in a process of its own: loads the
// default back end through the loader, makes a blocking request (which makes
// the connection's reply event), reports its server and connection, and exits
// the process the normal way, so the loader deletes its back end at exit.
TEST(LoaderExitChild, LoadsTheServerAndExits) {
    const char* report = std::getenv("LUMENBRIDGE_EXIT_CHILD");
    if (report == nullptr) GTEST_SKIP() << "the child of LoaderDrivenExitEndsTheServerAndLeavesNothingBehind";
    static Pyx::OS os;
    lmif::LightmapLoader* loader = lmif::LightmapLoader::Get();
    if (!loader->Load(&os)) std::_Exit(3);
    auto* exe = dynamic_cast<lmif::LightmapAPIEXE*>(loader->GetLightmapAPI());
    if (exe == nullptr) std::_Exit(4);
    {
        InterfacePtr i(exe->CreateInterface(&os, 1));
        if (!i || i->AddOmniLight({1, 2, 3}, {1, 1, 1}, 5, 1, 0) != 1) std::_Exit(5);
    }
    std::ofstream(report) << exe->GetServerProcess()->GetProcessId() << " "
                          << Pyx::N(exe->GetManager()->GetConnection()) << "\n";
    std::exit(0);
}

TEST_F(Server, LoaderDrivenExitEndsTheServerAndLeavesNothingBehind) {
    const fs::path report = folders.root() / "child.txt";
    velmora::testing::ScopedEnv child("LUMENBRIDGE_EXIT_CHILD", report.string());
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LoaderExitChild.LoadsTheServerAndExits";
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a fault at exit (the sanitizer's report is in the test's output)";

    pid_t server = 0;
    std::string connection;
    std::ifstream(report) >> server >> connection;
    ASSERT_GT(server, 0);
    ASSERT_FALSE(connection.empty());
    connections.push_back(connection);
    // The server was told to end (or killed) before the child exited; the child
    // leaves it to init, which reaps it.
    EXPECT_TRUE(WaitUntil([&] { return kill(server, 0) != 0 || ProcessState(server) == 'Z'; }, 5));
    fs::remove(report);
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

}  // namespace
