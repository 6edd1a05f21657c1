/*
 * Checks the manager's log text, stored results and ownership without depending on real time.
 * Scripted tests advance a manual clock by fixed amounts inside Init, Run and UnInit, so the
 * millisecond values in the log are exact. The fixture makes a temporary folder the current one,
 * which is where the manager's relative log path then leads, and installs the clock for the length
 * of each case. Expected logs are compared as whole strings, so a missing, extra or reordered line
 * fails.
 */
#include "KVRUnitTestManager.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxTime.h"
#include "testing/TempDir.h"

namespace {

using velmora::testing::ReadFile;

// A test that takes scripted time in each step and records that it was called.
struct Step : KVRUnitTest {
    // The clock is held by reference and must outlive the test; the fixture's clock does, since
    // the managers are locals of the test bodies. The two pointers are optional, and null turns
    // off that kind of recording.
    Step(const char16_t* name, const char16_t* suite, Pyx::ManualClock& clock, bool init, int result, bool unInit,
         std::vector<std::string>* calls = nullptr, int* destroyed = nullptr)
        : KVRUnitTest(name, suite), clock(clock), init(init), result(result), unInit(unInit), calls(calls),
          destroyed(destroyed) {}
    // Counts deletions, which the manager makes through the base pointer, so the count also shows
    // that the virtual destructor is reached.
    ~Step() override {
        if (destroyed) ++*destroyed;
    }
    bool Init() override {
        Note("init");
        // The log shows 12 ms because the division drops the remaining 345 us.
        clock.AdvanceUs(12'345);  // 12 ms and a bit
        return init;
    }
    int Run() override {
        Note("run");
        clock.AdvanceUs(250'000);
        return result;
    }
    bool UnInit() override {
        Note("uninit");
        // Rounds down to 0 ms in the log, which covers the case of a step shorter than one unit.
        clock.AdvanceUs(999);  // under a millisecond
        return unInit;
    }
    // Adds one entry per step, such as "run:5" for a test named Walls, so three entries mean one
    // full cycle.
    void Note(const char* what) {
        if (calls) calls->push_back(std::string(what) + ":" + std::to_string(name.Length()));
    }
    Pyx::ManualClock& clock;
    bool init;
    int result;
    bool unInit;
    std::vector<std::string>* calls;
    int* destroyed;
};

class UnitTestManager : public ::testing::Test {
protected:
    // The old folder is saved first so that TearDown can return to it. The switch has to come
    // before a manager is made, because its constructor already creates the log.
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        // The sink is static and would carry over into the next test, still holding a reference to
        // a local vector that is gone.
        KVRUnitTestManager::SetDebugOutput(nullptr);
        std::filesystem::current_path(previous);
    }
    std::string Log() const { return ReadFile(dir / "KVRUnitTests.txt"); }

    velmora::testing::TempDir dir;
    std::filesystem::path previous;
    Pyx::ManualClock clock{5'000'000};
    // Declared after the clock it refers to, so it is destroyed first.
    Pyx::ScopedClock scoped{clock};
};

TEST_F(UnitTestManager, ExactLogPerOutcome) {
    struct Case {
        bool init;
        int result;
        bool unInit;
        // Null means the expected text is built below from the texts table, for outcomes that
        // differ only in the result line.
        const char* log;
    } cases[] = {
        {true, 2, true,
         "[STRT-TIMER] 0ms - Initializing Walls...\r\n[STOP-TIMER] 12ms - Initialization successful\r\n"
         "[STRT-TIMER] 0ms - Running Test...\r\n[STOP-TIMER] 250ms - Test Passed\r\n"
         "[STRT-TIMER] 0ms - UnInitializing Test...\r\n[STOP-TIMER] 0ms - UnInitialization successful\r\n"},
        {true, 1, false,
         "[STRT-TIMER] 0ms - Initializing Walls...\r\n[STOP-TIMER] 12ms - Initialization successful\r\n"
         "[STRT-TIMER] 0ms - Running Test...\r\n[STOP-TIMER] 250ms - Test Failed\r\n"
         "[STRT-TIMER] 0ms - UnInitializing Test...\r\n[STOP-TIMER] 0ms - UnInitialization failed\r\n"},
        {true, 0, true,
         "[STRT-TIMER] 0ms - Initializing Walls...\r\n[STOP-TIMER] 12ms - Initialization successful\r\n"
         "[STRT-TIMER] 0ms - Running Test...\r\n[STOP-TIMER] 250ms - Test not Run (Nothing was derived from Unit "
         "Test)\r\n[STRT-TIMER] 0ms - UnInitializing Test...\r\n[STOP-TIMER] 0ms - UnInitialization successful\r\n"},
        {true, 3, true, nullptr},
        {true, 4, true, nullptr},
        // A code outside the table logs nothing for the run.
        {true, 9, true,
         "[STRT-TIMER] 0ms - Initializing Walls...\r\n[STOP-TIMER] 12ms - Initialization successful\r\n"
         "[STRT-TIMER] 0ms - Running Test...\r\n"
         "[STRT-TIMER] 0ms - UnInitializing Test...\r\n[STOP-TIMER] 0ms - UnInitialization successful\r\n"},
        // A failed Init: neither run nor de-initialised, the result stays.
        {false, 2, true,
         "[STRT-TIMER] 0ms - Initializing Walls...\r\n[STOP-TIMER] 12ms - Initialization failed\r\n"},
    };
    // Indexed by result code and read only when a case has no log of its own, which is codes 3 and
    // 4; code 9 never reaches it.
    const char* texts[] = {"", "", "", "Test Warning", "Test Cannot run"};
    for (const Case& c : cases) {
        std::vector<std::u16string> debug;
        KVRUnitTestManager::SetDebugOutput([&](std::u16string_view line) { debug.emplace_back(line); });
        KVRUnitTestManager manager;  // empties the log of the previous case
        // The manager owns the test, but the raw pointer stays usable until the end of this
        // iteration, when the manager is destroyed.
        auto* test = new Step(u"Walls", u"Build", clock, c.init, c.result, c.unInit);
        manager.AddTest(test);
        manager.ExecuteTest(u"Walls");
        std::string expected = c.log ? c.log
                                     : std::string("[STRT-TIMER] 0ms - Initializing Walls...\r\n[STOP-TIMER] 12ms - "
                                                   "Initialization successful\r\n[STRT-TIMER] 0ms - Running Test...\r\n"
                                                   "[STOP-TIMER] 250ms - ") +
                                           texts[c.result] +
                                           "\r\n[STRT-TIMER] 0ms - UnInitializing Test...\r\n[STOP-TIMER] 0ms - "
                                           "UnInitialization successful\r\n";
        EXPECT_EQ(Log(), expected) << c.result;
        // With a failed Init the scripted result 2 is never returned, so the initial 0 is still
        // there.
        EXPECT_EQ(test->GetLastResult(), c.init ? c.result : 0);
        ASSERT_FALSE(debug.empty());
        // The debug copy of a line ends in LF alone, while the file has CR LF.
        EXPECT_EQ(debug[0], u"[STRT-TIMER] 0ms - Initializing Walls...\n");
    }
}

// Init and UnInit still run and advance the clock with their timing off. The run still reads 250
// ms, because its timer starts after Init has returned.
TEST_F(UnitTestManager, UntimedStepsLogOnlyTheRun) {
    KVRUnitTestManager manager;
    manager.SetTimeInitialization(false);
    manager.SetTimeUnInitialization(false);
    manager.AddTest(new Step(u"Roof", u"Build", clock, true, 2, true));
    manager.ExecuteTest(u"Nothing");  // no such test: ignored
    manager.ExecuteTest(u"Roof");
    EXPECT_EQ(Log(), "[STRT-TIMER] 0ms - Running Test...\r\n[STOP-TIMER] 250ms - Test Passed\r\n");
}

TEST_F(UnitTestManager, SuitesDuplicatesAndOwnership) {
    std::vector<std::string> calls;
    int destroyed = 0;
    {
        KVRUnitTestManager manager;
        // 30 tests over more than two blocks: suites A (the first 14, with a
        // duplicate name), B (next 14), C (2).
        for (int i = 0; i < 30; ++i) {
            const char16_t* suite = i < 14 ? u"A" : i < 28 ? u"B" : u"C";
            // Entries 0 and 1 both become "a0"; the other names are unique, such as "a2" or "b14".
            const std::string ascii = i == 1 ? "a0" : (i < 14 ? "a" : i < 28 ? "b" : "c") + std::to_string(i);
            const std::u16string name(ascii.begin(), ascii.end());
            manager.AddTest(new Step(name.c_str(), suite, clock, true, 2, true, &calls, &destroyed));
        }
        Pyx::Array<Pyx::PString> suites;
        // Already present before the call, so B keeps its place at the front and is not added
        // again; A and C follow in test order.
        suites.Add(u"B");
        manager.GetTestSuiteList(suites);
        ASSERT_EQ(suites.GetCount(), 3u);
        EXPECT_EQ(suites[0], Pyx::PString(u"B"));
        EXPECT_EQ(suites[1], Pyx::PString(u"A"));
        EXPECT_EQ(suites[2], Pyx::PString(u"C"));

        // "a0" twice in suite A: each suite entry runs the first of that name.
        calls.clear();
        manager.ExecuteTestSuite(u"A");
        // All 14 entries of the suite lead to a full cycle of three steps, giving 42 calls, even
        // though one test runs twice.
        EXPECT_EQ(calls.size(), 14u * 3);

        manager.DestroyTest(u"a0");  // only the first
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(manager.GetTestCount(), 29u);
        manager.DestroyTestSuite(u"B");  // 14 neighbours across a block boundary
        // One from the single removal plus the 14 of suite B; the 15 left are 13 of A and 2 of C.
        EXPECT_EQ(destroyed, 15);
        EXPECT_EQ(manager.GetTestCount(), 15u);
        calls.clear();
        manager.ExecuteTestSuite(u"B");
        EXPECT_TRUE(calls.empty());
        manager.ExecuteAllTests();
        EXPECT_EQ(calls.size(), 15u * 3);
    }
    // The manager destroyed the tests it still held.
    EXPECT_EQ(destroyed, 30);
}

}  // namespace
