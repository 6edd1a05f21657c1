// KVRUnitTest: the base of an in-program test that a test plug-in derives.
// Init prepares (false: the test is not run), Run answers one of the result
// codes, UnInit cleans up. The manager that runs the test records the result.
// Tests are owned by the manager and destroyed through this base.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"

class KVRUnitTest {
public:
    enum Result : int {
        NotRun = 0,     // nothing was derived from the base
        Failed = 1,
        Passed = 2,
        Warning = 3,
        CannotRun = 4,
    };

    KVRUnitTest(const Pyx::PString& name, const Pyx::PString& suiteName) : name(name), suiteName(suiteName) {}
    virtual ~KVRUnitTest() = default;
    KVRUnitTest(const KVRUnitTest&) = delete;
    KVRUnitTest& operator=(const KVRUnitTest&) = delete;

    virtual bool Init() { return true; }
    virtual int Run() { return NotRun; }
    virtual bool UnInit() { return true; }

    const Pyx::PString& GetName() const { return name; }
    const Pyx::PString& GetSuiteName() const { return suiteName; }
    int GetLastResult() const { return lastResult; }

protected:
    friend class KVRUnitTestManager;
    Pyx::PString name;
    Pyx::PString suiteName;
    int lastResult = NotRun;
};
