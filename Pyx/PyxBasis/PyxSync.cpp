/*
 * Builds locks, events, semaphores, threads and thread-local indices on POSIX primitives. Mutex,
 * WEvent, Semaphore and Thread each put their own kind of WaitHandle into handle_;
 * SyncObject::Lock calls its Wait, and the class's own methods cast handle_ back to release or
 * signal it. CriticalSection and SpinLock use a pthread mutex and an atomic counter instead.
 * Events and semaphores with a name live in system-wide objects, so several processes can meet on
 * them. ScopedLock holds a SyncObject or a SpinLock for a scope, and the index registry guards its
 * table with it.
 */
#include "Pyx/PyxBasis/PyxSync.h"

#include "Pyx/PyxBasis/PyxAffinity.h"
#include "Pyx/PyxBasis/PyxCPU.h"
#include "Pyx/PyxBasis/PyxNamedObject.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxPercentText.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Pyx {

namespace {

// Waits on `cv` until `ready` holds or the time-out passes; true when it holds. Called with
// `m` held, and `ready` runs with it held; each caller's `ready` names the lock it needs, which
// the analysis of this one template cannot match by name.
template <class Pred>
bool WaitUntil(CheckedMutex& m, std::condition_variable_any& cv, uint32_t timeoutMs, Pred ready)
    VELMORA_NO_THREAD_SAFETY_ANALYSIS {
    // The endless wait has its own branch because kWaitForever is a marker, not a number of
    // milliseconds. Both branches give up `m` while blocked and hold it again on return.
    if (timeoutMs == kWaitForever) {
        cv.wait(m, ready);
        return true;
    }
    // Returns the last value of `ready`, so a signal that arrives just at the deadline still
    // counts. A time-out of 0 is a plain poll.
    return cv.wait_for(m, std::chrono::milliseconds(timeoutMs), ready);
}


// ---- mutex ----------------------------------------------------------------

class MutexHandle final : public detail::WaitHandle {
public:
    // The thread that already holds the mutex only raises the depth; others wait until it is 0. A
    // thread that locks twice must therefore release twice: depth 2, 1, then 0, when a waiter may
    // go on.
    bool Wait(uint32_t timeoutMs) override {
        MutexLock lock(m_);
        const auto me = std::this_thread::get_id();
        if (depth_ > 0 && owner_ == me) {
            ++depth_;
            return true;
        }
        if (!WaitUntil(m_, cv_, timeoutMs, [this]() VELMORA_REQUIRES(m_) { return depth_ == 0; })) return false;
        owner_ = me;
        depth_ = 1;
        return true;
    }
    bool Release() {
        MutexLock lock(m_);
        // Refuses a thread that is not the owner, and a mutex that nobody holds.
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            // One waiter is enough, since only one can take the free mutex.
            cv_.notify_one();
        }
        return true;
    }

private:
    CheckedMutex m_;
    std::condition_variable_any cv_;
    // Meaningful only while depth_ is above 0.
    std::thread::id owner_ VELMORA_GUARDED_BY(m_);
    uint32_t depth_ VELMORA_GUARDED_BY(m_) = 0;
};

// ---- events -----------------------------------------------------------------

class EventHandle : public detail::WaitHandle {
public:
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    // Local events cannot fail to be set up; a named one overrides this.
    virtual bool Valid() const { return true; }
};

// An event within one process. A signal set before anyone waits is kept in signalled_, but setting
// it twice before a wait still lets only one automatic-reset waiter through.
class LocalEvent final : public EventHandle {
public:
    LocalEvent(bool manualReset, bool set) : manual_(manualReset), signalled_(set) {}
    bool Wait(uint32_t timeoutMs) override {
        MutexLock lock(m_);
        if (!WaitUntil(m_, cv_, timeoutMs, [this]() VELMORA_REQUIRES(m_) { return signalled_; })) return false;
        // An automatic-reset event is used up by the waiter it lets through, under the same lock
        // as the test, so no second thread can pass on that signal.
        if (!manual_) signalled_ = false;
        return true;
    }
    bool Set() override {
        MutexLock lock(m_);
        signalled_ = true;
        // A manual-reset event stays set and may release everyone; otherwise only one waiter could
        // use the signal, so only one is woken.
        if (manual_)
            cv_.notify_all();
        else
            cv_.notify_one();
        return true;
    }
    bool Reset() override {
        MutexLock lock(m_);
        signalled_ = false;
        return true;
    }

private:
    CheckedMutex m_;
    std::condition_variable_any cv_;
    const bool manual_;
    bool signalled_ VELMORA_GUARDED_BY(m_);
};

