/*
 * Carries out the handshake between the thread that controls a run and the worker that goes
 * through the tests. StartWorker gives the thread a shared reference to the state; the worker then
 * passes through PauseForTest, where Hold, Release and Cancel act on it, and reports its end
 * through MarkWorkerEnded. Two mutexes keep these matters apart: lock_ for progress, problems and
 * holding, endMutex_ for the end of the thread. The thread object itself has no lock, so calls
 * that start, wait for or forget the worker must not overlap.
 */
#include "compattest/RunState.h"

#include <algorithm>

#include "compattest/TestRunner.h"

namespace velmora::compat {

void ManualEvent::Set() {
    {
        Pyx::MutexLock lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void ManualEvent::Reset() {
    Pyx::MutexLock lock(mutex_);
    set_ = false;
}

bool ManualEvent::IsSet() const {
    Pyx::MutexLock lock(mutex_);
    return set_;
}

bool ManualEvent::Wait(std::chrono::milliseconds timeout) const {
    // The deadline is fixed once, so spurious wake-ups do not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    Pyx::MutexLock lock(mutex_);
    while (!set_)
        if (cv_.wait_until(mutex_, until) == std::cv_status::timeout) return set_;
    return true;
}

RunState::RunState(RunMode mode, std::string recordPath, std::string offlineSupportPage, RunServices services)
    : mode_(mode),
      recordPath_(std::move(recordPath)),
      offlineSupportPage_(std::move(offlineSupportPage)),
      services_(std::move(services)) {}

RunState::~RunState() {
    // The worker holds a reference until it ends, so a worker still joinable
    // here has ended; when its own reference is the last, it lets itself go.
    if (worker_.joinable()) {
        // A thread cannot join itself, and destroying a joinable std::thread ends the program, so
        // the last reference dropped on the worker has to detach.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
}

void RunState::AddProblem(int32_t code, int32_t severity) {
    Pyx::MutexLock lock(lock_);
    // The first entry for a code wins: adding code 5 with severity 1 and then with severity 2
    // leaves severity 1.
    if (std::none_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.code == code; }))
        problems.push_back({code, severity});
}

bool RunState::HasProblemCode(int32_t code) {
    Pyx::MutexLock lock(lock_);
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.code == code; });
}

bool RunState::HasProblemSeverity(int32_t severity) {
    Pyx::MutexLock lock(lock_);
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.severity == severity; });
}

std::vector<Problem> RunState::Problems() {
    Pyx::MutexLock lock(lock_);
    return problems;
}

bool RunState::PauseForTest(const std::string& name) {
    {
        Pyx::MutexLock lock(lock_);
        if (done || cancel) return false;
        ++testsStarted;
        currentTestName = name;
    }
    testing.Set();
    // Sleeps without the run lock, so other threads can read the progress meanwhile. The hold is
    // looked at only afterwards, so a Hold made during the sleep still stops this pause.
    services_.sleep(std::chrono::milliseconds(mode_ == RunMode::Configure ? 25 : 100));
    {
        Pyx::MutexLock lock(lock_);
        while (hold_ && !cancel) holdCv_.wait(lock_);
    }
    testing.Reset();
    return !cancel;
}

void RunState::Hold() {
    Pyx::MutexLock lock(lock_);
    hold_ = true;
}

void RunState::Release() {
    {
        Pyx::MutexLock lock(lock_);
        hold_ = false;
    }
    holdCv_.notify_all();
}

void RunState::Cancel() {
    {
        Pyx::MutexLock lock(lock_);
        cancel = true;
        // The wait in PauseForTest also tests cancel, so a Hold that comes after this cannot block
        // the worker again.
        hold_ = false;
    }
    holdCv_.notify_all();
}

void RunState::StartWorker(const std::shared_ptr<RunState>& state) {
    // Assigning to a std::thread that is still joinable would end the program, so an earlier
    // worker is let go first.
    if (state->worker_.joinable()) state->ForgetWorker();
    {
        Pyx::MutexLock lock(state->endMutex_);
        state->workerEnded_ = false;
    }
    state->worker_ = std::thread([state] { RunTests(state); });
}

bool RunState::WaitWorker(std::chrono::milliseconds timeout) {
    if (!worker_.joinable()) return true;
    const auto until = std::chrono::steady_clock::now() + timeout;
    Pyx::MutexLock lock(endMutex_);
    while (!workerEnded_)
        if (endCv_.wait_until(endMutex_, until) == std::cv_status::timeout && !workerEnded_) return false;
    lock.Unlock();
    // The flag is set shortly before the thread really ends; the join covers that remainder.
    worker_.join();
    return true;
}

void RunState::ForgetWorker() {
    if (worker_.joinable()) worker_.detach();
}

void RunState::MarkWorkerEnded() {
    {
        Pyx::MutexLock lock(endMutex_);
        workerEnded_ = true;
    }
    endCv_.notify_all();
}

}  // namespace velmora::compat
