/*
 * Checks the session reader from both sides: text that must become steps with the right arguments,
 * and text that must be refused with an exact line and message. The tests pass literal strings to
 * ParseSession and compare the typed lists of each step, while the file tests go through
 * ReadSessionFile with real paths. Expected messages are spelled out in full, so a change to a
 * verb's shape or to the wording of an error has to be made here as well. The tests share no state
 * and can run in any order.
 */
#include "interface/InterfaceSession.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Kind = SessionStep::Kind;

TEST(SessionFile, ReadsEveryStep) {
    // Nine lines give seven steps, because the comment and the empty line count as lines but not
    // as steps. The text also mixes a UTF-8 byte order mark, CRLF and LF endings, an indented line
    // and a last line without a newline, and none of these may leak into a word.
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
    // ASSERT ends the test here, since the next line dereferences the optional, which is undefined
    // when it is empty. The streamed line and message tell why the text was refused.
    ASSERT_TRUE(read.session) << read.error.line << ": " << read.error.message;
    const auto& s = read.session->steps;
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].kind, Kind::Insert);
    EXPECT_EQ(s[0].component, 12);
    EXPECT_EQ(s[0].componentType, 4);
    EXPECT_TRUE(s[0].room);
    // Exact comparison of floats works because 1.5, -2 and 30 have exact binary forms; a value
    // such as 0.1 would need the f suffix and the same rounding in the parser. The third number is
    // written 3e1, so exponents are accepted.
    EXPECT_EQ(s[0].position[0], 1.5f);
    EXPECT_EQ(s[0].position[1], -2.0f);
    EXPECT_EQ(s[0].position[2], 30.0f);
    EXPECT_EQ(s[0].name, u"Oak Chair");
    EXPECT_EQ(s[1].component, 7);
    // "insert 7" names no options, so type and room keep the defaults of SessionStep. This also
    // shows that nothing carries over from the insert before it, which set type 4 and room.
    EXPECT_EQ(s[1].componentType, 1);
    EXPECT_FALSE(s[1].room);
    EXPECT_EQ(s[2].kind, Kind::WaitDownload);
    EXPECT_EQ(s[2].seconds, 120.0);
    EXPECT_EQ(s[3].seconds, 2.5);
    EXPECT_EQ(s[4].file, u"My Home.home");
    EXPECT_EQ(s[5].file, u"a.home");
    EXPECT_EQ(s[6].kind, Kind::Quit);
}