// An event shared between processes: a small block of shared memory holding a
// process-shared robust mutex, a condition variable on the monotonic clock and
// the state.
struct SharedEventBlock {
    // Stays 0 until the creator has initialised the fields below, then becomes 1. Others must not
    // touch the mutex or the condition variable before that.
    std::atomic<uint32_t> ready;
    uint32_t manual;
    uint32_t signalled;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

class NamedEvent final : public EventHandle {
public:
    // The exclusive open picks one creator, which sizes and fills the block; the others join it
    // and wait until it is ready. A joiner's manualReset and set are not used: the creator's
    // values count. On failure block_ stays null, Valid is false and each operation returns false.
    NamedEvent(const char16_t* name, bool manualReset, bool set) {
        name_ = SystemObjectName(name);
        if (name_.empty()) return;
        bool created = false;
        int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            created = true;
            // Growing the new object fills it with zeros, so `ready` reads 0 for a process that
            // joins early.
            if (ftruncate(fd, sizeof(SharedEventBlock)) != 0) {
                close(fd);
                shm_unlink(name_.c_str());
                return;
            }
        } else if (errno == EEXIST) {
            fd = shm_open(name_.c_str(), O_RDWR, 0600);
            if (fd < 0) return;
            // The creator may still be sizing the block.
            struct stat st {};
            // Owner and size are looked at in every round. The size must be right before mapping,
            // because touching mapped pages beyond the end of the object would kill the process.
            for (int i = 0; i < 2000; ++i) {
                if (fstat(fd, &st) != 0 || !OwnedByUsOnly(st)) {
                    close(fd);
                    return;
                }
                if (st.st_size >= static_cast<off_t>(sizeof(SharedEventBlock))) break;
                sched_yield();
            }
            if (st.st_size < static_cast<off_t>(sizeof(SharedEventBlock))) {
                close(fd);
                return;
            }
        } else {
            return;
        }
        void* p = mmap(nullptr, sizeof(SharedEventBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping stays valid without the descriptor.
        close(fd);
        if (p == MAP_FAILED) {
            if (created) shm_unlink(name_.c_str());
            return;
        }
        block_ = static_cast<SharedEventBlock*>(p);
        if (created) {
            owner_ = true;
            pthread_mutexattr_t ma;
            pthread_mutexattr_init(&ma);
            pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
            // Robust means that the next process to lock learns of an owner's death instead of
            // waiting forever.
            pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
            pthread_mutex_init(&block_->mutex, &ma);
            pthread_mutexattr_destroy(&ma);
            pthread_condattr_t ca;
            pthread_condattr_init(&ca);
            pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
            // The condition variable must use the clock on which Wait builds its deadline; a
            // change of the wall clock then does not stretch or cut a wait.
            pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
            pthread_cond_init(&block_->cond, &ca);
            pthread_condattr_destroy(&ca);
            block_->manual = manualReset ? 1 : 0;
            block_->signalled = set ? 1 : 0;
            // Must come last. The release store pairs with the acquire load of the joiners:
            // whoever reads 1 also sees the finished mutex, condition variable and state.
            block_->ready.store(1, std::memory_order_release);
        } else {
            // A creator that died half-way never sets `ready`, so the wait is bounded and the
            // joiner then ends up invalid.
            for (int i = 0; i < 2000 && block_->ready.load(std::memory_order_acquire) != 1; ++i) sched_yield();
            if (block_->ready.load(std::memory_order_acquire) != 1) {
                munmap(block_, sizeof(SharedEventBlock));
                block_ = nullptr;
            }
        }
    }
    ~NamedEvent() override {
        if (!block_) return;
        // Only the creator removes the name. Processes that have the block mapped keep using it,
        // which is why the mutex and condition variable are not destroyed here.
        if (owner_) shm_unlink(name_.c_str());
        munmap(block_, sizeof(SharedEventBlock));
    }
    bool Valid() const override { return block_ != nullptr; }

    bool Wait(uint32_t timeoutMs) override {
        if (!block_ || !LockBlock()) return false;
        // One absolute deadline for the whole loop, so wake-ups without a signal do not extend the
        // wait. It goes unused when the wait is endless.
        const timespec deadline = MonotonicDeadline(timeoutMs == kWaitForever ? 0 : timeoutMs);
        bool ok = true;
        while (!block_->signalled) {
            int rc = timeoutMs == kWaitForever ? pthread_cond_wait(&block_->cond, &block_->mutex)
                                               : pthread_cond_timedwait(&block_->cond, &block_->mutex, &deadline);
            // The lock is held again in this case, but its former owner died; without this call
            // the unlock below would make the mutex unusable for good.
            if (rc == EOWNERDEAD) pthread_mutex_consistent(&block_->mutex);
            if (rc == ETIMEDOUT) {
                // The state decides, not the time-out: a signal set before the lock was regained
                // still succeeds.
                ok = block_->signalled != 0;
                break;
            }
        }
        // Clears the signal while the shared lock is held, so only one waiter of any process takes
        // it.
        if (ok && !block_->manual) block_->signalled = 0;
        pthread_mutex_unlock(&block_->mutex);
        return ok;
    }
    bool Set() override {
        if (!block_ || !LockBlock()) return false;
        block_->signalled = 1;
        if (block_->manual)
            pthread_cond_broadcast(&block_->cond);
        else
            pthread_cond_signal(&block_->cond);
        pthread_mutex_unlock(&block_->mutex);
        return true;
    }
    bool Reset() override {
        if (!block_ || !LockBlock()) return false;
        block_->signalled = 0;
        pthread_mutex_unlock(&block_->mutex);
        return true;
    }

private:
    // A process that died holding the lock leaves it to the next one.
    bool LockBlock() {
        // After EOWNERDEAD this process does hold the lock, so once the mutex is marked consistent
        // it counts as a success.
        int rc = pthread_mutex_lock(&block_->mutex);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&block_->mutex);
            return true;
        }
        return rc == 0;
    }

