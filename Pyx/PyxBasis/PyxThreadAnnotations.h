// Clang thread-safety annotations, and mutexes the analysis can follow.
//
// Under clang with -Wthread-safety the compiler checks that a member marked
// VELMORA_GUARDED_BY(m) is read and written only while `m` is held, that a function marked
// VELMORA_REQUIRES(m) is called with it held, and that locks are released on every path.
// Other compilers see empty macros. libstdc++'s std::mutex carries no annotations, so a
// class whose locking is to be checked holds a Pyx::CheckedMutex (or CheckedRecursiveMutex)
// and takes it with Pyx::MutexLock; a std::condition_variable_any waits on the mutex itself.
// (Pyx::Mutex is the engine's own waitable mutex, PyxSync.h.)
#pragma once

#include <mutex>

#if defined(__clang__)
#define VELMORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELMORA_THREAD_ANNOTATION(x)
#endif

#define VELMORA_CAPABILITY(x) VELMORA_THREAD_ANNOTATION(capability(x))
#define VELMORA_SCOPED_CAPABILITY VELMORA_THREAD_ANNOTATION(scoped_lockable)
#define VELMORA_GUARDED_BY(x) VELMORA_THREAD_ANNOTATION(guarded_by(x))
#define VELMORA_PT_GUARDED_BY(x) VELMORA_THREAD_ANNOTATION(pt_guarded_by(x))
#define VELMORA_REQUIRES(...) VELMORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VELMORA_ACQUIRE(...) VELMORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VELMORA_RELEASE(...) VELMORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VELMORA_TRY_ACQUIRE(...) VELMORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VELMORA_EXCLUDES(...) VELMORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VELMORA_RETURN_CAPABILITY(x) VELMORA_THREAD_ANNOTATION(lock_returned(x))
#define VELMORA_NO_THREAD_SAFETY_ANALYSIS VELMORA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Pyx {

// A std::mutex (or std::recursive_mutex) the analysis knows as a capability.
template <typename Native>
class VELMORA_CAPABILITY("mutex") BasicMutex {
public:
    void lock() VELMORA_ACQUIRE() { native_.lock(); }
    void unlock() VELMORA_RELEASE() { native_.unlock(); }
    bool try_lock() VELMORA_TRY_ACQUIRE(true) { return native_.try_lock(); }
    Native& NativeMutex() { return native_; }

private:
    Native native_;
};

using CheckedMutex = BasicMutex<std::mutex>;
using CheckedRecursiveMutex = BasicMutex<std::recursive_mutex>;

// Holds a mutex for its scope; Unlock and Lock release and retake it inside the scope.
template <typename M>
class VELMORA_SCOPED_CAPABILITY BasicMutexLock {
public:
    explicit BasicMutexLock(M& mutex) VELMORA_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~BasicMutexLock() VELMORA_RELEASE() {
        if (held_) mutex_.unlock();
    }
    BasicMutexLock(const BasicMutexLock&) = delete;
    BasicMutexLock& operator=(const BasicMutexLock&) = delete;

    void Unlock() VELMORA_RELEASE() {
        mutex_.unlock();
        held_ = false;
    }
    void Lock() VELMORA_ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

private:
    M& mutex_;
    bool held_ = true;
};

using MutexLock = BasicMutexLock<CheckedMutex>;
using RecursiveMutexLock = BasicMutexLock<CheckedRecursiveMutex>;

}  // namespace Pyx