// Each line is refused by the rule that names what is wrong with it.
TEST(SessionFile, RefusesWhatItCannotRead) {
    const std::string notText = "a byte that is not text (";
    // The usage message quotes the verb's shape, so these words must stand in the same order as in
    // the verb table.
    const std::string tool = "tool Move|Rotate|Interact|Ruler|Protractor|Eyedropper|Paintbrush|Wrench";
    const std::string ask = "ask fullscreen|tool|resolution|window|loading|deleting|welcome|restart|home|online";
    // `line` is 1-based, and 0 means that the error concerns the text as a whole, such as its size
    // or its lack of steps.
    struct Case {
        std::string text;
        int line;
        std::string error;
    };
    // Each text is built so that only the intended rule can explain the message. The 65537 '#'
    // characters would otherwise be a mere comment and report no steps, so the size limit must be
    // checked first. The text with a zero byte passes its length, 11, because a plain literal
    // would end at that byte. 2147483648 is one more than an int32_t holds, and KHHNNH7K differs
    // only in its last character from the code that is accepted further down.
    const Case cases[] = {
        // the file as a whole, and its bytes
        {std::string(kMaxSessionBytes + 1, '#'), 0, "session file larger than 64 KiB"},
        {"", 0, "the session has no steps"},
        {"# only a comment\n\n", 0, "the session has no steps"},
        {"quit\nsave a\x01.home\n", 2, notText + "\\x01): a session is UTF-8 text"},
        {std::string("tool Move\0\n", 11), 1, notText + "\\x00): a session is UTF-8 text"},
        {"quit\n\xFF\xFE\n", 2, notText + "\\xFF): a session is UTF-8 text"},
        {"dance\n", 1, "unknown step 'dance'"},
        // quoted words
        {"insert 12 name \"open\n", 1, "quoted text without its closing quote"},
        {"insert 12 name \"a\"b\n", 1, "text after a closing quote"},
        // insert's own options
        {"# ok\ninsert\n", 2, "insert needs a component number"},
        {"insert twelve\n", 1, "insert needs a component number"},
        {"insert 0\n", 1, "insert needs a component number"},
        {"insert 2147483648\n", 1, "insert needs a component number"},
        {"insert 12 type\n", 1, "unknown or incomplete insert option 'type'"},
        {"insert 12 type -1\n", 1, "bad component type"},
        {"insert 12 at 1 2\n", 1, "unknown or incomplete insert option 'at'"},
        {"insert 12 at 1 2 nan\n", 1, "bad position"},
        {"insert 12 at 1 2 1e9\n", 1, "bad position"},
        {"insert 12 colour red\n", 1, "unknown or incomplete insert option 'colour'"},
        // how many words a shape takes
        {"quit now\n", 1, "quit takes nothing"},
        {"new 1\n", 1, "new takes nothing"},
        {"undo 2\n", 1, "undo takes nothing"},
        {"screenshot now\n", 1, "screenshot takes nothing"},
        {"wait-download 1 2\n", 1, "usage: wait-download [<seconds>]"},
        {"save\n", 1, "usage: save <file>"},
        {"load\n", 1, "usage: load <file>"},
        {"tool\n", 1, "usage: " + tool},
        {"login 1 name\n", 1, "usage: login <int> <text> <text>"},
        {"get-option\n", 1, "usage: get-option <id>"},
        {"set-option APP_SRV_PROP_PREFS_UNITS\n", 1, "usage: set-option <id> <text>"},
        {"print portrait landscape\n", 1, "usage: print [portrait|landscape|view]"},
        {"dialog\n", 1, "usage: dialog <text>"},
        {"share-fetch 7 8\n", 1, "usage: share-fetch <home>"},
        {"wait\n", 1, "usage: wait <seconds>"},
        {"set-slot Obj-1 Seat\n", 1, "usage: set-slot <text> <text> <int>"},
        // <seconds>: above 0, at most a day
        {"wait-download 0\n", 1, "bad argument '0' (usage: wait-download [<seconds>])"},
        {"wait-download 100000\n", 1, "bad argument '100000' (usage: wait-download [<seconds>])"},
        {"wait-video 0\n", 1, "bad argument '0' (usage: wait-video [<seconds>])"},
        // <file>: a plain name
        {"save ../up.home\n", 1, "bad argument '../up.home' (usage: save <file>)"},
        {"save sub/a.home\n", 1, "bad argument 'sub/a.home' (usage: save <file>)"},
        {"save ..\n", 1, "bad argument '..' (usage: save <file>)"},
        {"save /tmp/../etc/x\n", 1, "bad argument '/tmp/../etc/x' (usage: save <file>)"},
        {"save /tmp/a.home\n", 1, "bad argument '/tmp/a.home' (usage: save <file>)"},
        {"save c:a.home\n", 1, "bad argument 'c:a.home' (usage: save <file>)"},
        {"save \"a\tb\"\n", 1, "bad argument 'a\tb' (usage: save <file>)"},
        {"save a\\b.home\n", 1, "bad argument 'a\\b.home' (usage: save <file>)"},
        {"load ../a.home\n", 1, "bad argument '../a.home' (usage: load <file>)"},
        {"merge a/b.home\n", 1, "bad argument 'a/b.home' (usage: merge <file>)"},
        {"upload-video a/b.mp4 t\n", 1, "bad argument 'a/b.mp4' (usage: upload-video <file> <text>)"},
        {"accept-update ../patch\n", 1, "bad argument '../patch' (usage: accept-update <file>)"},
        {"camera side\n", 1, "bad argument 'side' (usage: camera orbit|plan|overhead|walk)"},
        {"paint Seat\n", 1, "usage: paint <text> <int> [<seconds>]"},
        {"select\n", 1, "usage: select <text>"},
        // <int>: a whole number 0..2^31-1
        {"login x name pass\n", 1, "bad argument 'x' (usage: login <int> <text> <text>)"},
        {"share-fetch -1\n", 1, "bad argument '-1' (usage: share-fetch <home>)"},
        {"share-fetch KHHNNH7K\n", 1, "bad argument 'KHHNNH7K' (usage: share-fetch <home>)"},  // a wrong check
        {"share-fetch KHHNNH7\n", 1, "bad argument 'KHHNNH7' (usage: share-fetch <home>)"},
        {"share-fetch 2147483648\n", 1, "bad argument '2147483648' (usage: share-fetch <home>)"},
        {"set-slot Obj-1 Seat seven\n", 1, "bad argument 'seven' (usage: set-slot <text> <text> <int>)"},
        {"set-slot Obj-1 Seat -7\n", 1, "bad argument '-7' (usage: set-slot <text> <text> <int>)"},
        // <id>: letters, digits and '_'
        {"get-option a-b\n", 1, "bad argument 'a-b' (usage: get-option <id>)"},
        // a|b|c: one of the words
        {"tool Hammer\n", 1, "bad argument 'Hammer' (usage: " + tool + ")"},
        {"level sideways\n", 1, "bad argument 'sideways' (usage: level up|down)"},
        {"display 800\n", 1, "bad argument '800' (usage: display toggle|up|down|1024|1280|1600)"},
        {"dialog-mode maybe\n", 1, "bad argument 'maybe' (usage: dialog-mode on|off)"},
        {"ask weather\n", 1, "bad argument 'weather' (usage: " + ask + ")"},
        {"print sideways\n", 1, "bad argument 'sideways' (usage: print [portrait|landscape|view])"},
        // Keys are names of the keyboard's keys, joined by '+', at most four.
        {"key ctrl+shoft\n", 1, "bad argument 'ctrl+shoft' (usage: key <keys>)"},
        {"key ctrl+\n", 1, "bad argument 'ctrl+' (usage: key <keys>)"},
        {"key a+b+c+d+e\n", 1, "bad argument 'a+b+c+d+e' (usage: key <keys>)"},
        {"click 10\n", 1, "usage: click <int> <int> [left|right|middle|double]"},
        {"click 10 20 thumb\n", 1, "bad argument 'thumb' (usage: click <int> <int> [left|right|middle|double])"},
        {"drag 1 2 3\n", 1, "usage: drag <int> <int> <int> <int>"},
        {"wheel sideways\n", 1, "bad argument 'sideways' (usage: wheel up|down [<int>])"},
        {"window shrink\n", 1, "bad argument 'shrink' (usage: window focus|blur|minimise|maximise|restore|close|end-session)"},
        {"resize 800 -600\n", 1, "bad argument '-600' (usage: resize <int> <int>)"},
    };
    for (const Case& c : cases) {
        // All cases share the same checks, so the trace tells which text failed. It is cut to 40
        // characters to keep the oversized case from filling the log; substr from 0 is also valid
        // for the empty text.
        SCOPED_TRACE(c.text.substr(0, 40));
        auto read = ParseSession(c.text);
        // EXPECT lets the remaining cases run after a failure. The error can be read either way,
        // as it is a plain member and not part of the optional.
        EXPECT_FALSE(read.session);
        EXPECT_EQ(read.error.line, c.line);
        EXPECT_EQ(read.error.message, c.error);
    }
    std::string many;
    for (std::size_t i = 0; i <= kMaxSessionSteps; ++i) many += "quit\n";
    auto tooMany = ParseSession(many);
    EXPECT_FALSE(tooMany.session);
    EXPECT_EQ(tooMany.error.line, static_cast<int>(kMaxSessionSteps) + 1);
    // The number is literal text here, as is "64 KiB" above, so neither expectation follows a
    // change of the constants.
    EXPECT_EQ(tooMany.error.message, "more than 1000 steps");
    auto missing = ReadSessionFile("/nonexistent/session");
    EXPECT_EQ(missing.error.line, 0);
    // The reason after the colon is the system's own text for a path that does not exist, so it
    // depends on the platform and its language.
    EXPECT_EQ(missing.error.message, "cannot read the session file: No such file or directory");
}