    std::string name_;
    SharedEventBlock* block_ = nullptr;
    bool owner_ = false;
};

// ---- semaphores -----------------------------------------------------------

class SemaphoreHandle : public detail::WaitHandle {
public:
    virtual bool Release(uint32_t count) = 0;
    virtual bool Valid() const = 0;
};

// A counter between 0 and max_. Impossible limits, such as a maximum of 0 or an initial count
// above the maximum, give an object whose Wait and Release return false.
class LocalSemaphore final : public SemaphoreHandle {
public:
    LocalSemaphore(int32_t initial, int32_t maximum)
        : valid_(maximum > 0 && initial >= 0 && initial <= maximum), count_(initial), max_(maximum) {}
    bool Valid() const override { return valid_; }
    bool Wait(uint32_t timeoutMs) override {
        if (!valid_) return false;
        MutexLock lock(m_);
        if (!WaitUntil(m_, cv_, timeoutMs, [this]() VELMORA_REQUIRES(m_) { return count_ > 0; })) return false;
        --count_;
        return true;
    }
    bool Release(uint32_t count) override {
        if (!valid_ || count == 0) return false;
        MutexLock lock(m_);
        // All or nothing: with 2 of 3 in use as the count, releasing 2 is refused and the count
        // stays 2. As count_ never exceeds max_, the difference is not negative and the cast keeps
        // its value.
        if (count > static_cast<uint32_t>(max_ - count_)) return false;
        count_ += static_cast<int32_t>(count);
        // A single unit can serve one waiter; several units may serve several, so all are woken to
        // look.
        if (count == 1)
            cv_.notify_one();
        else
            cv_.notify_all();
        return true;
    }

private:
    const bool valid_;
    CheckedMutex m_;
    std::condition_variable_any cv_;
    int32_t count_ VELMORA_GUARDED_BY(m_);
    const int32_t max_;
};

