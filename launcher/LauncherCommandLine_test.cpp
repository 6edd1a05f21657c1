/*
 * Checks the launcher's parsers and the main program's command line against tables of inputs and
 * expected results. The structs are compared whole through their defaulted equality, so a value
 * landing in the wrong field fails the case too. Command lines are checked twice, as exact text
 * and as the words platform::SplitCommandLine makes of them. The environment test works on the
 * real process environment, and its steps depend on each other's order.
 */
#include "launcher/LauncherCommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/CommandLine.h"

namespace velmora::launcher {
namespace {

// Plain arguments go through the overload that asks the real file system, so the "/x" row expects
// that no regular file of that name exists. The second part passes its own isFile and does not
// depend on the disk.
TEST(LauncherArguments, Table) {
    struct Case {
        std::vector<std::u16string> arguments;
        LauncherArguments parsed;
    } cases[] = {
        {{u"Username=a", u"Password=b", u"-Foo", u"+Bar=1", u"/x", u"home.kvrlink"},
         {u"a", u"b", u" -Foo +Bar=1 /x", u"home.kvrlink"}},
        {{u"Username=only"}, {u"only", u"", u"", u""}},
        {{u"first.home", u"second.home"}, {u"", u"", u"", u"first.home"}},
        {{u"\"q.home\"", u"Username=\"x y\""}, {u"\"x y\"", u"", u"", u"\"q.home\""}},  // quotes stay
        {{u"username=a"}, {u"", u"", u"", u"username=a"}},                              // case counts
        {{u"Password=", u"-"}, {u"", u"", u" -", u""}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseLauncherArguments(c.arguments), c.parsed);

    // An absolute path of an existing file is the file, not a switch.
    auto isFile = [](const std::u16string& a) { return a == u"/home/ann/My Home.kvrlink"; };
    // Both absolute paths start with '/', but only the one isFile accepts becomes the file; the
    // missing one joins the pass-through text in its original position after "/x".
    EXPECT_EQ(ParseLauncherArguments({u"/x", u"/home/ann/My Home.kvrlink", u"/home/ann/missing.home"}, isFile),
              (LauncherArguments{u"", u"", u" /x /home/ann/missing.home", u"/home/ann/My Home.kvrlink"}));
}

// Credentials come from the environment as the main program takes them, and
// leave it at once.
TEST(LauncherArguments, CredentialsFromTheEnvironment) {
    // The user name from the arguments has to survive the first call, because its variable is
    // unset; only the password is taken from the environment there.
    LauncherArguments parsed = ParseLauncherArguments({u"Username=cmd", u"-Session=x"});
    ::setenv(kLoginPasswordVariable, "pass w\xc3\xb6rd", 1);
    ::unsetenv(kLoginUserVariable);
    TakeCredentialsFromEnvironment(parsed);
    EXPECT_EQ(parsed, (LauncherArguments{u"cmd", u"pass w\u00f6rd", u" -Session=x", u""}));
    EXPECT_EQ(std::getenv(kLoginPasswordVariable), nullptr);
    ::setenv(kLoginUserVariable, "1001", 1);
    // The password variable was removed by the first call, so this one replaces the user alone and
    // leaves the password as it was.
    TakeCredentialsFromEnvironment(parsed);
    EXPECT_EQ(parsed.user, u"1001");
    EXPECT_EQ(parsed.password, u"pass w\u00f6rd");
    EXPECT_EQ(std::getenv(kLoginUserVariable), nullptr);
}

// Covers the all-or-nothing rule: a missing marker leaves the whole text as the file, an empty
// user name drops the password too, and markers in reverse order leave "Password=p" inside the
// file text. Blanks around each part are trimmed, also when there are several.
TEST(OpenFileHandOver, Table) {
    struct Case {
        std::u16string value;
        OpenFileHandOver parsed;
    } cases[] = {
        {u"D:\\a b\\x.kvrlink Username=u Password=p", {u"D:\\a b\\x.kvrlink", u"u", u"p", true}},
        {u"x.kvrlink Username= Password=p", {u"x.kvrlink", u"", u"", false}},
        {u"D:\\y.home", {u"D:\\y.home", u"", u"", false}},
        {u"D:\\y.home Username=u", {u"D:\\y.home Username=u", u"", u"", false}},
        {u"  f.home   Username=  u  Password= p  ", {u"f.home", u"u", u"p", true}},
        {u"f Password=p Username=u", {u"f Password=p", u"", u"", false}},
        {u"Username=u Password=p", {u"", u"u", u"p", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseOpenFileHandOver(c.value), c.parsed);
}

}  // namespace
}  // namespace velmora::launcher

namespace velmora::launcher {
namespace {

// The command line the main program gets, as the main program splits it.
TEST(MainProgramCommandLine, Table) {
    // The request's fields are given in declaration order: credentials, user, password,
    // passThrough, coreDumps, file. A new member in the middle of MainProgramRequest would shift
    // these rows.
    struct Case {
        MainProgramRequest request;
        std::u16string line;
        std::vector<std::u16string> words;
    } cases[] = {
        {{true, u"u", u"p", u"", false, u"D:\\x.kvrlink"},
         u"velmora.exe -StartKVR -SetCurrentDirectory=1 -KVRLinkFile=\"D:\\x.kvrlink\"",
         {u"velmora.exe", u"-StartKVR", u"-SetCurrentDirectory=1", u"-KVRLinkFile=D:\\x.kvrlink"}},
        {{false, u"", u"", u"", true, u"D:\\y.home"},
         u"velmora.exe -StartKVR -CoreDumps=1 \"D:\\y.home\"",
         {u"velmora.exe", u"-StartKVR", u"-CoreDumps=1", u"D:\\y.home"}},
        {{false, u"", u"", u" -A -B", false, u""}, u"velmora.exe -StartKVR -A -B",
         {u"velmora.exe", u"-StartKVR", u"-A", u"-B"}},
        {{false, u"", u"", u"", false, u"X.KVRLINK"},
         u"velmora.exe -StartKVR -SetCurrentDirectory=1 -KVRLinkFile=\"X.KVRLINK\"",
         {u"velmora.exe", u"-StartKVR", u"-SetCurrentDirectory=1", u"-KVRLinkFile=X.KVRLINK"}},
        // A quote in a file name cannot add switches; a trailing backslash cannot swallow the quote.
        {{false, u"", u"", u"", false, u"a\" -Script=x \".home"},
         u"velmora.exe -StartKVR \"a\\\" -Script=x \\\".home\"",
         {u"velmora.exe", u"-StartKVR", u"a\" -Script=x \".home"}},
        {{false, u"", u"", u"", false, u"dir\\"}, u"velmora.exe -StartKVR \"dir\\\\\"",
         {u"velmora.exe", u"-StartKVR", u"dir\\"}},
    };
    for (const auto& c : cases) {
        MainProgramStart start = BuildMainProgramStart(c.request);
        EXPECT_EQ(start.commandLine, c.line);
        // Splitting must give back the original file name as a single word, which shows that the
        // quoting and the splitting agree on escaped quotes and backslashes.
        EXPECT_EQ(platform::SplitCommandLine(start.commandLine), c.words);
        // Credentials only ever in the environment.
        EXPECT_EQ(start.commandLine.find(u"Username="), std::u16string::npos);
        EXPECT_EQ(start.commandLine.find(u"Password="), std::u16string::npos);
        if (c.request.credentials) {
            // The vector comparison fixes the order as well: user name first, then password.
            EXPECT_EQ(start.environment,
                      (std::vector<std::pair<std::string, std::string>>{{kLoginUserVariable, "u"}, {kLoginPasswordVariable, "p"}}));
        } else {
            EXPECT_TRUE(start.environment.empty());
        }
    }
}

}  // namespace
}  // namespace velmora::launcher
