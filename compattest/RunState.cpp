#include "compattest/RunState.h"

#include <algorithm>

#include "compattest/TestRunner.h"

namespace velmora::compat {

void ManualEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void ManualEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool ManualEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool ManualEvent::Wait(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return set_; });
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
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
}

void RunState::AddProblem(int32_t code, int32_t severity) {
    std::lock_guard<std::mutex> lock(lock_);
    if (std::none_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.code == code; }))
        problems.push_back({code, severity});
}

bool RunState::HasProblemCode(int32_t code) {
    std::lock_guard<std::mutex> lock(lock_);
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.code == code; });
}

bool RunState::HasProblemSeverity(int32_t severity) {
    std::lock_guard<std::mutex> lock(lock_);
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.severity == severity; });
}

std::vector<Problem> RunState::Problems() {
    std::lock_guard<std::mutex> lock(lock_);
    return problems;
}

bool RunState::PauseForTest(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (done || cancel) return false;
        ++testsStarted;
        currentTestName = name;
    }
    testing.Set();
    services_.sleep(std::chrono::milliseconds(mode_ == RunMode::Configure ? 25 : 100));
    {
        std::unique_lock<std::mutex> lock(lock_);
        holdCv_.wait(lock, [&] { return !hold_ || cancel; });
    }
    testing.Reset();
    return !cancel;
}

void RunState::Hold() {
    std::lock_guard<std::mutex> lock(lock_);
    hold_ = true;
}

void RunState::Release() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        hold_ = false;
    }
    holdCv_.notify_all();
}

void RunState::Cancel() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        cancel = true;
        hold_ = false;
    }
    holdCv_.notify_all();
}

void RunState::StartWorker(const std::shared_ptr<RunState>& state) {
    if (state->worker_.joinable()) state->ForgetWorker();
    {
        std::lock_guard<std::mutex> lock(state->endMutex_);
        state->workerEnded_ = false;
    }
    state->worker_ = std::thread([state] { RunTests(state); });
}

bool RunState::WaitWorker(std::chrono::milliseconds timeout) {
    if (!worker_.joinable()) return true;
    std::unique_lock<std::mutex> lock(endMutex_);
    if (!endCv_.wait_for(lock, timeout, [&] { return workerEnded_; })) return false;
    lock.unlock();
    worker_.join();
    return true;
}

void RunState::ForgetWorker() {
    if (worker_.joinable()) worker_.detach();
}

void RunState::MarkWorkerEnded() {
    {
        std::lock_guard<std::mutex> lock(endMutex_);
        workerEnded_ = true;
    }
    endCv_.notify_all();
}

}  // namespace velmora::compat
