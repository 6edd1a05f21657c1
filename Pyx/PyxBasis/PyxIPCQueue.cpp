/*
 * Keeps a queue of blocks and an area of shared bytes in one shared-memory object that several
 * processes map. IPCQueueView does the work on the blocks; this class creates or opens the
 * mapping, locks, and waits for data. The mutex and condition lie in the object itself, so they
 * serve all sides. Operations that change or measure the queue take LockHeader, build a
 * short-lived view over base_ and unlock again. Both sides must pass the same sizes, since the
 * opener compares the object's size with its own calculation.
 */
#include "Pyx/PyxBasis/PyxIPCQueue.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "Pyx/PyxBasis/PyxSync.h"

namespace Pyx {

namespace {

constexpr std::size_t kSyncOffset = 128;

struct QueueSync {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};
// The mutex and condition start 128 bytes into the header and must end within it, or they would
// overlap what follows.
static_assert(kSyncOffset + sizeof(QueueSync) <= IPCQueueLayout::kHeaderBytes, "header room");

// Computed from the caller's own base, as each process may map the object at a different address.
QueueSync* SyncOf(uint8_t* base) { return reinterpret_cast<QueueSync*>(base + kSyncOffset); }

std::atomic<uint32_t>* ReadyOf(uint8_t* base) {
    return reinterpret_cast<std::atomic<uint32_t>*>(&reinterpret_cast<IPCQueueHeader*>(base)->ready);
}


}  // namespace

IPCQueue::IPCQueue(const char16_t* name, uint32_t queueSize, uint32_t sharedSize)
    : systemName_(SystemObjectName(name)), queueSize_(queueSize), sharedSize_(sharedSize) {}

IPCQueue::~IPCQueue() {
    if (!base_) return;
    // Unlinking removes just the name; a peer that has the object mapped can go on using it until
    // it unmaps.
    if (creator_) shm_unlink(systemName_.c_str());
    munmap(base_, mapped_);
}

bool IPCQueue::Initialize(bool create) {
    if (base_ || systemName_.empty()) return false;
    const std::size_t size = IPCQueueView::MappingSize(queueSize_, sharedSize_);
    int fd = -1;
    if (create) {
        // An object left by a process that died is ours alone; a new queue replaces it.
        shm_unlink(systemName_.c_str());
        // With O_EXCL the call fails if another process has made the name again since the unlink.
        fd = shm_open(systemName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            shm_unlink(systemName_.c_str());
            return false;
        }
    } else {
        fd = shm_open(systemName_.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        struct stat st {};
        // A creator that has not sized its object yet, or that uses other sizes, fails this test.
        if (fstat(fd, &st) != 0 || !OwnedByUsOnly(st) || st.st_size != static_cast<off_t>(size)) {
            close(fd);
            return false;
        }
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        if (create) shm_unlink(systemName_.c_str());
        return false;
    }
    uint8_t* base = static_cast<uint8_t*>(p);
    IPCQueueView view(base, size, queueSize_, sharedSize_);
    if (create) {
        view.Format();
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        // Without this attribute the mutex could be used only by threads of the creating process.
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        // If a process dies holding a robust mutex, the next locker gets EOWNERDEAD instead of
        // waiting forever.
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&SyncOf(base)->mutex, &ma);
        pthread_mutexattr_destroy(&ma);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
        // Must match the clock of the deadline in GetNextData; changes to the wall clock then
        // don't affect the wait.
        pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        pthread_cond_init(&SyncOf(base)->cond, &ca);
        pthread_condattr_destroy(&ca);
        // Comes last, with release order: an opener that reads 1 also sees the formatted header
        // and the finished mutex and condition.
        ReadyOf(base)->store(1, std::memory_order_release);
    } else {
        // Gives a creator that is still formatting up to 2000 yields to finish; there is no sleep,
        // so the wait is short.
        for (int i = 0; i < 2000 && ReadyOf(base)->load(std::memory_order_acquire) != 1; ++i) sched_yield();
        if (ReadyOf(base)->load(std::memory_order_acquire) != 1 || !view.HeaderMatches()) {
            munmap(base, size);
            return false;
        }
    }
    // The members are set only on success, so after a failure Initialize can be called again.
    base_ = base;
    mapped_ = size;
    creator_ = create;
    return true;
}

// True means the caller holds the mutex and must call UnlockHeader. After EOWNERDEAD the mutex has
// to be marked consistent, or unlocking would make it unusable for good.
bool IPCQueue::LockHeader() const {
    if (!base_) return false;
    const int rc = pthread_mutex_lock(&SyncOf(base_)->mutex);
    if (rc == EOWNERDEAD) {
        // The peer died inside an operation; the view checks whatever it left.
        pthread_mutex_consistent(&SyncOf(base_)->mutex);
        return true;
    }
    return rc == 0;
}

void IPCQueue::UnlockHeader() const { pthread_mutex_unlock(&SyncOf(base_)->mutex); }

void* IPCQueue::Allocate(uint32_t size) {
    if (!LockHeader()) return nullptr;
    void* p = IPCQueueView(base_, mapped_, queueSize_, sharedSize_).Allocate(size);
    UnlockHeader();
    return p;
}

bool IPCQueue::Delete(void* block) {
    if (!block || !LockHeader()) return false;
    const bool ok = IPCQueueView(base_, mapped_, queueSize_, sharedSize_).Delete(block);
    UnlockHeader();
    return ok;
}

bool IPCQueue::QueueData(void* block) { return QueueData(&block, 1); }

// Queues a batch under one lock, stopping at the first block that is null or refused. Blocks
// before it stay queued although the result is false: with the second of three null, one is
// queued.
bool IPCQueue::QueueData(void* const* blocks, std::size_t count) {
    if (count == 0) return true;
    if (!blocks || !LockHeader()) return false;
    IPCQueueView view(base_, mapped_, queueSize_, sharedSize_);
    std::size_t queued = 0;
    while (queued < count && blocks[queued] && view.Queue(blocks[queued])) ++queued;
    // Wakes all waiters, since a batch can serve more than one of them.
    if (queued) pthread_cond_broadcast(&SyncOf(base_)->cond);
    UnlockHeader();
    return queued == count;
}

void* IPCQueue::GetNextData(uint32_t timeoutMs, uint32_t* payloadSize) {
    if (!LockHeader()) return nullptr;
    IPCQueueView view(base_, mapped_, queueSize_, sharedSize_);
    // The deadline is absolute, so waking up without data doesn't lengthen the wait. For
    // kWaitForever it is computed but not used.
    const timespec deadline = MonotonicDeadline(timeoutMs == kWaitForever ? 0 : timeoutMs);
    void* p = view.Dequeue();
    // With a time-out of 0 the loop is skipped, and the call only takes what is already there.
    while (!p && timeoutMs != 0) {
        const int rc = timeoutMs == kWaitForever
                           ? pthread_cond_wait(&SyncOf(base_)->cond, &SyncOf(base_)->mutex)
                           : pthread_cond_timedwait(&SyncOf(base_)->cond, &SyncOf(base_)->mutex, &deadline);
        // Waiting takes the mutex again on return, so a dead owner can show up here as well as in
        // LockHeader.
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&SyncOf(base_)->mutex);
        // Tried before the time-out is looked at, so a block queued just at the deadline is still
        // delivered.
        p = view.Dequeue();
        if (rc == ETIMEDOUT) break;
    }
    // Read while the lock is still held; without a block the size is 0.
    if (payloadSize) *payloadSize = p ? static_cast<uint32_t>(view.PayloadSize(p)) : 0;
    UnlockHeader();
    return p;
}