// What the user reads of a refused session: the line and the bytes that are not text
// as escapes; a folder is no session.
TEST(SessionFile, ErrorsShowWhatIsWrongInPrintableText) {
    auto binary = ParseSession("quit\n\x01\x7F verb\n");
    ASSERT_FALSE(binary.session);
    EXPECT_EQ(binary.error.line, 2);
    EXPECT_NE(binary.error.message.find("\\x01"), std::string::npos) << binary.error.message;
    // The literal is split because 'e' is a hex digit: joined, \xA7e would be read as one escape
    // too large for a char. C3 A7 is a valid two-byte UTF-8 character and must come back
    // unescaped, unlike the bytes above.
    auto unknown = ParseSession("dan\xC3\xA7" "e\n");
    EXPECT_EQ(unknown.error.message, "unknown step 'dan\xC3\xA7" "e'");
    // Escaping the ESC byte leaves "[2J" as harmless letters instead of a terminal command that
    // clears the screen. The final C3 opens a two-byte character whose second byte never comes, so
    // it is shown as an escape too.
    EXPECT_EQ(Printable("a\x1B[2Jb\xC3"), "a\\x1B[2Jb\\xC3");
    // What the program's lines show of a name (InterfaceTask::Report): one line whatever it holds.
    const struct {
        // `name` goes into Printable and `shown` is what must come out. Newline and carriage
        // return are escaped because either would break the single line, while a tab passes
        // unchanged.
        std::string name, shown;
    } names[] = {
        {"Garden\nsaved the home to x.home", "Garden\\x0Asaved the home to x.home"},
        {"a\r\x7F\x01\tb", "a\\x0D\\x7F\\x01\tb"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const auto& n : names) EXPECT_EQ(Printable(n.name), n.shown);
    // Relies on /tmp being a folder on the machine that runs the test.
    auto folder = ReadSessionFile("/tmp");
    EXPECT_FALSE(folder.session);
    EXPECT_NE(folder.error.message.find("not a file"), std::string::npos);
    EXPECT_EQ(ParseSession("").error.message, "the session has no steps");
    // A file that cannot be read (this process's memory reads as an I/O error at 0).
    auto unreadable = ReadSessionFile("/proc/self/mem");
    EXPECT_FALSE(unreadable.session);
    // Here the file opens but reading it fails, and the message carries no system reason, in
    // contrast to the path that does not exist.
    EXPECT_EQ(unreadable.error.message, "cannot read the session file");
}

// A shared home is named by its number or by its code as share-upload tells it, typed as a
// user would (small letters, a dash).
TEST(SessionFile, ShareFetchTakesANumberOrACode) {
    auto read = ParseSession("share-fetch 7\nshare-fetch KHHNNH7H\nshare-fetch khhn-nh7h\n");
    ASSERT_TRUE(read.session) << read.error.line << ": " << read.error.message;
    const auto& s = read.session->steps;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].integers, std::vector<int32_t>{7});
    for (std::size_t i = 1; i < 3; ++i) {
        // The list that is filled tells the two forms apart: a number lands in `integers`, a code
        // in `texts`, never both.
        EXPECT_TRUE(s[i].integers.empty());
        ASSERT_EQ(s[i].texts.size(), 1u);
    }
    // The code is kept as typed, with its small letters and dash. The parser accepts this spelling
    // but does not normalise it, so whoever uses the text has to.
    EXPECT_EQ(s[2].texts[0], "khhn-nh7h");
}

