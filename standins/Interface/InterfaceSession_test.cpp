#include "standins/Interface/InterfaceSession.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Kind = SessionStep::Kind;

TEST(SessionFile, ReadsEveryStep) {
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
    EXPECT_EQ(s[0].position[0], 1.5f);
    EXPECT_EQ(s[0].position[1], -2.0f);
    EXPECT_EQ(s[0].position[2], 30.0f);
    EXPECT_EQ(s[0].name, u"Oak Chair");
    EXPECT_EQ(s[1].component, 7);
    EXPECT_EQ(s[1].componentType, 1);
    EXPECT_FALSE(s[1].room);
    EXPECT_EQ(s[2].kind, Kind::WaitDownload);
    EXPECT_EQ(s[2].seconds, 120.0);
    EXPECT_EQ(s[3].seconds, 2.5);
    EXPECT_EQ(s[4].file, u"My Home.home");
    EXPECT_EQ(s[5].file, u"a.home");
    EXPECT_EQ(s[6].kind, Kind::Quit);
}

TEST(SessionFile, RefusesWhatItCannotRead) {
    struct Case {
        std::string text;
        int line;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto read = ParseSession(c.text);
        EXPECT_FALSE(read.session);
        EXPECT_EQ(read.error.line, c.line);
        EXPECT_FALSE(read.error.message.empty());
    }
    std::string many;
    for (std::size_t i = 0; i <= kMaxSessionSteps; ++i) many += "quit\n";
    EXPECT_FALSE(ParseSession(many).session);
    EXPECT_EQ(ReadSessionFile("/nonexistent/session").error.line, 0);
}

TEST(SessionFile, TheDemoSessionReads) {
    auto read = ReadSessionFile(VELMORA_DEMO_SESSION);
    ASSERT_TRUE(read.session) << read.error.message;
    ASSERT_EQ(read.session->steps.size(), 4u);
    EXPECT_EQ(read.session->steps[0].kind, Kind::Insert);
    EXPECT_EQ(read.session->steps[1].kind, Kind::WaitDownload);
    EXPECT_EQ(read.session->steps[2].kind, Kind::Save);
    EXPECT_EQ(read.session->steps[3].kind, Kind::Quit);
}

}  // namespace
}  // namespace velmora::ui