void* IPCQueue::AllocateSharedBytes(uint32_t size) {
    if (!LockHeader()) return nullptr;
    void* p = IPCQueueView(base_, mapped_, queueSize_, sharedSize_).AllocateShared(size);
    UnlockHeader();
    return p;
}

uint8_t* IPCQueue::GetSharedBytes() const {
    return base_ ? IPCQueueView(base_, mapped_, queueSize_, sharedSize_).SharedBase() : nullptr;
}

// An offset means the same in each process, while a pointer is valid only in the mapping it came
// from. This turns an offset into a local pointer, and GetSharedBytesOffset does the reverse.
void* IPCQueue::GetSharedBytesAt(uint64_t offset, uint64_t size) const {
    return base_ ? IPCQueueView(base_, mapped_, queueSize_, sharedSize_).SharedAt(offset, size) : nullptr;
}

uint64_t IPCQueue::GetSharedBytesOffset(const void* p) const {
    return base_ ? IPCQueueView(base_, mapped_, queueSize_, sharedSize_).SharedOffsetOf(p) : IPCQueueLayout::kNone;
}

// A snapshot that may be out of date once the lock is released; 0 can also mean that the lock was
// not obtained.
uint64_t IPCQueue::GetBlocksInUse() const {
    if (!LockHeader()) return 0;
    const uint64_t n = IPCQueueView(base_, mapped_, queueSize_, sharedSize_).BlocksInUse();
    UnlockHeader();
    return n;
}

uint64_t IPCQueue::GetLargestFreeBlock() const {
    if (!LockHeader()) return 0;
    const uint64_t n = IPCQueueView(base_, mapped_, queueSize_, sharedSize_).LargestFree();
    UnlockHeader();
    return n;
}

}  // namespace Pyx
