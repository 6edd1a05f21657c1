/*
 * Checks the log's channels, line layout and outputs by writing through real channels and
 * comparing the text that reaches each sink. The fixture catches debugger lines in a vector and
 * reads time from a clock set by hand, so the times in the headers are exact. The sinks, the file,
 * the start time and the channels belong to the process, so the fixture resets the first three
 * after a test and offers channels named for the running test. The start and shutdown test runs in
 * a child process and is judged by the file it leaves behind.
 */
#include "Pyx/PyxBasis/PyxLog.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "Pyx/PyxBasis/PyxFormat.h"
#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "Pyx/PyxBasis/PyxTime.h"
#include "testing/TempDir.h"

using Pyx::Log;
using Pyx::LogClient;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds this fixture's address, so TearDown has to remove it before the fixture
        // goes. Lines are kept as UTF-8, the form the expected strings are written in.
        Log::SetDebugOutput([this](std::u16string_view line) { lines.emplace_back(Pyx::N(line)); });
    }
    // Puts back what is shared by the whole process. Thresholds and flags of single channels are
    // not restored, so a test that counts on a new channel's defaults takes one from Channel().
    void TearDown() override {
        Log::SetDebugOutput(nullptr);
        Log::SetConsole(nullptr);
        Log::SetStartTime(0);
        Log::CloseFile();
        LogClient::disabled = false;
    }
    // A fresh channel per test: channels live for the whole process.
    LogClient* Channel(const char* name) {
        return Log::GetClient(Pyx::W(std::string(name) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
    }
    // The calling thread's id as the line header prints it: eight upper-case hex digits with
    // leading zeros, so 4660 becomes 00001234.
    static std::string Tid() {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", unsigned(::syscall(SYS_gettid)));
        return buf;
    }

    // Rounds to the nearest microsecond; cutting off the fraction could leave a time such as
    // 1075.3 s one microsecond short.
    void At(double seconds) { clock.SetUs(uint64_t(std::llround(seconds * 1e6))); }

    Pyx::ManualClock clock;
    // Declared after the clock it refers to, so it is destroyed first.
    Pyx::ScopedClock useClock{clock};
    std::vector<std::string> lines;
};

TEST_F(LogTest, NewChannelLetsErrorsAndWarningsThrough) {
    LogClient* log = Channel("Levels");
    EXPECT_EQ(log->GetThreshold(), 2);
    struct Case {
        int threshold;
        uint8_t outputs;
        bool disabled;
        std::vector<bool> enabled;   // levels 1..4
    };
    // A level passes when it is not above the threshold, so 2 lets levels 1 and 2 through and 0
    // lets none. Without an output, or with the switch shared by all channels set, even threshold
    // 4 passes nothing.
    const Case cases[] = {
        {2, 3, false, {true, true, false, false}},
        {4, 3, false, {true, true, true, true}},
        {0, 3, false, {false, false, false, false}},
        {4, 0, false, {false, false, false, false}},
        {4, 3, true, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        log->SetThreshold(c.threshold);
        log->SetOutputFlags(c.outputs);
        LogClient::disabled = c.disabled;
        for (int level = 1; level <= 4; ++level) {
            lines.clear();
            EXPECT_EQ(log->IsEnabled(level), c.enabled[level - 1]) << c.threshold << " " << level;
            log->OutputString(level, u"x");   // the line's own level decides, not the caller's check
            // Bit 2 is the debugger output, the one that feeds the fixture's sink. A refused line
            // must leave no trace there.
            EXPECT_EQ(lines.size(), c.enabled[level - 1] && (c.outputs & 2) ? 1u : 0u);
        }
    }
}

TEST_F(LogTest, ChannelsAreFoundWithoutRegardToCase) {
    LogClient* file = Log::GetClient(u"LogTestFileChannel");
    EXPECT_EQ(Log::GetClient(u"logtestfilechannel"), file);
    EXPECT_EQ(Log::GetClient(u"LOGTESTFILECHANNEL"), file);
    // The whole name counts, so one more character gives another channel. The name kept is the
    // spelling of the call that created the channel, whatever case later calls use.
    EXPECT_NE(Log::GetClient(u"LogTestFileChannel2"), file);
    EXPECT_EQ(file->GetName().View(), u"LogTestFileChannel");
}

TEST_F(LogTest, LineHeader) {
    struct Case {
        double start, now;
        int level;
        const char16_t* channel;
        std::string expected;   // after the letter, the thread id and the level name
    };
    // Times are rounded to tenths before they are split into minutes and seconds: 119.97 s becomes
    // 120.0 and prints as 2:00.0, not 1:60.0. Minutes run past 59 with no hours, and a negative
    // time prints as zero. Channel names are padded or cut to 15 characters.
    const Case cases[] = {
        {0, 5000, 1, u"File", "  0:00.0 File            : msg\r\n"},   // no start time
        {1000, 1000, 1, u"File", "  0:00.0 File            : msg\r\n"},
        {1000, 1075.3, 2, u"File", "  1:15.3 File            : msg\r\n"},
        {1000, 1119.97, 2, u"File", "  2:00.0 File            : msg\r\n"},
        {1000, 1059.96, 3, u"File", "  1:00.0 File            : msg\r\n"},
        {1000, 995, 4, u"File", "  0:00.0 File            : msg\r\n"},    // clock behind the start
        {1000, 1000 + 125 * 60 + 7.25, 1, u"File", "125:07.3 File            : msg\r\n"},
        {0, 0, 1, u"AVeryLongChannelName", "  0:00.0 AVeryLongChanne : msg\r\n"},
    };
    // Both tables are indexed by level, with an unused entry for level 0. The level names are all
    // six characters wide, so the time column stays in line.
    const std::string letters[] = {"", "! ", "? ", "+ ", "- "};
    const std::string names[] = {"", " Err  ", " Warn ", " Diag ", " Prog "};
    for (const Case& c : cases) {
        LogClient* log = Log::GetClient(c.channel);
        // Levels 3 and 4 would be dropped at the default threshold of 2.
        log->SetThreshold(4);
        Log::SetStartTime(c.start);
        At(c.now);
        lines.clear();
        log->OutputString(c.level, u"%s", u"msg");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], letters[c.level] + Tid() + names[c.level] + c.expected) << c.now - c.start;
    }
}

