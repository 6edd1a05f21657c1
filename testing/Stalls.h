// Test support: a running process stalled as a busy machine stalls it. From construction
// until the object goes, the process is stopped (SIGSTOP) for `stopped` in every `period`
// (1 s in every 2.5 s unless told otherwise) and let run again (SIGCONT); at the end it is
// let run. A test run so shows that what it waits for follows the program's answer, not a
// clock: a frame that stalls comes late, and its time counts for what the program caps it
// to. Count() says how many stalls there were, so that a test sees that it was stalled.
//
// The process is held by a pidfd, so a process that has ended (and was collected) is never
// mistaken for a newer one of the same number: the signals then go nowhere.
#pragma once

#include "TestSupportOnly.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::testing {

class Stalls {
public:
    explicit Stalls(pid_t pid, std::chrono::milliseconds stopped = std::chrono::milliseconds(1000),
                    std::chrono::milliseconds period = std::chrono::milliseconds(2500))
        : process_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), stopped_(stopped), period_(period) {
        if (process_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~Stalls() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        woken_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (process_ >= 0) {
            Signal(SIGCONT);
            close(process_);
        }
    }
    Stalls(const Stalls&) = delete;
    Stalls& operator=(const Stalls&) = delete;

    // How many times the process was stopped so far.
    int Count() const { return count_.load(); }

private:
    bool Signal(int signal) const { return syscall(SYS_pidfd_send_signal, process_, signal, nullptr, 0) == 0; }
    // Waits `time`; false when the object is going meanwhile.
    bool Pause(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !woken_.wait_for(lock, time, [this] { return ended_; });
    }
    void Run() {
        while (Pause(period_ - stopped_)) {
            if (!Signal(SIGSTOP)) return;  // the process has ended
            ++count_;
            const bool goOn = Pause(stopped_);
            Signal(SIGCONT);
            if (!goOn) return;
        }
    }

    const int process_;
    const std::chrono::milliseconds stopped_, period_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool ended_ = false;
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace velmora::testing
