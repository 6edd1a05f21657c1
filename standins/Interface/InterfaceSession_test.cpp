/*
 * Pins down the session file format from both sides. One group of tests feeds well-formed scripts
 * and compares the resulting steps field by field; another feeds broken ones and checks that no
 * session comes back and that the error names the right line, with 0 standing for the file as a
 * whole. Further tests look at the wording of errors, at the table of verbs and at the demo
 * session. ASSERT is used where later lines would otherwise dereference a missing session or index
 * past its steps.
 */
#include "standins/Interface/InterfaceSession.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Kind = SessionStep::Kind;

TEST(SessionFile, ReadsEveryStep) {
    // The text mixes a byte order mark, both kinds of line end, a blank line, an indented step and
    // a last line without a newline. Its nine lines give seven steps, as the comment and the blank
    // line give none.
    auto read = ParseSession(
        "\xEF\xBB\xBF# comment\r\n"
        "\n"
        "insert 12 type 4 room at 1.5 -2 3e1 name \"Oak Chair\"\r\n"
        "  insert 7\n"
        "wait-download\n"
        "wait-download 2.5\n"
        "save \"My Home.home\"\n"
        "save a.home\n"
        "quit");
    ASSERT_TRUE(read.session) << read.error.line << ": " << read.error.message;
    const auto& s = read.session->steps;
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].kind, Kind::Insert);
    EXPECT_EQ(s[0].component, 12);
    EXPECT_EQ(s[0].componentType, 4);
    EXPECT_TRUE(s[0].room);
    // Exact comparison is fine here, since 1.5, -2 and 30 have exact float values.
    EXPECT_EQ(s[0].position[0], 1.5f);
    EXPECT_EQ(s[0].position[1], -2.0f);
    EXPECT_EQ(s[0].position[2], 30.0f);
    EXPECT_EQ(s[0].name, u"Oak Chair");
    EXPECT_EQ(s[1].component, 7);
    // Neither a type nor a room was given, so these are the defaults of SessionStep.
    EXPECT_EQ(s[1].componentType, 1);
    EXPECT_FALSE(s[1].room);
    EXPECT_EQ(s[2].kind, Kind::WaitDownload);
    // The default wait, as the line gives no time.
    EXPECT_EQ(s[2].seconds, 120.0);
    EXPECT_EQ(s[3].seconds, 2.5);
    EXPECT_EQ(s[4].file, u"My Home.home");
    EXPECT_EQ(s[5].file, u"a.home");
    EXPECT_EQ(s[6].kind, Kind::Quit);
}

