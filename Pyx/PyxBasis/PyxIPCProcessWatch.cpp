/*
 * Lets two processes exchange their ids through a small shared-memory record and then waits for
 * the other one to end. Initialize maps the record, stores the own id and starts the thread last,
 * when stopFd_ and callback_ are ready for it. Run first waits for a peer id, then for the peer's
 * end, and watches stopFd_ throughout. The destructor joins the thread before it closes stopFd_ or
 * unmaps the record, because Run uses both.
 */
#include "Pyx/PyxBasis/PyxIPCProcessWatch.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxNamedObject.h"

namespace Pyx {

// Lives in shared memory, so both sides must agree on its size, which the opener checks. An id of
// 0 means that side has not published itself yet.
struct IPCProcessWatch::Record {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> creatorPid;
    std::atomic<uint32_t> openerPid;
};

namespace {
constexpr uint32_t kWatchMagic = 0x48435457u;  // "WTCH"
constexpr int kPeerPollMs = 20;
}  // namespace

IPCProcessWatch::~IPCProcessWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Nobody reads the eventfd, so it stays readable and stops whichever poll in Run comes
        // next. The destructor must not run on the watch's own thread, for instance from the
        // callback, since a thread can't join itself.
        ssize_t ignored = write(stopFd_, &one, sizeof(one));
        (void)ignored;
        thread_.join();
    }
    if (stopFd_ >= 0) close(stopFd_);
    if (record_) {
        if (creator_) shm_unlink(systemName_.c_str());
        munmap(record_, sizeof(Record));
    }
}

// Gives 0 before Initialize and, on the creating side, until an opener has stored its id.
uint32_t IPCProcessWatch::GetPeerProcessId() const {
    if (!record_) return 0;
    return creator_ ? record_->openerPid.load() : record_->creatorPid.load();
}

bool IPCProcessWatch::Initialize(bool create, uint32_t monitorType, const char16_t* name,
                                 std::function<void()> callback) {
    if (record_ || monitorType != 2 || !callback) return false;
    systemName_ = SystemObjectName(name);
    if (systemName_.empty()) return false;
    int fd;
    if (create) {
        shm_unlink(systemName_.c_str());
        fd = shm_open(systemName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 && ftruncate(fd, sizeof(Record)) != 0) {
            close(fd);
            shm_unlink(systemName_.c_str());
            return false;
        }
    } else {
        fd = shm_open(systemName_.c_str(), O_RDWR | O_CLOEXEC, 0600);
        struct stat st {};
        // A creator that has not sized the object yet leaves it at 0 bytes; mapping that and
        // touching it would raise SIGBUS. The opener fails instead and may try again.
        if (fd >= 0 && (fstat(fd, &st) != 0 || !OwnedByUsOnly(st) || st.st_size != sizeof(Record))) {
            close(fd);
            return false;
        }
    }
    if (fd < 0) return false;
    void* p = mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (p == MAP_FAILED) {
        if (create) shm_unlink(systemName_.c_str());
        return false;
    }
    record_ = static_cast<Record*>(p);
    creator_ = create;
    const uint32_t me = static_cast<uint32_t>(getpid());
    if (create) {
        record_->creatorPid.store(me);
        record_->openerPid.store(0);
        // Stored last with release order, so an opener that reads the magic also sees the
        // creator's id.
        record_->magic.store(kWatchMagic, std::memory_order_release);
    } else {
        if (record_->magic.load(std::memory_order_acquire) != kWatchMagic || record_->creatorPid.load() == 0) {
            munmap(record_, sizeof(Record));
            // Cleared so that a later Initialize on this object isn't refused as a second one.
            record_ = nullptr;
            return false;
        }
        // This store is what ends the creator's waiting loop in Run.
        record_->openerPid.store(me);
    }
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) return false;
    callback_ = std::move(callback);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void IPCProcessWatch::Run() {
    pollfd stop{stopFd_, POLLIN, 0};
    // The creator learns its peer when the peer opens the watch.
    uint32_t peer = 0;
    while ((peer = GetPeerProcessId()) == 0) {
        // The poll doubles as the 20 ms pause; any result but a time-out ends the thread without a
        // callback.
        if (poll(&stop, 1, kPeerPollMs) != 0) return;
    }
    // The descriptor becomes readable when the process ends. If the process is already gone the
    // call fails with ESRCH, and control goes straight to the callback.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(peer), 0));
    if (pidfd >= 0) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {pidfd, POLLIN, 0}};
        for (;;) {
            const int rc = poll(fds, 2, -1);
            if (rc < 0 && errno == EINTR) continue;
            // The stop is tested before the peer, so when both are ready the callback is not made.
            if (rc < 0 || fds[0].revents) {
                close(pidfd);
                return;
            }
            if (fds[1].revents) break;
        }
        close(pidfd);
    } else if (errno != ESRCH) {
        // No process descriptors here: ask for the process now and then instead.
        while (kill(static_cast<pid_t>(peer), 0) == 0 || errno == EPERM) {
            // Signal 0 sends nothing and only tests whether the process exists; EPERM also means
            // that it does.
            if (poll(&stop, 1, kPeerPollMs) != 0) return;
        }
    }
    // The peer has ended (or was already gone when we looked).
    callback_();
}

}  // namespace Pyx
