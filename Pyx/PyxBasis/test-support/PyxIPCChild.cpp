// The peer process of the IPC service tests and benchmark. Usage:
//   PyxIPCChild queue-send <queue> <count>   opens the queue, reads the 32-bit tag the
//                                            creator left at shared offset 0 and queues
//                                            <count> blocks of growing size, each holding
//                                            its index and the tag, then exits 0
//   PyxIPCChild queue-echo <queue>           answers every block: sets the named event
//                                            whose name the block carries (UTF-16), gives
//                                            the block back; a block with an empty name ends it
//   PyxIPCChild socket-echo <path> <size>    connects to a Unix socket and echoes
//                                            messages of <size> bytes until the end of stream
//   PyxIPCChild pipe-exit <pipe>             connects to the pipe and exits at once
//   PyxIPCChild watch-open <watch> <code>    opens the process watch and exits with <code>
//   PyxIPCChild watch-create <watch>         creates the process watch and sleeps a minute
//                                            (the test ends it)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pyx/PyxBasis/PyxIPCPipe.h"
#include "Pyx/PyxBasis/PyxIPCProcessWatch.h"
#include "Pyx/PyxBasis/PyxIPCQueue.h"
#include "Pyx/PyxBasis/PyxSync.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

constexpr uint32_t kQueueBytes = 1 << 20;
constexpr uint32_t kSharedBytes = 1 << 16;

int QueueSend(const std::u16string& name, int count) {
    Pyx::IPCQueue q(name.c_str(), kQueueBytes, kSharedBytes);
    if (!q.Initialize(false)) return 10;
    auto* tag = static_cast<uint32_t*>(q.GetSharedBytesAt(0, 4));
    if (!tag) return 11;
    for (int i = 0; i < count; ++i) {
        auto* b = static_cast<uint32_t*>(q.Allocate(8 + 4 * static_cast<uint32_t>(i % 37)));
        if (!b) return 12;
        b[0] = static_cast<uint32_t>(i);
        b[1] = *tag;
        if (!q.QueueData(b)) return 13;
    }
    return 0;
}

int QueueEcho(const std::u16string& name) {
    Pyx::IPCQueue q(name.c_str(), kQueueBytes, kSharedBytes);
    if (!q.Initialize(false)) return 10;
    // The reply event is opened once per name, not once per message.
    std::u16string lastName;
    std::unique_ptr<Pyx::WEvent> reply;
    for (;;) {
        auto* m = static_cast<char16_t*>(q.GetNextData(30000));
        if (!m) return 14;
        if (m[0] == 0) {
            q.Delete(m);
            return 0;
        }
        if (lastName != m) {
            lastName = m;
            reply = std::make_unique<Pyx::WEvent>(false, false, m);
        }
        q.Delete(m);
        reply->Set();
    }
}

int SocketEcho(const std::string& path, std::size_t size) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 15;
    std::vector<char> buf(size);
    for (;;) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = recv(fd, buf.data() + got, size - got, 0);
            if (n <= 0) return 0;
            got += static_cast<std::size_t>(n);
        }
        if (send(fd, buf.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return 16;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const std::u16string name = Pyx::Utf8ToUtf16(argv[2]);
    if (mode == "queue-send" && argc == 4) return QueueSend(name, std::atoi(argv[3]));
    if (mode == "queue-echo") return QueueEcho(name);
    if (mode == "socket-echo" && argc == 4) return SocketEcho(argv[2], static_cast<std::size_t>(std::atoi(argv[3])));
    if (mode == "pipe-exit") {
        Pyx::IPCPipe pipe(name.c_str(), false);
        return pipe.Initialize(2, 0) ? 0 : 17;
    }
    if (mode == "watch-open" && argc == 4) {
        Pyx::IPCProcessWatch watch;
        if (!watch.Initialize(false, 2, name.c_str(), [] {})) return 18;
        return std::atoi(argv[3]);
    }
    if (mode == "watch-create") {
        Pyx::IPCProcessWatch watch;
        if (!watch.Initialize(true, 2, name.c_str(), [] {})) return 19;
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    return 2;
}