class NamedSemaphore final : public SemaphoreHandle {
public:
    // The exclusive open tells the creator from a joiner, as in NamedEvent. A joiner takes the
    // count as it finds it, so its initial count has no effect. The maximum is not stored in the
    // system semaphore but in each object.
    NamedSemaphore(const char16_t* name, int32_t initial, int32_t maximum) : max_(maximum) {
        if (maximum <= 0 || initial < 0 || initial > maximum) return;
        name_ = SystemObjectName(name);
        if (name_.empty()) return;
        sem_ = sem_open(name_.c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(initial));
        if (sem_ != SEM_FAILED) {
            owner_ = true;
            return;
        }
        if (errno != EEXIST) return;
        // Join the existing semaphore only when it belongs to us alone.
        struct stat st {};
        // glibc keeps a named semaphore as a file with this prefix and without the leading slash,
        // so "/abc" is found as /dev/shm/sem.abc.
        std::string file = "/dev/shm/sem." + name_.substr(1);
        if (stat(file.c_str(), &st) != 0 || !OwnedByUsOnly(st)) return;
        sem_ = sem_open(name_.c_str(), 0);
    }
    ~NamedSemaphore() override {
        if (sem_ == SEM_FAILED) return;
        sem_close(sem_);
        // As with named events, the creator alone removes the name; processes that have it open
        // can go on.
        if (owner_) sem_unlink(name_.c_str());
    }
    bool Valid() const override { return sem_ != SEM_FAILED; }
    bool Wait(uint32_t timeoutMs) override {
        if (sem_ == SEM_FAILED) return false;
        if (timeoutMs == kWaitForever) {
            while (sem_wait(sem_) != 0) {
                // A signal handler may interrupt the wait, which is then simply resumed; other
                // errors end it.
                if (errno != EINTR) return false;
            }
            return true;
        }
        // The deadline is absolute, so resuming after an interruption does not start the time-out
        // afresh.
        const timespec deadline = MonotonicDeadline(timeoutMs);
        while (sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    bool Release(uint32_t count) override {
        if (sem_ == SEM_FAILED || count == 0) return false;
        int value = 0;
        if (sem_getvalue(sem_, &value) != 0) return false;
        // POSIX lets the value be negative while threads are waiting; that counts as 0 here.
        if (count > static_cast<uint32_t>(max_ - (value < 0 ? 0 : value))) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (sem_post(sem_) != 0) return false;
        }
        return true;
    }

private:
    std::string name_;
    sem_t* sem_ = SEM_FAILED;
    const int32_t max_;
    bool owner_ = false;
};

}  // namespace

// ---- SyncObject -------------------------------------------------------------

SyncObject::~SyncObject() { delete handle_; }

SyncObject::operator void*() const { return handle_; }

bool SyncObject::Lock(uint32_t timeoutMs) { return handle_ != nullptr && handle_->Wait(timeoutMs); }

// The base knows no way to release anything, so both forms refuse; the derived classes define
// their own.
bool SyncObject::Unlock(uint32_t) { return false; }

bool SyncObject::Unlock() { return false; }

// ---- Mutex ------------------------------------------------------------------

Mutex::Mutex() : SyncObject(new MutexHandle) {}

// The count is ignored: one call gives back one level. The cast holds because the constructor
// always installs a MutexHandle.
bool Mutex::Unlock(uint32_t) { return static_cast<MutexHandle*>(handle_)->Release(); }

bool Mutex::Unlock() { return static_cast<MutexHandle*>(handle_)->Release(); }

// ---- CriticalSection --------------------------------------------------------

struct CriticalSection::Section {
    pthread_mutex_t mutex;
};

CriticalSection::CriticalSection() : section_(new Section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so the owning thread may lock again and must unlock equally often. This type also
    // makes an unlock by a thread that is not the owner fail with an error.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section_->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&section_->mutex);
    delete section_;
}

// The time-out is ignored: the call blocks until the mutex is free.
bool CriticalSection::Lock(uint32_t) { return pthread_mutex_lock(&section_->mutex) == 0; }

