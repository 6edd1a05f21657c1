// A message round trip between two processes through the shared-memory queue
// (allocate a block, write it, queue it, wait on the named reply event that the
// peer sets after taking the block and giving it back) against a ping-pong of a
// message of the same size over a Unix-domain stream socket.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxProcess.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

constexpr uint32_t kQueueBytes = 1 << 20;  // as the child opens it
constexpr uint32_t kSharedBytes = 1 << 16;

// The process id keeps two runs at the same time from meeting under one name.
std::u16string Name(const char* what) {
    return Pyx::Utf8ToUtf16(std::string("bench.") + what + "." + std::to_string(getpid()));
}

// Looks every 10 ms for at most 30 seconds, then returns whether or not the peer has ended.
void WaitGone(Pyx::Process* p) {
    for (int i = 0; i < 3000 && p->IsAlive(); ++i) usleep(10000);
}

void BM_QueueRoundTrip(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const std::u16string name = Name("queue");
    const std::u16string eventName = Name("reply");
    Pyx::IPCQueue q(name.c_str(), kQueueBytes, kSharedBytes);
    Pyx::WEvent reply(false, false, eventName.c_str());
    if (!q.Initialize(true) || !reply.IsValid()) {
        state.SkipWithError("cannot create the queue");
        return;
    }
    const std::u16string cmd = Pyx::Utf8ToUtf16(std::string(PYX_IPC_CHILD) + " queue-echo " + Pyx::Utf16ToUtf8(name));
    Pyx::AutoReference<Pyx::Process> child;
    child.Attach(Pyx::Process::LaunchProcess(cmd.c_str(), 1));
    if (!child.Get()) {
        state.SkipWithError("cannot start the peer");
        return;
    }
    // The name travels with its terminator at the start of each message. The size must be at least
    // this large, since the subtraction below is unsigned: with a five-digit process id the name
    // takes 18 * 2 = 36 of the 184 bytes.
    const std::size_t nameBytes = (eventName.size() + 1) * sizeof(char16_t);
    for (auto _ : state) {
        auto* m = static_cast<uint8_t*>(q.Allocate(size));
        std::memcpy(m, eventName.c_str(), nameBytes);
        std::memset(m + nameBytes, 0x5A, size - nameBytes);
        q.QueueData(m);
        // Waiting here keeps one message under way at a time, so the time per pass is a full round
        // trip.
        if (!reply.Wait(30000)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    // The last message holds only a terminator where the event name would be. It is queued before
    // WaitGone, which waits for the peer to end.
    auto* quit = static_cast<char16_t*>(q.Allocate(2));
    quit[0] = 0;
    q.QueueData(quit);
    WaitGone(child.Get());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_SocketPingPong(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string path = "/tmp/velmora-bench-" + std::to_string(getpid()) + ".sock";
    // bind fails on a path that already exists, such as one left by an earlier run with the same
    // process id.
    unlink(path.c_str());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // The socket listens before the peer is started, so the peer's connect cannot come too early.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener, 1) != 0) {
        state.SkipWithError("cannot listen");
        close(listener);
        return;
    }
    const std::u16string cmd =
        Pyx::Utf8ToUtf16(std::string(PYX_IPC_CHILD) + " socket-echo " + path + " " + std::to_string(size));
    Pyx::AutoReference<Pyx::Process> child;
    child.Attach(Pyx::Process::LaunchProcess(cmd.c_str(), 1));
    const int fd = child.Get() ? accept(listener, nullptr, nullptr) : -1;
    // The accepted connection lives on without the listener and the path.
    close(listener);
    unlink(path.c_str());
    if (fd < 0) {
        state.SkipWithError("no peer");
        return;
    }
    std::vector<char> out(size, 0x5A), in(size);
    for (auto _ : state) {
        // With MSG_NOSIGNAL a peer that has gone gives an error instead of a SIGPIPE that ends the
        // benchmark.
        send(fd, out.data(), size, MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < size) {
            // A stream keeps no message boundaries, so one reply may arrive in several pieces.
            const ssize_t n = recv(fd, in.data() + got, size - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    // Closing comes before the wait, so that the peer sees the end of the stream.
    close(fd);
    WaitGone(child.Get());
    // Each round trip counts its bytes once, as in the queue benchmark, so the two rates compare.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

}  // namespace

// Real time is measured because part of the work happens in the peer, which this process's CPU
// time leaves out.
BENCHMARK(BM_QueueRoundTrip)->Arg(184)->Arg(4096)->UseRealTime();
BENCHMARK(BM_SocketPingPong)->Arg(184)->Arg(4096)->UseRealTime();
