/*
 * Runs registered tests through a fixed cycle of Init, Run and UnInit, and logs a timer line
 * around the steps. Suite and whole-list runs pass each test's name to ExecuteTest, which looks
 * the test up again. The timer methods share one start time, so a new start discards the interval
 * before it. Their lines go through LogString, which appends to the log file and then calls a
 * debug sink shared by all managers.
 */
#include "KVRUnitTestManager.h"

#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"

namespace {

constexpr const char16_t* kLogFile = u"KVRUnitTests.txt";
constexpr uint32_t kCreateForWriting = 0x101;  // write, create or truncate
constexpr uint32_t kAppendForWriting = 0x201;  // write, open or create, at the end
// The engine clock counts microseconds.
constexpr uint64_t kCounterFrequency = 1000000;

// The sink is a function-local static, built on first use, so it can be set before a manager
// exists.
std::function<void(std::u16string_view)>& DebugOutput() {
    static std::function<void(std::u16string_view)> sink;
    return sink;
}

uint64_t Counter() { return Pyx::Time::Us(); }

// Null for a code outside the enum; ExecuteTest then writes no stop line for the run.
const char16_t* ResultText(int code) {
    switch (code) {
    case KVRUnitTest::NotRun: return u"Test not Run (Nothing was derived from Unit Test)";
    case KVRUnitTest::Failed: return u"Test Failed";
    case KVRUnitTest::Passed: return u"Test Passed";
    case KVRUnitTest::Warning: return u"Test Warning";
    case KVRUnitTest::CannotRun: return u"Test Cannot run";
    default: return nullptr;
    }
}

}  // namespace

// The log path is relative and used again at each open, so changing the current folder between
// entries changes where they land. A failed open is ignored and the manager still works.
KVRUnitTestManager::KVRUnitTestManager() {
    Pyx::File file;
    if (file.Open(kLogFile, kCreateForWriting) == Pyx::File::RES_OK) file.Close();
}

KVRUnitTestManager::~KVRUnitTestManager() { DestroyAllTests(); }

void KVRUnitTestManager::SetDebugOutput(std::function<void(std::u16string_view)> sink) {
    DebugOutput() = std::move(sink);
}

// Names may repeat, but a pointer must be added only once, because each entry is deleted on its
// own.
void KVRUnitTestManager::AddTest(KVRUnitTest* test) {
    if (test) tests.Add(test);
}

KVRUnitTest* KVRUnitTestManager::Find(const Pyx::PString& name) const {
    for (auto it = tests.First(); !it.IsEnd(); ++it)
        if ((*it)->name == name) return *it;
    return nullptr;
}

void KVRUnitTestManager::ExecuteTest(const Pyx::PString& name) {
    KVRUnitTest* test = Find(name);
    if (!test) return;
    Pyx::PString text;
    text.Setf(u"Initializing %s...", test->name.Text() ? test->name.Text() : u"");
    if (timeInit) StartTimer(text);
    if (!test->Init()) {
        if (timeInit) StopTimer(u"Initialization failed");
        // Returns before lastResult is written, so the value from an earlier run stays, and UnInit
        // is skipped.
        return;
    }
    if (timeInit) StopTimer(u"Initialization successful");
    StartTimer(u"Running Test...");
    test->lastResult = test->Run();
    if (const char16_t* resultText = ResultText(test->lastResult)) StopTimer(resultText);
    if (timeUnInit) StartTimer(u"UnInitializing Test...");
    const bool unInit = test->UnInit();
    if (timeUnInit) StopTimer(unInit ? u"UnInitialization successful" : u"UnInitialization failed");
}

void KVRUnitTestManager::ExecuteTestSuite(const Pyx::PString& suiteName) {
    // Runs by name, not by entry: of two tests with the same name, the first runs twice.
    for (auto it = tests.First(); !it.IsEnd(); ++it)
        if ((*it)->suiteName == suiteName) ExecuteTest((*it)->name);
}

void KVRUnitTestManager::ExecuteAllTests() {
    for (auto it = tests.First(); !it.IsEnd(); ++it) ExecuteTest((*it)->name);
}

void KVRUnitTestManager::DestroyTest(const Pyx::PString& name) {
    for (auto it = tests.First(); !it.IsEnd(); ++it) {
        if ((*it)->name == name) {
            delete *it;
            tests.Remove(it);
            return;
        }
    }
}

void KVRUnitTestManager::DestroyTestSuite(const Pyx::PString& suiteName) {
    for (auto it = tests.First(); !it.IsEnd();) {
        if ((*it)->suiteName == suiteName) {
            delete *it;
            // Remove returns the position that follows, so only the other branch advances;
            // advancing here too would skip a neighbour.
            it = tests.Remove(it);
        } else {
            ++it;
        }
    }
}

void KVRUnitTestManager::DestroyAllTests() {
    for (auto it = tests.First(); !it.IsEnd(); ++it) delete *it;
    tests.Clear();
}

void KVRUnitTestManager::GetTestSuiteList(Pyx::Array<Pyx::PString>& suites) const {
    for (auto it = tests.First(); !it.IsEnd(); ++it) {
        const Pyx::PString& suite = (*it)->suiteName;
        bool known = false;
        for (uint32_t i = 0; i < suites.GetCount() && !known; ++i) known = suites[i] == suite;
        if (!known) suites.Add(suite);
    }
}

void KVRUnitTestManager::LogString(const Pyx::PString& text) {
    const std::string line = Pyx::Utf16ToUtf8(text.View()) + "\r\n";
    Pyx::File file;
    // The file is opened and closed for each entry; if it cannot be opened, the line still reaches
    // the debug sink.
    if (file.Open(kLogFile, kAppendForWriting) == Pyx::File::RES_OK) {
        file.Write(line.data(), 1, line.size());
        file.Close();
    }
    if (DebugOutput()) DebugOutput()(std::u16string(text.View()) + u"\n");
}

void KVRUnitTestManager::StartTimer(const Pyx::PString& text) {
    timerStart = Counter();
    Pyx::PString line;
    line.Setf(u"[STRT-TIMER] 0ms - %s", text.Text() ? text.Text() : u"");
    LogString(line);
}

void KVRUnitTestManager::SplitTimer(const Pyx::PString& text) {
    Pyx::PString line;
    line.Setf(u"[SPLT-TIMER] %I64ums - %s", static_cast<unsigned long long>(GetTimerValue()),
              text.Text() ? text.Text() : u"");
    LogString(line);
}

void KVRUnitTestManager::StopTimer(const Pyx::PString& text) {
    Pyx::PString line;
    line.Setf(u"[STOP-TIMER] %I64ums - %s", static_cast<unsigned long long>(GetTimerValue()),
              text.Text() ? text.Text() : u"");
    LogString(line);
    // Restarted after the line is written, so logging time stays out of a later reading.
    timerStart = Counter();
}

uint64_t KVRUnitTestManager::GetTimerValue() const {
    // Multiplying before dividing keeps the precision: 12345 us gives 12345000 / 1000000 = 12, and
    // 999 us gives 0.
    return (Counter() - timerStart) * 1000 / kCounterFrequency;
}

const KVRUnitTest* KVRUnitTestManager::GetTestAt(uint32_t index) const {
    // Zero is tested before the decrement, so the unsigned index cannot wrap ahead of a match.
    for (auto it = tests.First(); !it.IsEnd(); ++it, --index)
        if (index == 0) return *it;
    return nullptr;
}