bool CriticalSection::Unlock(uint32_t) { return false; }

bool CriticalSection::Unlock() { return pthread_mutex_unlock(&section_->mutex) == 0; }

// ---- WEvent -----------------------------------------------------------------

namespace {
EventHandle* MakeEvent(bool manualReset, bool set, const char16_t* name) {
    // An empty name counts as no name and gives an event private to this object.
    if (name && *name) return new NamedEvent(name, manualReset, set);
    return new LocalEvent(manualReset, set);
}
}  // namespace

// Automatic reset and not signalled, so the first Lock waits for a Set.
WEvent::WEvent() : SyncObject(new LocalEvent(false, false)) {}

WEvent::WEvent(bool manualReset, bool initiallySet, const char16_t* name)
    : SyncObject(MakeEvent(manualReset, initiallySet, name)) {}

bool WEvent::Unlock(uint32_t) { return false; }

// A wait on an event leaves nothing to give back; this reports success and does not touch the
// signal.
bool WEvent::Unlock() { return true; }

bool WEvent::Set() { return static_cast<EventHandle*>(handle_)->Set(); }

bool WEvent::Reset() { return static_cast<EventHandle*>(handle_)->Reset(); }

// Worth asking after construction with a name, as that can fail without any other sign.
bool WEvent::IsValid() const { return static_cast<EventHandle*>(handle_)->Valid(); }

// ---- Semaphore ----------------------------------------------------------------

namespace {
SemaphoreHandle* MakeSemaphore(int32_t initial, int32_t maximum, const char16_t* name) {
    if (name && *name) return new NamedSemaphore(name, initial, maximum);
    return new LocalSemaphore(initial, maximum);
}
}  // namespace

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount, const char16_t* name)
    : SyncObject(MakeSemaphore(initialCount, maximumCount, name)) {}

bool Semaphore::Unlock(uint32_t count) { return static_cast<SemaphoreHandle*>(handle_)->Release(count); }

bool Semaphore::Unlock() { return Unlock(1); }

bool Semaphore::IsValid() const { return static_cast<SemaphoreHandle*>(handle_)->Valid(); }

// ---- Thread -----------------------------------------------------------------

namespace {
// Nice value for a Windows-style thread priority, relative to the process's own
// nice value (that of its first thread).
int NiceForPriority(int32_t priority) {
    // Higher priority means a lower nice value, five levels per step. With the process at 0,
    // priority 2 gives -10, while -15 gives 75 and is cut to 19.
    long nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())) - 5L * priority;
    if (nice < -20) nice = -20;
    if (nice > 19) nice = 19;
    return static_cast<int>(nice);
}

bool IsThreadOfThisProcess(uint32_t threadId) {
    // The kernel's affinity calls take 0 to mean the calling thread, so it must not pass as an id.
    if (threadId == 0) return false;
    std::string path = "/proc/self/task/" + std::to_string(threadId);
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}
}  // namespace

// Shared by the Thread object and the running thread. Name, function and argument are set before
// the start and only read later, so they need no lock. `tid` is 0 until the new thread has
// reported itself.
struct Thread::State : detail::WaitHandle {
    CheckedMutex m;
    std::condition_variable_any cv;
    std::thread thread;
    std::string name;
    ThreadFunction function = nullptr;
    void* argument = nullptr;
    bool started VELMORA_GUARDED_BY(m) = false;
    bool finished VELMORA_GUARDED_BY(m) = false;
    uint32_t tid VELMORA_GUARDED_BY(m) = 0;
    uint32_t exitCode VELMORA_GUARDED_BY(m) = 0;
    int32_t priority VELMORA_GUARDED_BY(m) = 0;

    // Waits for the end of the thread. If it was not started, a limited wait may still succeed,
    // should another thread start it in time.
    bool Wait(uint32_t timeoutMs) override {
        MutexLock lock(m);
        // A thread that was never started cannot end; an endless wait on it
        // would never return.
        if (!started && timeoutMs == kWaitForever) return false;
        return WaitUntil(m, cv, timeoutMs, [this]() VELMORA_REQUIRES(m) { return finished; });
    }
};