TEST(SessionFile, RefusesWhatItCannotRead) {
    struct Case {
        // A std::string, not a char pointer, because one case contains a zero byte: "tool
        // Move\0\n" is given its length of 11 so that the text does not end at the zero.
        std::string text;
        int line;
    };
    // Several cases sit just past a limit: 2147483648 is one more than an int32_t holds, and the
    // run of # is one byte over the size limit. Cases with an expected line of 2 start with a good
    // or skipped line, which shows that such lines are counted.
    const Case cases[] = {
        {"dance\n", 1},
        {"# ok\ninsert\n", 2},
        {"insert twelve\n", 1},
        {"insert 0\n", 1},
        {"insert 12 type\n", 1},
        {"insert 12 type -1\n", 1},
        {"insert 12 at 1 2\n", 1},
        {"insert 12 at 1 2 nan\n", 1},
        {"insert 12 at 1 2 1e9\n", 1},
        {"insert 12 name \"open\n", 1},
        {"insert 12 name \"a\"b\n", 1},
        {"insert 12 colour red\n", 1},
        {"insert 2147483648\n", 1},
        {"wait-download 0\n", 1},
        {"wait-download 1 2\n", 1},
        {"wait-download 100000\n", 1},
        {"save\n", 1},
        {"save ../up.home\n", 1},
        {"save sub/a.home\n", 1},
        {"save ..\n", 1},
        {"save /tmp/../etc/x\n", 1},
        {"save /tmp/a.home\n", 1},
        {"save c:a.home\n", 1},
        {"save \"a\tb\"\n", 1},
        {"save a\\b.home\n", 1},
        {"quit now\n", 1},
        {std::string(kMaxSessionBytes + 1, '#'), 0},
        // empty, binary, and bad arguments per verb
        {"", 0},
        {"# only a comment\n\n", 0},
        {"quit\nsave a\x01.home\n", 2},
        {std::string("tool Move\0\n", 11), 1},
        {"quit\n\xFF\xFE\n", 2},
        {"new 1\n", 1},
        {"load\n", 1},
        {"load ../a.home\n", 1},
        {"merge a/b.home\n", 1},
        {"tool Hammer\n", 1},
        {"tool\n", 1},
        {"select first\n", 1},
        {"level sideways\n", 1},
        {"display 800\n", 1},
        {"dialog-mode maybe\n", 1},
        {"login x name pass\n", 1},
        {"login 1 name\n", 1},
        {"ask weather\n", 1},
        {"get-option\n", 1},
        {"get-option a-b\n", 1},
        {"set-option APP_SRV_PROP_PREFS_UNITS\n", 1},
        {"print sideways\n", 1},
        {"print portrait landscape\n", 1},
        {"dialog\n", 1},
        {"share-fetch -1\n", 1},
        {"share-fetch 7 8\n", 1},
        {"upload-video a/b.mp4 t\n", 1},
        {"wait-video 0\n", 1},
        {"wait\n", 1},
        {"undo 2\n", 1},
        {"screenshot now\n", 1},
        {"set-slot Obj-1 Seat\n", 1},
        {"set-slot Obj-1 Seat seven\n", 1},
        {"set-slot Obj-1 Seat -7\n", 1},
    };
    for (const Case& c : cases) {
        // Names the failing case by its first 40 characters, so the oversized one does not flood
        // the output.
        SCOPED_TRACE(c.text.substr(0, 40));
        auto read = ParseSession(c.text);
        EXPECT_FALSE(read.session);
        EXPECT_EQ(read.error.line, c.line);
        EXPECT_FALSE(read.error.message.empty());
    }
    std::string many;
    // The <= makes 1001 lines, one step too many. At 5 bytes each they come to 5005 bytes, far
    // below the size limit, so the step limit is what gets tested.
    for (std::size_t i = 0; i <= kMaxSessionSteps; ++i) many += "quit\n";
    EXPECT_FALSE(ParseSession(many).session);
    // A file that cannot be opened has no line to blame, so the error is about the whole file.
    EXPECT_EQ(ReadSessionFile("/nonexistent/session").error.line, 0);
}

// What the user reads of a refused session: the line and the bytes that are not text
// as escapes; a folder is no session.
TEST(SessionFile, ErrorsShowWhatIsWrongInPrintableText) {
    auto binary = ParseSession("quit\n\x01\x7F verb\n");
    ASSERT_FALSE(binary.session);
    EXPECT_EQ(binary.error.line, 2);
    // The doubled backslash makes this a search for the four visible characters \x01, not for the
    // byte itself.
    EXPECT_NE(binary.error.message.find("\\x01"), std::string::npos) << binary.error.message;
    // The literal is split because e is a hex digit: joined up, \xA7e would be read as one escape.
    // The two bytes are a complete UTF-8 letter, so the message is expected to show them
    // unchanged.
    auto unknown = ParseSession("dan\xC3\xA7" "e\n");
    EXPECT_EQ(unknown.error.message, "unknown step 'dan\xC3\xA7" "e'");
    // The escape byte is expected in visible form, and so is the final \xC3, which starts a UTF-8
    // letter that never comes.
    EXPECT_EQ(Printable("a\x1B[2Jb\xC3"), "a\\x1B[2Jb\\xC3");
    auto folder = ReadSessionFile("/tmp");
    EXPECT_FALSE(folder.session);
    EXPECT_NE(folder.error.message.find("not a file"), std::string::npos);
    EXPECT_EQ(ParseSession("").error.message, "the session has no steps");
    // A file that cannot be read (this process's memory reads as an I/O error at 0).
    auto unreadable = ReadSessionFile("/proc/self/mem");
    EXPECT_FALSE(unreadable.session);
    EXPECT_EQ(unreadable.error.message, "cannot read the session file");
}