TEST_F(LogTest, FormatFlagsAndMessagesThatDoNotFit) {
    LogClient* log = Channel("Fmt");
    log->SetFormatFlags(LogClient::FormatLineEnd);
    // The narrow argument is UTF-8: its two-byte last letter has to survive the way into UTF-16
    // and back.
    log->OutputString(1, u"%d apples in %hs", 3, "caf\xC3\xA9");
    log->SetFormatFlags(0);
    log->OutputString(1, u"bare");
    log->SetFormatFlags(LogClient::FormatHeader | LogClient::FormatLineEnd);
    const std::u16string big(9000, u'z');
    log->OutputString(1, u"%s", big.c_str());   // dropped from the line; the header stays
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "3 apples in caf\xC3\xA9\r\n");
    EXPECT_EQ(lines[1], "bare");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 4), ": \r\n");
}

TEST_F(LogTest, LinesGoToTheFileAndTheSinksTheChannelAsksFor) {
    velmora::testing::TempDir dir;
    // The path is given with backslashes, and the file must still turn up at the real path read
    // below.
    std::string windowsStyle = (dir.path() / "KVRLog.txt").string();
    for (char& c : windowsStyle)
        if (c == '/') c = '\\';
    ASSERT_TRUE(Log::OpenFile(Pyx::W(windowsStyle).c_str()));
    std::vector<std::string> console;
    Log::SetConsole([&](std::u16string_view line) { console.emplace_back(Pyx::N(line)); });

    LogClient* both = Channel("Both");
    LogClient* fileOnly = Channel("FileOnly");
    LogClient* debugOnly = Channel("DebugOnly");
    fileOnly->SetOutputFlags(LogClient::OutputFile);
    debugOnly->SetOutputFlags(LogClient::OutputDebugger);
    for (LogClient* c : {both, fileOnly, debugOnly}) c->SetFormatFlags(LogClient::FormatLineEnd);

    both->OutputString(1, u"one \u20AC");
    fileOnly->OutputString(2, u"two");
    debugOnly->OutputString(1, u"three");
    // Level 3 is above the default threshold, so this line must reach neither the file nor the
    // console.
    fileOnly->OutputString(3, u"not shown");

    // Flushed after every line: readable while still open.
    EXPECT_EQ(velmora::testing::ReadFile(dir.path() / "KVRLog.txt"), "one \xE2\x82\xAC\r\ntwo\r\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"one \xE2\x82\xAC\r\n", "three\r\n"}));
    // The console receives lines from all three channels, whether they ask for the file, the
    // debugger or both.
    EXPECT_EQ(console, (std::vector<std::string>{"one \xE2\x82\xAC\r\n", "two\r\n", "three\r\n"}));

    // The folder does not exist, so opening fails, but the debugger output has to go on working
    // without a file.
    EXPECT_FALSE(Log::OpenFile(Pyx::W((dir.path() / "missing" / "KVRLog.txt").string()).c_str()));
    both->OutputString(1, u"no file now");
    EXPECT_EQ(lines.back(), "no file now\r\n");
}

TEST_F(LogTest, InitStartsTheClockAndShutdownEndsTheFile) {
    velmora::testing::TempDir dir;
    const auto path = dir.path() / "KVRLog.txt";
    // The block runs in a child process, so its Init, Shutdown and exit leave this process's log
    // alone. A failed Init exits with 1 and fails the expectation.
    EXPECT_EXIT(
        {
            At(500);
            Pyx::Options options;
            options.Init(u"Velmora", Pyx::W("-run_dist LogFile=\"" + path.string() + "\" CorePrefix=x"));
            if (!Log::Init(options)) std::exit(1);
            At(562.5);
            LogClient* log = Log::GetClient(u"Shutdown");
            log->SetFormatFlags(LogClient::FormatLineEnd | LogClient::FormatHeader);
            log->OutputString(1, u"last");
            Log::Shutdown();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The folder belongs to the parent, so the file is still there after the child ends. Init took
    // 500 s as the start, so a line written at 562.5 s is stamped 1:02.5.
    const std::string text = velmora::testing::ReadFile(path);
    EXPECT_NE(text.find(" Err    1:02.5 Shutdown        : last\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 6), "End.\r\n");
}

TEST_F(LogTest, CacheReportsTextThatDoesNotFitItsRoom) {
    Pyx::PString::InitCache();
    // The failure shows twice: as a null result for the caller and as one error line on the
    // cache's own channel. No start time is set, so that line reads 0:00.0.
    EXPECT_EQ(Pyx::PString::Cache()->CreateANSI("much too long for sixteen bytes", 0), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 2), "! ");
    EXPECT_NE(lines[0].find(" Err    0:00.0 PStringCache    : CreateANSI() can not convert ANSI to unicode\r\n"),
              std::string::npos)
        << lines[0];
}

}  // namespace
