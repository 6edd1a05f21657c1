// The system tests on fixture machines (every source stood in) and on this machine.
#include "compattest/SystemTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "compattest/CycleTimer.h"

namespace velmora::compat {
namespace {

constexpr uint64_t MB = 1048576;

// A healthy fixture machine; cases change single sources.
SystemSources Fixture() {
    // Several values sit right on a passing limit: the program's drive has exactly 1024 MB free
    // and the desktop is exactly 1024x768. A case therefore needs only a small change to tip a
    // verdict.
    SystemSources s;
    s.osVersion = [] { return OsVersion{true, true, 6, 1}; };
    s.resolve = [](const std::string&, std::string& a) { a = "127.0.0.1"; return true; };
    s.supportHost = "www.velmora.example";
    // A counter that stands still makes the elapsed count 0, which is why the CPU rows of the
    // table expect 0.00 GHZ.
    s.cycleCounter = [] { return uint64_t{0}; };
    s.sleep = [](std::chrono::milliseconds) {};
    s.hasSSE = [] { return true; };
    s.memory = [] { return MemoryStatus{true, 512 * MB, 100 * MB}; };
    s.programPath = [] { return std::string("/opt/velmora/KVRDiag"); };
    // Both "/" and "/opt/velmora" hold the program's path, with different free space, so the
    // figures show which one was picked. "/proc" checks that a drive that isn't fixed stays out of
    // the detail.
    s.drives = [] {
        return std::vector<DriveInfo>{{"/", true, true, 20480 * MB, 2048 * MB},
                                      {"/opt/velmora", true, true, 4096 * MB, 1024 * MB},
                                      {"/proc", false, false, 0, 0}};
    };
    s.desktop = [] { return DesktopInfo{true, 1024, 768, 32}; };
    s.now = [] { return std::time_t{0}; };
    return s;
}

// What a test left behind, copied out so that it can be checked after the suite and its texts are
// gone.
struct Outcome {
    TestResult result;
    std::string summary, detail;
    HardwareRecord record;
};

// Runs one test with a suite, a cancel flag and texts of its own. The suite fills run.record,
// which starts fresh on each call; the disk test relies on that, because it takes a nonzero
// DriveSpaceRun to mean that a drive is already judged.
Outcome RunOne(TestResult (*test)(const SystemSources&, PyxExtensionCheck&, TestText&, TestText&), const SystemSources& s) {
    Outcome run;
    std::atomic<bool> cancel{false};
    PyxExtensionCheck suite(run.record, cancel, RunMode::Setup);
    TestText summary, detail;
    run.result = test(s, suite, summary, detail);
    // The strings take copies here, while the TestText objects still exist.
    run.summary = summary.view();
    run.detail = detail.view();
    return run;
}

TEST(CycleTimer, ElapsedStopsAtZeroBelowItsOverhead) {
    // Each read costs 10 counts; the overhead is measured as 10.
    uint64_t now = 1000;
    // The lambda moves `now` on by 10 at each read, so two reads in a row differ by 10, and that
    // is the overhead the timer has to find. Capturing by reference lets the test shift the clock
    // between reads.
    CycleTimer timer([&] { return now += 10; });
    EXPECT_EQ(timer.Overhead(), 10u);
    timer.Start();
    EXPECT_EQ(timer.Elapsed(), 0u);  // 10 - 10
    timer.Start();
    // The next read adds 10 and lands 40 below the start value; a plain unsigned subtraction would
    // wrap to a huge count.
    now -= 50;  // a counter that went backwards (another processor)
    EXPECT_EQ(timer.Elapsed(), 0u);
    timer.Start();
    // The raw difference is 2010, and taking off the overhead of 10 leaves 2000.
    now += 2000;
    EXPECT_EQ(timer.Elapsed(), 2000u);
}

// One row of the table below. A null `change` runs the fixture as it stands. An empty `detail`
// demands that the test wrote none, while a null one would skip that check.
struct Case {
    const char* name;
    TestResult (*test)(const SystemSources&, PyxExtensionCheck&, TestText&, TestText&);
    std::function<void(SystemSources&)> change;
    TestResult result;
    const char* summary;
    const char* detail;
};

// Pins the exact wording as well as the verdict, so changing a message in the tests means changing
// its row here. Limits are covered from both sides where it matters: 249 and 250 MB of memory,
// 1023 and 1024 MB of disk, 16 and 24 bits of colour.
TEST(SystemTests, FixtureMachines) {
    const Case cases[] = {
        {"nt", TestWindowsVersion, nullptr, kPassed, "", ""},
        {"98", TestWindowsVersion, [](SystemSources& s) { s.osVersion = [] { return OsVersion{true, false, 4, 10}; }; },
         kFailed, "Microsoft Windows 98  is not supported", "Microsoft Windows 98  is not supported"},
        {"other 9x", TestWindowsVersion, [](SystemSources& s) { s.osVersion = [] { return OsVersion{true, false, 4, 3}; }; },
         kFailed, "OS is not supported", "OS is not supported"},
        {"no version", TestWindowsVersion, [](SystemSources& s) { s.osVersion = [] { return OsVersion{false}; }; },
         kFailed, "OS Test is failed", "OS Test is failed"},
        {"host found", TestInternet, nullptr, kPassed, "Internet Connection: found",
         "Found Host: www.velmora.example on IP Address: 127.0.0.1"},
        {"host not found", TestInternet,
         [](SystemSources& s) { s.resolve = [](const std::string&, std::string&) { return false; }; }, kFailed,
         "Internet Connection: not found", "Cannot find Host."},
        {"sse", TestCpu, nullptr, kPassed, "CPU: SSE found",
         "CPU: SSE found. Speed approx. ~0.00 GHZ- Velmora needs a SSE enabled processor"},
        {"no sse", TestCpu, [](SystemSources& s) { s.hasSSE = [] { return false; }; }, kFailed, "CPU: SSE not found",
         "CPU: SSE not found. Speed approx. ~0.00 GHZ- Velmora needs a SSE enabled processor"},
        {"249 MB", TestSystemMemory,
         [](SystemSources& s) { s.memory = [] { return MemoryStatus{true, 249 * MB + 5, 20 * MB}; }; }, kWarning,
         "System Memory : 249 MB", "System Memory : 249MB (20MB free) - Velmora recommends 250MB"},
        {"250 MB", TestSystemMemory,
         [](SystemSources& s) { s.memory = [] { return MemoryStatus{true, 250 * MB, 20 * MB}; }; }, kPassed,
         "System Memory : 250 MB", "System Memory : 250MB (20MB free)"},
        {"huge memory", TestSystemMemory,
         [](SystemSources& s) { s.memory = [] { return MemoryStatus{true, ~uint64_t{0}, ~uint64_t{0}}; }; }, kPassed,
         "System Memory : 4294967295 MB", "System Memory : 4294967295MB (4294967295MB free)"},
        {"memory unknown", TestSystemMemory, [](SystemSources& s) { s.memory = [] { return MemoryStatus{}; }; },
         kCannotRun, "System Memory : Unable to be determined", ""},
        {"program drive 1024 MB", TestDiskSpace, nullptr, kPassed, "Hard Drive Space: 1.00 GB Free",
         "Drive / : Total 20.00 GB Free 2.00 GB\r\nDrive /opt/velmora : Total 4.00 GB Free 1.00 GB\r\n"},
        {"program drive 1023 MB", TestDiskSpace,
         [](SystemSources& s) {
             // "/opt" holds the program's path by whole components. The 7 extra bytes vanish in
             // the division, leaving 1023 MB: one short of a pass, though the text rounds to 1.00
             // GB.
             s.drives = [] { return std::vector<DriveInfo>{{"/opt", true, true, 4096 * MB, 1023 * MB + 7}}; };
         },
         kWarning, "Hard Drive Space: 1.00 GB Free", "Drive /opt : Total 4.00 GB Free 1.00 GB\r\n"},
        // The program on a share: the first fixed drive stands in, judged by the same rule.
        {"stand-in nearly full", TestDiskSpace,
         [](SystemSources& s) {
             // The program's own mount isn't fixed, so the first branch of the disk test is
             // skipped and "/" is judged. 10 / 1024 is 0.0098, shown as 0.01.
             s.drives = [] {
                 return std::vector<DriveInfo>{{"/opt/velmora", false, false, 0, 0}, {"/", true, true, 8192 * MB, 10 * MB}};
             };
         },
         kWarning, "Hard Drive Space: Unknown", "Drive / : Total 8.00 GB Free 0.01 GB\r\n"},
        {"stand-in roomy", TestDiskSpace,
         [](SystemSources& s) {
             s.programPath = [] { return std::string("/mnt/share/KVRDiag"); };
             s.drives = [] {
                 // The share's space is known here, unlike in the row above, so only its being not
                 // fixed keeps it from being judged or listed.
                 return std::vector<DriveInfo>{{"/mnt/share", false, true, 1, 1}, {"/", true, true, 8192 * MB, 4096 * MB}};
             };
         },
         kPassed, "Hard Drive Space: Unknown", "Drive / : Total 8.00 GB Free 4.00 GB\r\n"},
        {"no drives", TestDiskSpace, [](SystemSources& s) { s.drives = [] { return std::vector<DriveInfo>{}; }; },
         kFailed, "Hard Drive Space: Unknown", ""},
        {"1024x768x16", TestDesktopMode, [](SystemSources& s) { s.desktop = [] { return DesktopInfo{true, 1024, 768, 16}; }; },
         kFailed, "Desktop Mode : 16 bit colors", "Desktop Mode : 1024x768 with 16 bit colors"},
        {"1024x768x24", TestDesktopMode, [](SystemSources& s) { s.desktop = [] { return DesktopInfo{true, 1024, 768, 24}; }; },
         kPassed, "Desktop Mode : 24 bit colors", "Desktop Mode : 1024x768 with 24 bit colors"},
        {"1280x720x32", TestDesktopMode, [](SystemSources& s) { s.desktop = [] { return DesktopInfo{true, 1280, 720, 32}; }; },
         kFailed, "Desktop Mode : 32 bit colors", "Desktop Mode : 1280x720 with 32 bit colors"},
        {"no display", TestDesktopMode, [](SystemSources& s) { s.desktop = [] { return DesktopInfo{}; }; }, kCannotRun,
         "Desktop Mode : Unable to be determined", ""},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; otherwise all rows would report the same
        // source lines.
        SCOPED_TRACE(c.name);
        // Built anew for each row, so one row's change can't reach the next.
        SystemSources s = Fixture();
        if (c.change) c.change(s);
        Outcome run = RunOne(c.test, s);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.summary, c.summary);
        if (c.detail) {
            EXPECT_EQ(run.detail, c.detail);
        }
    }
}

// Checks the figures stored in the hardware record. The same sources serve several runs, but each
// run has its own record.
TEST(SystemTests, RecordFields) {
    SystemSources s = Fixture();
    // Shared by the counter and the sleep below, which both capture it by reference; it has to
    // live as long as `s` is used.
    uint64_t count = 0;
    // A read costs 10 counts (the overhead); the second's sleep runs 1.2e9 cycles.
    s.cycleCounter = [&] { return count += 10; };
    // Moves the counter on instead of waiting. Between the timer's two reads the count grows by
    // 1200000010; less the overhead of 10 that is 1.2e9, or 1200 MHz.
    s.sleep = [&](std::chrono::milliseconds) { count += 1200000000ull; };
    Outcome cpu = RunOne(TestCpu, s);
    EXPECT_EQ(cpu.record.CPUSpeed, 1200u);
    EXPECT_EQ(cpu.record.SSE, 1);
    EXPECT_EQ(cpu.detail, "CPU: SSE found. Speed approx. ~1.20 GHZ- Velmora needs a SSE enabled processor");

    // The fixture's drives are still in place; only the counter and the sleep were changed above.
    Outcome disk = RunOne(TestDiskSpace, s);
    EXPECT_EQ(disk.record.DriveSpaceRun, 1);
    EXPECT_EQ(disk.record.DriveSpace, 1024u);  // the program's drive, not the first one

    Outcome desk = RunOne(TestDesktopMode, s);
    EXPECT_EQ(desk.record.DeskTopRun, 1);
    EXPECT_EQ(desk.record.DeskTopWidth, 1024u);
    EXPECT_EQ(desk.record.DeskTopBits, 32u);

    Outcome memory = RunOne(TestSystemMemory, s);
    EXPECT_EQ(memory.record.SysMemoryRun, 1);
    EXPECT_EQ(memory.record.SysMemory, 512u);

    // Many long mount points: the detail stays empty rather than cut mid-line.
    s.drives = [] {
        std::vector<DriveInfo> many;
        // The roots take 1 + 10 * 13 + 20 * 14 = 411 bytes, within the 1024 limit, so all 30 are
        // walked. Their lines are 49 or 50 characters long, 1490 together, which passes the 1000
        // limit of the detail. None of them holds the program's path, so the first volume stands
        // in.
        for (int i = 0; i < 30; ++i) many.push_back({"/srv/volume" + std::to_string(i), true, true, MB, MB});
        return many;
    };
    Outcome crowded = RunOne(TestDiskSpace, s);
    EXPECT_EQ(crowded.detail, "");
    EXPECT_EQ(crowded.result, kWarning);  // 1 MB on the stand-in drive
}

// Covers the parser alone, on a fixed text, without touching the machine's own mounts.
TEST(SystemSources, MountsTable) {
    std::vector<DriveInfo> drives = ParseMounts(
        "overlay / overlay rw 0 0\nproc /proc proc rw 0 0\n/dev/sr0 /media/cd\\040rom iso9660 ro 0 0\n"
        "/dev/sda1 /work ext4 rw 0 0\n/dev/sda1 /work ext4 rw 0 0\nbroken\n//srv/share /mnt/s cifs rw 0 0\n");
    // Seven lines give five drives: the second "/work" is a duplicate and "broken" lacks the three
    // fields needed. This is an ASSERT because the checks below index up to 4 and would run past a
    // shorter vector.
    ASSERT_EQ(drives.size(), 5u);
    EXPECT_TRUE(drives[0].fixed);
    EXPECT_FALSE(drives[1].fixed);
    // The doubled backslash in the literal is a single one in the text, so the parser sees \040
    // and must turn it into a blank.
    EXPECT_EQ(drives[2].root, "/media/cd rom");
    EXPECT_FALSE(drives[2].fixed);
    EXPECT_EQ(drives[3].root, "/work");
    EXPECT_TRUE(drives[3].fixed);
    // A network share is listed but not fixed, because cifs isn't among the fixed types.
    EXPECT_FALSE(drives[4].fixed);
}

// This machine: memory, drives and processor are read for real; no display is
// needed (without one the desktop test cannot run).
TEST(SystemTests, ThisMachine) {
    SystemSources s = SystemSources::Machine();
    // Shortens the run. The test still divides as if a full second had passed, so the speed comes
    // out at about a tenth: a 2400 MHz counter would give about 240. The check below therefore
    // only asks for more than 1.
    s.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    Outcome memory = RunOne(TestSystemMemory, s);
    EXPECT_EQ(memory.result, kPassed) << memory.detail;
    // Stricter than the pass rule, which accepts 250 itself: the machine running this needs at
    // least 251 MB.
    EXPECT_GT(memory.record.SysMemory, 250u);
    Outcome disk = RunOne(TestDiskSpace, s);
    EXPECT_EQ(disk.record.DriveSpaceRun, 1) << disk.detail;
    // A nearly full disk may warn. A failure would mean that no fixed drive with known space was
    // found, so the machine needs at least one such mount.
    EXPECT_NE(disk.result, kFailed);
    Outcome cpu = RunOne(TestCpu, s);
    EXPECT_EQ(cpu.record.SSE, 1);  // every x86-64 processor has it
    EXPECT_GT(cpu.record.CPUSpeed, 1u);
    Outcome os = RunOne(TestWindowsVersion, s);
    // A successful uname() is enough, since `nt` keeps its default of true whatever the release
    // number.
    EXPECT_EQ(os.result, kPassed);
    // A real lookup, of a name this machine answers itself.
    s.supportHost = "localhost";
    // The override also replaces whatever the environment supplied to Machine(). The lookup asks
    // for IPv4 only, so the dotted address is expected even where localhost has an IPv6 address as
    // well.
    Outcome internet = RunOne(TestInternet, s);
    EXPECT_EQ(internet.result, kPassed);
    EXPECT_EQ(internet.detail, "Found Host: localhost on IP Address: 127.0.0.1");
}

}  // namespace
}  // namespace velmora::compat