// Every verb of the table reads with arguments of its shape.
TEST(SessionFile, EveryVerbReads) {
    auto read = ParseSession(
        "new\nload a.home\nmerge room.home\nsave \"b c.home\"\nundo\nredo\ntool Ruler\nselect last\n"
        "select none\ndelete\nflip\ngroup\nlevel up\nlevel down\ndisplay toggle\ndisplay 1280\n"
        "dialog-mode on\nscreenshot\nminimise\nlogin 1001 demo \"pass word\"\nask tool\noptions\n"
        "get-option APP_SRV_PROP_PREFS_UNITS\nset-option APP_SRV_PROP_PREFS_UNITS APP_PROP_OPT_MEASUREMENT_IMPERIAL\n"
        "print\nprint landscape\ndialog \"Hello there\"\nshare-upload\nshare-fetch 7\n"
        "upload-video tour.mp4 \"A tour\"\nwait-video 30\nwait 2.5\nquit\nunit-tests\nslideshow 3\n"
        "set-slot Obj-1 \"Seat back\" 7\n");
    ASSERT_TRUE(read.session) << read.error.line << ": " << read.error.message;
    const auto& s = read.session->steps;
    // The count comes before the indexed checks below, which rely on the order of the lines above;
    // a line inserted in the middle shifts their indexes.
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[1].kind, Kind::Load);
    EXPECT_EQ(s[1].file, u"a.home");
    EXPECT_EQ(s[3].file, u"b c.home");
    EXPECT_EQ(s[6].args, std::vector<std::string>{"Ruler"});
    // The arguments leave out the verb, and the quoted password stays one argument.
    EXPECT_EQ(s[19].args, (std::vector<std::string>{"1001", "demo", "pass word"}));
    EXPECT_EQ(s[29].file, u"tour.mp4");
    EXPECT_EQ(s[30].seconds, 30.0);
    EXPECT_EQ(s[31].seconds, 2.5);
    EXPECT_EQ(s[31].line, 32);
    EXPECT_EQ(s[35].kind, Kind::SetSlot);
    EXPECT_EQ(s[35].args, (std::vector<std::string>{"Obj-1", "Seat back", "7"}));
    // Counts the table's verbs that some step above used. Insert and WaitDownload are let through
    // because ReadsEveryStep covers them. A verb added to the table without a line above makes the
    // two counts differ.
    std::size_t verbs = 0;
    for (const SessionVerb& verb : SessionVerbs()) {
        bool used = false;
        for (const auto& step : s) used = used || step.kind == verb.kind;
        verbs += used || verb.kind == Kind::Insert || verb.kind == Kind::WaitDownload;
    }
    EXPECT_EQ(verbs, SessionVerbs().size()) << "a verb of the table is not read above";
}

TEST(SessionFile, TheDemoSessionReads) {
    // The path is a macro that must be defined when this test is compiled.
    auto read = ReadSessionFile(VELMORA_DEMO_SESSION);
    ASSERT_TRUE(read.session) << read.error.message;
    // The demo has to stay at these four steps in this order; changing the file means changing
    // this test too.
    ASSERT_EQ(read.session->steps.size(), 4u);
    EXPECT_EQ(read.session->steps[0].kind, Kind::Insert);
    EXPECT_EQ(read.session->steps[1].kind, Kind::WaitDownload);
    EXPECT_EQ(read.session->steps[2].kind, Kind::Save);
    EXPECT_EQ(read.session->steps[3].kind, Kind::Quit);
}

}  // namespace
}  // namespace velmora::ui
