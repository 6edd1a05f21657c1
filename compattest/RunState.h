// The shared record of a compatibility-test run: what the wizard (user
// interface thread) and the test worker share.
//
// The wizard creates it; the worker holds a reference of its own, so the state
// outlives a worker that is still busy when the wizard gives up waiting for it.
// The run lock guards the counts, the current test name, the problem list and
// the report path; the done, cancel and online flags are atomics read without
// it. Cancel never stops a thread from outside: the worker looks at the cancel
// flag between tests (and a long test may look at it through the suite), and
// Hold makes it wait at its next pause between tests until Release, so a
// question to the user can be answered before the tests go on. The testing
// event (unnamed, manual reset) is set while the worker pauses between tests.
//
// Services are what a run reaches outside: the test table, the shell that opens
// the record, the report writer (DiagnosticReport.h), the display-device folder, the
// sleep between tests (tests make it short) and where a configure run tells its
// failures.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compattest/DiagTypes.h"
#include "compattest/HardwareRecord.h"
#include "compattest/TestSuite.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::compat {

class Shell;
class TestTable;

// Writes the report after the last test, on the worker under the run lock.
class ReportWriter {
public:
    struct Outcome {
        std::string path;            // where the report is (the report link's address)
        std::string failureMessage;  // not empty: shown in a message box once the lock is released
    };
    virtual ~ReportWriter() = default;
    virtual Outcome Write(const TestTable& table, PyxExtensionCheck& suite) = 0;
};

// A manual-reset event without a name.
class ManualEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when set within `timeout`.
    bool Wait(std::chrono::milliseconds timeout) const;

private:
    mutable Pyx::CheckedMutex mutex_;
    mutable std::condition_variable_any cv_;
    bool set_ VELMORA_GUARDED_BY(mutex_) = false;
};

struct RunServices {
    TestTable* table = nullptr;
    Shell* shell = nullptr;
    ReportWriter* report = nullptr;
    std::filesystem::path displayDevices = "/sys/class/drm";
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
    // Where a configure run (no one to click a box) tells a failure: by default
    // one line "KVRDiag: <text>" on the standard error.
    std::function<void(const std::string&)> silentFailure = [](const std::string& text) {
        std::fprintf(stderr, "KVRDiag: %s\n", text.c_str());
    };
};

class RunState {
public:
    RunState(RunMode mode, std::string recordPath, std::string offlineSupportPage, RunServices services);
    ~RunState();
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    RunMode mode() const { return mode_; }
    const std::string& recordPath() const { return recordPath_; }
    const std::string& offlineSupportPage() const { return offlineSupportPage_; }
    RunServices& services() { return services_; }

    Pyx::CheckedMutex& lock() VELMORA_RETURN_CAPABILITY(lock_) { return lock_; }

    int totalTests VELMORA_GUARDED_BY(lock_) = 15;
    int testsStarted VELMORA_GUARDED_BY(lock_) = 0;
    std::string currentTestName VELMORA_GUARDED_BY(lock_) = "Default Test";
    std::vector<Problem> problems VELMORA_GUARDED_BY(lock_);
    std::string reportPath VELMORA_GUARDED_BY(lock_);

    // Used by the worker only while a run is going.
    std::unique_ptr<PyxExtensionCheck> suite;
    HardwareRecord record;

    std::atomic<bool> done{false};
    std::atomic<bool> recordFailed{false};  // the last run could not write the hardware record
    std::atomic<bool> cancel{false};
    std::atomic<int> online{1};
    ManualEvent testing;

    // Takes the run lock: adds the problem unless its code is already listed.
    void AddProblem(int32_t code, int32_t severity);
    bool HasProblemCode(int32_t code);
    bool HasProblemSeverity(int32_t severity);
    std::vector<Problem> Problems();

    // The runner's pause before each test (and before saving): false when the
    // run is done or cancelled; else counts the test, makes `name` the current
    // test, sets the testing event, sleeps (25 ms in configure mode, else
    // 100 ms), waits while held, resets the event and answers whether the run
    // may go on.
    bool PauseForTest(const std::string& name);

    void Hold();
    void Release();
    // Sets the cancel flag and lets a held worker go on (to its end).
    void Cancel();

    // The worker thread. Start runs RunTests on a new thread; WaitWorker waits
    // up to `timeout` for it to end (true: ended and joined); ForgetWorker lets
    // a worker that did not end run on by itself.
    static void StartWorker(const std::shared_ptr<RunState>& state);
    bool HasWorker() const { return worker_.joinable(); }
    bool WaitWorker(std::chrono::milliseconds timeout);
    void ForgetWorker();
    // Called by the worker as its last use of the state.
    void MarkWorkerEnded();

private:
    RunMode mode_;
    std::string recordPath_;
    std::string offlineSupportPage_;
    RunServices services_;
    Pyx::CheckedMutex lock_;
    std::condition_variable_any holdCv_;
    bool hold_ VELMORA_GUARDED_BY(lock_) = false;

    std::thread worker_;
    Pyx::CheckedMutex endMutex_;
    std::condition_variable_any endCv_;
    bool workerEnded_ VELMORA_GUARDED_BY(endMutex_) = false;
};

}  // namespace velmora::compat