namespace {
// The kernel keeps 15 bytes of a thread's name; cut at a character boundary.
std::string KernelThreadName(const std::string& name) {
    // With 14 plain letters and then a two-byte character the name has 16 bytes. The cut at 15
    // would split that character, so it moves back to 14.
    size_t n = name.size() < 15 ? name.size() : 15;
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}
}  // namespace

Thread::State* Thread::S() const { return static_cast<State*>(handle_); }

Thread::Thread(const char16_t* name, ThreadFunction function, void* argument, bool startRunning) {
    auto* state = new State;
    // Must be set before Resume, which finds the state through handle_.
    handle_ = state;
    state->name = name ? Utf16ToUtf8(name) : std::string();
    state->function = function;
    state->argument = argument;
    if (startRunning) Resume();
}

Thread::~Thread() {
    // Blocks until the function has returned. The join has to happen here, because the base
    // destructor then deletes the state the thread still uses. A thread that was never started is
    // not joinable.
    if (S()->thread.joinable()) S()->thread.join();
}

// Starts the thread at most once, since `started` is never cleared, and returns only when the new
// thread has stored its id. After a successful call GetId is therefore not 0.
bool Thread::Resume() {
    State* s = S();
    MutexLock lock(s->m);
    if (s->started || !s->function) return false;
    s->started = true;
    // The lock is held here, so the new thread stops at its first lock until the wait below gives
    // `m` up. Capturing the bare pointer works because the destructor joins before the state is
    // deleted.
    s->thread = std::thread([s] {
        const std::string shortName = KernelThreadName(s->name);
        if (!shortName.empty()) prctl(PR_SET_NAME, shortName.c_str(), 0, 0, 0);
        int32_t priority;
        {
            // Storing the id and reading the priority in one locked step settles who applies it: a
            // value set earlier is applied by the new thread below, a later SetPriority sees the
            // id and applies its own.
            MutexLock g(s->m);
            s->tid = static_cast<uint32_t>(gettid());
            priority = s->priority;
            s->cv.notify_all();
        }
        // On Linux a thread id here changes that thread alone. Priority 0 leaves the inherited
        // nice value.
        if (priority != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceForPriority(priority));
        // Runs without the lock, so others can meanwhile wait with a time-out or ask for id and
        // priority.
        uint32_t code = s->function(s->argument);
        MutexLock g(s->m);
        // Code and flag change under one lock, so whoever sees `finished` also reads the right
        // code.
        s->exitCode = code;
        s->finished = true;
        s->cv.notify_all();
    });
    while (s->tid == 0) s->cv.wait(s->m);
    return true;
}

// A running thread is changed at once, and if the system refuses, the stored value stays as it
// was. Before the start or after the end the value is only stored.
bool Thread::SetPriority(int32_t priority) {
    State* s = S();
    MutexLock lock(s->m);
    if (s->tid != 0 && !s->finished) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(s->tid), NiceForPriority(priority)) != 0) return false;
    }
    s->priority = priority;
    return true;
}

int32_t Thread::GetPriority() const {
    State* s = S();
    MutexLock lock(s->m);
    return s->priority;
}

uint32_t Thread::GetId() const {
    State* s = S();
    MutexLock lock(s->m);
    return s->tid;
}

bool Thread::GetExitCode(uint32_t& code) const {
    State* s = S();
    MutexLock lock(s->m);
    // Until the thread has ended, `code` is left untouched.
    if (!s->finished) return false;
    code = s->exitCode;
    return true;
}

uint32_t Thread::GetProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t Thread::GetCurrentThreadId() { return static_cast<uint32_t>(gettid()); }

// Gives the full path of the executable, or empty text when the link cannot be read.
std::u16string Thread::GetProcessName() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return std::u16string();
    // readlink writes no terminator and reports the length, so the string is cut to it.
    path.resize(static_cast<size_t>(n));
    return Utf8ToUtf16(path);
}

bool Thread::SetAffinityMask(uint32_t threadId, uint64_t mask) {
    // An empty mask would leave the thread no processor to run on.
    if (mask == 0 || !IsThreadOfThisProcess(threadId)) return false;
    AffinitySet set;
    return set.AssignMask(mask) && set.Apply(static_cast<pid_t>(threadId));
}

