// The lightmap server against its peers, side by side: a blocking request
// round trip through the server (AddOmniLight: message, the server's answer
// through the named event, each side looking for it a moment before it sleeps)
// against a ping-pong of a message of the same size over a Unix-domain socket
// with a peer process, whose sides block or look the same way; and the room
// baked through the server against the same bake in process.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "Lumen/Lumenbridge/LightmapAPIDLL.h"
#include "Lumen/Lumenbridge/LightmapAPIEXE.h"
#include "Lumen/Lumenbridge/LightmapScene_testing.h"
#include "Lumen/Lumenbridge/lmIPCCommand.h"
#include "Pyx/PyxBasis/PyxOS.h"

namespace {

using namespace lmtest;

void BM_ServerRequestRoundTrip(benchmark::State& state) {
    Pyx::OS os;
    lmif::LightmapAPIEXE exe;
    if (!exe.Load(&os)) {
        state.SkipWithError("the server did not start");
        return;
    }
    {
        InterfacePtr i(exe.CreateInterface(&os, 1));
        for (auto _ : state) {
            const int id = i->AddOmniLight({1, 2, 3}, {1, 1, 1}, 5, 1, 0);
            benchmark::DoNotOptimize(id);
        }
    }
    exe.GlobalShutdown();
}

// Receives exactly `size` bytes. With `look` above zero it first looks without
// blocking (a PollStep between looks) for that long, as the server's requests
// and answers are waited for, and only then blocks.
bool Receive(int fd, char* buffer, std::size_t size, std::chrono::microseconds look) {
    const auto until = std::chrono::steady_clock::now() + look;
    std::size_t got = 0;
    while (got < size) {
        const bool polling = look.count() > 0 && std::chrono::steady_clock::now() < until;
        const ssize_t n = recv(fd, buffer + got, size - got, polling ? MSG_DONTWAIT : 0);
        if (n > 0) {
            got += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            lmif::PollStep();
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A message of AddOmniLight's size to a peer process and back over a Unix-domain
// socket. Argument "poll": 0, both sides block in recv; 1, both sides look for
// the message first the way ours does (the caller for 200 us, the server for
// 50 us), so that the pair compares the transports and not the waits.
void BM_UnixSocketPingPong(benchmark::State& state) {
    constexpr std::size_t kSize = 160;  // the size of AddOmniLightMsg
    const bool poll = state.range(0) != 0;
    const std::chrono::microseconds callerLook{poll ? 200 : 0}, serverLook{poll ? 50 : 0};
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::vector<char> buffer(kSize);
        while (Receive(fds[1], buffer.data(), kSize, serverLook))
            if (send(fds[1], buffer.data(), kSize, MSG_NOSIGNAL) != ssize_t(kSize)) break;
        _exit(0);
    }
    close(fds[1]);
    std::vector<char> out(kSize, 0x5A), in(kSize);
    for (auto _ : state) {
        if (send(fds[0], out.data(), kSize, MSG_NOSIGNAL) != ssize_t(kSize) ||
            !Receive(fds[0], in.data(), kSize, callerLook)) {
            state.SkipWithError("the peer is gone");
            break;
        }
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
}

// The two ways a caller can wait for the finished flag, timed on both sides
// (the benchmarks' argument "watch"); the summary compares each side's better
// one. 0: a sleep of 100 us between looks (the tests' 10 ms would measure the
// polling step rather than the bake). 1: watching without sleeping (a few pause
// hints, then the processor offered to whoever waits for it), which spares the
// wake-ups: each that lands on a processor running one of the server's baking
// threads costs a switch between processes that the in-process bake does not
// pay. At most a minute either way.
void WaitFinishedClosely(lmif::LightmapInterface& i, bool watch) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!i.IsProcessFinished() && std::chrono::steady_clock::now() < until) {
        if (watch)
            lmif::PollStep();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void BakeOnce(lmif::LightmapAPI& api, Pyx::OS& os, bool watch) {
    InterfacePtr i(api.CreateInterface(&os, 42));
    FeedRoom(*i);
    i->StartLightmapping("room");
    WaitFinishedClosely(*i, watch);
    Outputs out;
    out.Read(*i);
    benchmark::DoNotOptimize(out.maps.GetCount());
    i->DestroyProcess();
}

// Both sides are measured warm: the first bakes of a new server or of a newly
// loaded baker pay for loading and first touches, which a program pays once.
void Bake(benchmark::State& state, lmif::LightmapAPI& api, Pyx::OS& os) {
    const bool watch = state.range(0) != 0;
    for (int k = 0; k < 3; ++k) BakeOnce(api, os, watch);
    for (auto _ : state) BakeOnce(api, os, watch);
}

void BM_BakeInProcess(benchmark::State& state) {
    Pyx::OS os;
    os.GetOptions().Init(u"bench", u"-nolumenhost");
    lmif::LightmapAPIDLL dll;
    if (!dll.Load(&os)) {
        state.SkipWithError("no baker build");
        return;
    }
    Bake(state, dll, os);
}

void BM_BakeThroughServer(benchmark::State& state) {
    Pyx::OS os;
    lmif::LightmapAPIEXE exe;
    if (!exe.Load(&os)) {
        state.SkipWithError("the server did not start");
        return;
    }
    Bake(state, exe, os);
    exe.GlobalShutdown();
}

}  // namespace

BENCHMARK(BM_ServerRequestRoundTrip)->UseRealTime();
BENCHMARK(BM_UnixSocketPingPong)->ArgName("poll")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_BakeInProcess)->ArgName("watch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BakeThroughServer)->ArgName("watch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