// Every verb of the table reads with arguments of its shape.
TEST(SessionFile, EveryVerbReads) {
    // There are no comments or empty lines in this text, so step s[i] stands on line i + 1. A line
    // added in the middle shifts every index below; adding at the end changes only the count.
    auto read = ParseSession(
        "new\nload a.home\nmerge room.home\nsave \"b c.home\"\nundo\nredo\ntool Ruler\nselect last\n"
        "select none\ndelete\nflip\ngroup\nlevel up\nlevel down\ndisplay toggle\ndisplay 1280\n"
        "dialog-mode on\nscreenshot\nminimise\nlogin 1001 demo \"pass word\"\nask tool\noptions\n"
        "get-option APP_SRV_PROP_PREFS_UNITS\nset-option APP_SRV_PROP_PREFS_UNITS APP_PROP_OPT_MEASUREMENT_IMPERIAL\n"
        "print\nprint landscape\ndialog \"Hello there\"\nshare-upload\nshare-fetch 7\n"
        "upload-video tour.mp4 \"A tour\"\nwait-video 30\nwait 2.5\nquit\nunit-tests\nslideshow 3\n"
        "set-slot Obj-1 \"Seat back\" 7\n"
        "key ctrl+Shift+n\ntype \"a b\"\nmove 5 6\nclick 10 20 double\ndrag 1 2 3 4\nwheel down 3\n"
        "window end-session\nresize 800 600\n"
        "search \"oak chair\"\npaint Seat 42 30\nquick-save\nquick-load 5\nsave-room r.home\ncancel-download\n"
        "camera overhead\nadd-level\nremove-level\naccept-restart\naccept-update u.patch\nhide-message\n"
        "test-suite Devices\nslideshow 2 quick\nopen-link \"desk.kvrlink\"\nadd-objects 1000000 12\n");
    ASSERT_TRUE(read.session) << read.error.line << ": " << read.error.message;
    const auto& s = read.session->steps;
    // The quit at index 32 is followed by 27 more steps, so quit does not end the parsing.
    ASSERT_EQ(s.size(), 60u);
    EXPECT_EQ(s[1].kind, Kind::Load);
    EXPECT_EQ(s[1].file, u"a.home");
    EXPECT_EQ(s[3].file, u"b c.home");
    EXPECT_EQ(s[6].choices, std::vector<std::string>{"Ruler"});
    EXPECT_EQ(s[19].integers, std::vector<int32_t>{1001});
    // Tokens are sorted by type: 1001 goes to `integers`, the other two to `texts` in their order.
    // The quotes are dropped and the space inside them stays.
    EXPECT_EQ(s[19].texts, (std::vector<std::string>{"demo", "pass word"}));
    EXPECT_TRUE(s[24].choices.empty()) << "print without its optional word";
    EXPECT_EQ(s[25].choices, std::vector<std::string>{"landscape"});
    EXPECT_EQ(s[28].integers, std::vector<int32_t>{7});
    EXPECT_EQ(s[29].file, u"tour.mp4");
    EXPECT_EQ(s[30].seconds, 30.0);
    EXPECT_EQ(s[31].seconds, 2.5);
    EXPECT_EQ(s[31].line, 32);
    EXPECT_EQ(s[35].kind, Kind::SetSlot);
    EXPECT_EQ(s[35].texts, (std::vector<std::string>{"Obj-1", "Seat back"}));
    EXPECT_EQ(s[35].integers, std::vector<int32_t>{7});
    // A key combination stays one string with its capitals; the parser checks the names but does
    // not split them.
    EXPECT_EQ(s[36].texts, std::vector<std::string>{"ctrl+Shift+n"});
    EXPECT_EQ(s[37].texts, std::vector<std::string>{"a b"});
    EXPECT_EQ(s[39].integers, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(s[39].choices, std::vector<std::string>{"double"});
    EXPECT_EQ(s[40].integers, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(s[41].choices, std::vector<std::string>{"down"});
    EXPECT_EQ(s[41].integers, std::vector<int32_t>{3});
    EXPECT_EQ(s[42].choices, std::vector<std::string>{"end-session"});
    EXPECT_EQ(s[44].texts, std::vector<std::string>{"oak chair"});
    EXPECT_EQ(s[45].texts, std::vector<std::string>{"Seat"});
    // "paint Seat 42 30" has two numbers, and the shape decides where each goes: 42 is the <int>,
    // 30 the <seconds>, so it must not appear in this list.
    EXPECT_EQ(s[45].integers, std::vector<int32_t>{42});
    EXPECT_EQ(s[45].seconds, 30.0);
    // An optional <seconds> that is left out gives 120, whereas an optional word left out gives an
    // empty list, as for print above.
    EXPECT_EQ(s[46].seconds, 120.0) << "the default wait";
    EXPECT_EQ(s[48].file, u"r.home");
    EXPECT_EQ(s[50].choices, std::vector<std::string>{"overhead"});
    EXPECT_EQ(s[54].file, u"u.patch");
    EXPECT_EQ(s[56].texts, std::vector<std::string>{"Devices"});
    EXPECT_EQ(s[57].choices, std::vector<std::string>{"quick"});
    EXPECT_EQ(s[58].kind, Kind::OpenLink);
    EXPECT_EQ(s[58].file, u"desk.kvrlink");
    EXPECT_EQ(s[59].integers, (std::vector<int32_t>{1000000, 12}));
    std::size_t verbs = 0;
    for (const SessionVerb& verb : SessionVerbs()) {
        bool used = false;
        for (const auto& step : s) used = used || step.kind == verb.kind;
        // Adds 1 for a verb whose kind was read above. Insert and WaitDownload are let through
        // because the first test reads them. A verb added to the table without a line in this text
        // leaves the sum short and fails the check below.
        verbs += used || verb.kind == Kind::Insert || verb.kind == Kind::WaitDownload;
    }
    EXPECT_EQ(verbs, SessionVerbs().size()) << "a verb of the table is not read above";
}

TEST(SessionFile, TheDemoSessionReads) {
    // The macro must be defined by the build as the path of the demo session.
    auto read = ReadSessionFile(VELMORA_DEMO_SESSION);
    ASSERT_TRUE(read.session) << read.error.message;
    // Only the number and the kinds of the steps are fixed here, so the demo's arguments may
    // change freely, but adding or reordering steps needs a change in this test.
    ASSERT_EQ(read.session->steps.size(), 4u);
    EXPECT_EQ(read.session->steps[0].kind, Kind::Insert);
    EXPECT_EQ(read.session->steps[1].kind, Kind::WaitDownload);
    EXPECT_EQ(read.session->steps[2].kind, Kind::Save);
    EXPECT_EQ(read.session->steps[3].kind, Kind::Quit);
}

}  // namespace
}  // namespace velmora::ui