// Returns 0 for a thread of another process or when reading fails.
uint64_t Thread::GetAffinityMask(uint32_t threadId) {
    if (!IsThreadOfThisProcess(threadId)) return 0;
    AffinitySet set;
    return set.Read(static_cast<pid_t>(threadId)) ? set.LowMask() : 0;
}

// ---- SpinLock ---------------------------------------------------------------

namespace {
// Touched by the busy-wait so that the rounds are not optimised away.
std::atomic<uint32_t> g_spinRounds{0};
// -1 until the first spin lock asks; then 1 when the process may run on more
// than one processor, else 0.
std::atomic<int> g_multiProcessor{-1};
}  // namespace

// The first lock created finds out whether spinning makes sense, and later ones reuse the answer.
// On a single processor the holder cannot run while another thread spins, so a CriticalSection
// does the work there.
SpinLock::SpinLock() {
    int multi = g_multiProcessor.load(std::memory_order_acquire);
    if (multi < 0) {
        CPUIdentification::Detect();
        multi = CPUIdentification::numProcessorsAvailable > 1 ? 1 : 0;
        int expected = -1;
        // If another thread stored its answer first, the exchange puts that value into `expected`,
        // and this lock adopts it so that all locks agree.
        if (!g_multiProcessor.compare_exchange_strong(expected, multi, std::memory_order_acq_rel)) multi = expected;
    }
    if (!multi) fallback_ = new CriticalSection;
}

SpinLock::~SpinLock() { delete fallback_; }

// The thread that raises the counter from 0 to 1 owns the lock. With a holder, a second thread
// gets 2, takes its step back to 1 and tries again. When spinning, the lock is not recursive: a
// thread that locks it twice waits for itself.
bool SpinLock::Lock() {
    if (fallback_) return fallback_->Lock(kWaitForever);
    if (count_.fetch_add(1, std::memory_order_acquire) + 1 == 1) return true;
    // Undoes a failed try and publishes no data, so relaxed order is enough.
    count_.fetch_sub(1, std::memory_order_relaxed);
    for (;;) {
        // Reads before trying again, and passes the time on another variable while the lock is
        // taken, so the counter is written less often.
        if (count_.load(std::memory_order_relaxed) != 0) {
            for (int i = 0; i < 200; ++i) g_spinRounds.fetch_add(1, std::memory_order_relaxed);
        }
        if (count_.fetch_add(1, std::memory_order_acquire) + 1 == 1) return true;
        count_.fetch_sub(1, std::memory_order_relaxed);
        // Lets a holder that lost its processor run again.
        sched_yield();
    }
}

void SpinLock::Unlock() {
    if (fallback_) {
        fallback_->Unlock();
        return;
    }
    // The release order makes writes done under the lock visible to the next owner, whose addition
    // has acquire order.
    count_.fetch_sub(1, std::memory_order_release);
}

// ---- ScopedLock ---------------------------------------------------------------

ScopedLock::ScopedLock(SyncObject* lock) : sync_(lock) { acquired_ = sync_ && sync_->Lock(kWaitForever); }

ScopedLock::ScopedLock(SpinLock& lock) : spin_(&lock) { acquired_ = spin_->Lock(); }

// Does nothing if Unlock already succeeded, so releasing early is allowed.
ScopedLock::~ScopedLock() { Unlock(); }

bool ScopedLock::Unlock() {
    if (!acquired_) return false;
    if (spin_) {
        spin_->Unlock();
        acquired_ = false;
        return true;
    }
    // If the release is refused, the guard still counts as holding, and the destructor tries once
    // more.
    if (sync_->Unlock()) acquired_ = false;
    return !acquired_;
}

// ---- TlsRegistry ----------------------------------------------------------------

uint32_t ThreadIndex = kNoTlsIndex;
// Filled in when the registry is first used; until then they hold kNoTlsIndex.
uint32_t ProfilePtIndex = kNoTlsIndex;
uint32_t ProfileTraceIndex = kNoTlsIndex;
uint32_t ProfileRenderIndex = kNoTlsIndex;

