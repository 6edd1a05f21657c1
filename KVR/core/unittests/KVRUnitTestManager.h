// KVRUnitTestManager: registry and runner of in-program tests for test plug-ins.
//
// The manager owns the tests added to it (and destroys those still held when it
// ends). It runs one test by name (the first of that name), a suite or all
// tests, each as: Init, Run, UnInit, and logs every step with the time it took
// to "KVRUnitTests.txt" in the current folder (emptied when a manager is made;
// one UTF-8 line per entry, ended by CR LF) and to the debug output, e.g.
//   [STRT-TIMER] 0ms - Initializing Walls...
//   [STOP-TIMER] 12ms - Initialization successful
// Times come from the engine clock (Pyx::Time), in whole milliseconds. Names are
// interned and compared by identity. One thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "KVRUnitTest.h"
#include "Pyx/PyxBasis/PyxArray.h"
#include "Pyx/PyxBasis/PyxDynamicArray.h"
#include "Pyx/PyxBasis/PyxPString.h"

class KVRUnitTestManager {
public:
    KVRUnitTestManager();
    ~KVRUnitTestManager();
    // The manager owns its tests: copies would destroy them twice.
    KVRUnitTestManager(const KVRUnitTestManager&) = delete;
    KVRUnitTestManager& operator=(const KVRUnitTestManager&) = delete;

    // Takes ownership; a null test is ignored.
    void AddTest(KVRUnitTest* test);
    void ExecuteTest(const Pyx::PString& name);
    void ExecuteTestSuite(const Pyx::PString& suiteName);
    void ExecuteAllTests();
    void DestroyTest(const Pyx::PString& name);
    void DestroyTestSuite(const Pyx::PString& suiteName);
    void DestroyAllTests();
    // Appends each suite name the array does not hold yet, in test order.
    void GetTestSuiteList(Pyx::Array<Pyx::PString>& suites) const;
    void LogString(const Pyx::PString& text);

    void SetTimeInitialization(bool on) { timeInit = on; }
    void SetTimeUnInitialization(bool on) { timeUnInit = on; }
    uint32_t GetTestCount() const { return tests.GetCount(); }
    // The test at `index` in the order they were added (null past the end).
    const KVRUnitTest* GetTestAt(uint32_t index) const;

    // Where debug output goes (nowhere by default on this platform).
    static void SetDebugOutput(std::function<void(std::u16string_view)> sink);

protected:
    void StartTimer(const Pyx::PString& text);
    void SplitTimer(const Pyx::PString& text);
    void StopTimer(const Pyx::PString& text);
    // Whole milliseconds since the timer start.
    uint64_t GetTimerValue() const;

private:
    KVRUnitTest* Find(const Pyx::PString& name) const;

    Pyx::DynamicArray<KVRUnitTest*, 13> tests;
    uint64_t timerStart = 0;
    bool timeInit = true;
    bool timeUnInit = true;
};