namespace {

class Registry {
public:
    // First use: the lock, room for 16 entries, then the standard indices in
    // this order. The teardown (the destructor) is queued for process exit at
    // this moment, after the library queued its exit callbacks, so it runs
    // before them and releases its names while the string cache exists.
    Registry() : mutex_(new Mutex), entries_(new Entry[kInitialRoom]), capacity_(kInitialRoom) {
        // Calls the member directly, as going through TheRegistry here would enter the static
        // object's unfinished initialisation again.
        ThreadIndex = GetIndex(PString(u"ThreadIndex"));
        ProfilePtIndex = GetIndex(PString(u"ProfilePtIndex"));
        ProfileTraceIndex = GetIndex(PString(u"ProfileTraceIndex"));
        ProfileRenderIndex = GetIndex(PString(u"ProfileRenderIndex"));
    }

    // The guard has its own block because it must release the mutex before that is deleted. The
    // null pointer then marks the registry as torn down, and the methods below test it first.
    ~Registry() {
        {
            ScopedLock guard(mutex_);
            for (uint32_t i = 0; i < count_; ++i) {
                // An entry whose key could not be created has nothing to delete.
                if (entries_[i].index != kNoTlsIndex) pthread_key_delete(static_cast<pthread_key_t>(entries_[i].index));
            }
        }
        delete mutex_;
        mutex_ = nullptr;
        entries_.reset();
        count_ = 0;
        capacity_ = 0;
    }

    // Returns the index stored under `name`, or creates a key and adds an entry. Looking up and
    // adding happen under one lock, so two threads asking for a new name get the same index.
    uint32_t GetIndex(const PString& name) {
        if (!mutex_) return kNoTlsIndex;  // torn down at exit
        ScopedLock guard(mutex_);
        for (uint32_t i = 0; i < count_; ++i) {
            if (entries_[i].name == name) return entries_[i].index;
        }
        pthread_key_t key;
        // Keys have no destructor function, so values a thread stores are not freed when it ends.
        // A failed creation is recorded as well, and later calls for that name return kNoTlsIndex
        // again.
        const uint32_t index = pthread_key_create(&key, nullptr) == 0 ? static_cast<uint32_t>(key) : kNoTlsIndex;
        if (count_ == capacity_) {
            // Grows by about 1.7: at 16 entries, 1.7 * 17 = 28.9 is cut to 28, plus 1 makes 29.
            // The added 1 ensures room for the new entry.
            const uint32_t room = 1 + static_cast<uint32_t>(1.7f * static_cast<float>(count_ + 1));
            std::unique_ptr<Entry[]> grown(new Entry[room]);
            for (uint32_t i = 0; i < count_; ++i) grown[i] = std::move(entries_[i]);
            entries_ = std::move(grown);
            capacity_ = room;
        }
        entries_[count_].name = name;
        entries_[count_].index = index;
        ++count_;
        return index;
    }

    uint32_t Count() {
        if (!mutex_) return 0;
        ScopedLock guard(mutex_);
        return count_;
    }
    uint32_t Capacity() {
        if (!mutex_) return 0;
        ScopedLock guard(mutex_);
        return capacity_;
    }

private:
    static constexpr uint32_t kInitialRoom = 16;
    struct Entry {
        PString name;
        uint32_t index = kNoTlsIndex;
    };
    Mutex* mutex_;
    std::unique_ptr<Entry[]> entries_;
    uint32_t count_ = 0;
    uint32_t capacity_;
};

Registry& TheRegistry() {
    // Created by the first caller; C++ makes other threads wait until the constructor is done.
    static Registry registry;
    return registry;
}

}  // namespace

uint32_t TlsRegistry::GetIndex(const PString& name) { return TheRegistry().GetIndex(name); }

uint32_t TlsRegistry::Count() { return TheRegistry().Count(); }

uint32_t TlsRegistry::Capacity() { return TheRegistry().Capacity(); }

// Creates the registry now rather than at the first request, which also fixes its place in the
// order of teardown at exit.
void TlsRegistry::Startup() { TheRegistry(); }

}  // namespace Pyx
