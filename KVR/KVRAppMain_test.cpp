#include <gtest/gtest.h>

#include "KVR/KVRAppMain.h"

#include <algorithm>

#include "Pyx/PyxBasis/PyxOptions.h"
#include "Pyx/PyxBasis/PyxText.h"

namespace {

TEST(KVRAppMain, HomeFileIsTakenOnlyFromAWholeArgumentThatEndsTheName) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string home;
    } cases[] = {
        {{u"-StartKVR", u"D:\\Homes\\My House.home"}, u"D:\\Homes\\My House.home"},  // case and blanks kept
        {{u"C:\\A.HOME"}, u"C:\\A.HOME"},
        {{u"-x.home"}, u""},                                  // a switch is no file
        {{u"D:\\my.homes\\plan.txt"}, u""},                   // ".home" inside a path
        {{u"first.home", u"-Foo", u"second.home"}, u"second.home"},
        {{u".home"}, u""},
        {{}, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(KVRHomeArgument(c.args), c.home);
}

TEST(KVRAppMain, SwitchesMatchWholeArgumentsOnly) {
    struct Case {
        std::vector<std::u16string> args;
        const char16_t* name;
        bool found;
    } cases[] = {
        {{u"-StartKVR"}, u"StartKVR", true},
        {{u"/StartKVR"}, u"StartKVR", true},
        {{u"C:\\-StartKVR\\x.home"}, u"StartKVR", false},
        {{u"-StartKVRx"}, u"StartKVR", false},
        {{u"run_internal"}, u"run_internal", true},
        {{u"D:\\run_internal\\a.kvrlink"}, u"run_internal", false},
        {{u"-Script=C:\\Version\\job.gm"}, u"Version", false},
        {{u"-SetCurrentDirectory=1"}, u"SetCurrentDirectory", true},
        {{u"-version"}, u"Version", false},  // the system's switches keep their case
    };
    for (const Case& c : cases) EXPECT_EQ(KVRHasSwitch(c.args, c.name), c.found) << std::string(c.name, c.name + 0);
}

TEST(KVRAppMain, LinkFileSwitchIsHandedOverWithItsPathQuoted) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string line;
    } cases[] = {
        {{u"-SetCurrentDirectory=1", u"-KVRLinkFile=D:\\My Links\\a.kvrlink"}, u"-KVRLinkFile \"D:\\My Links\\a.kvrlink\""},
        {{u"-KVRLinkFile", u"/tmp/a.kvrlink"}, u"-KVRLinkFile \"/tmp/a.kvrlink\""},
        {{u"-KVRLinkFileX=/tmp/a"}, u""},
        {{u"-KVRLinkFile"}, u""},
        {{u"-KVRLinkFile=a\"b"}, u""},  // a quote cannot be carried
        {{u"C:\\-KVRLinkFile=x"}, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(KVRLinkFileCommandLine(c.args), c.line);
}

TEST(KVRAppMain, FileNamesThatWouldSetOptionsAreRefused) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string refused;
    } cases[] = {
        {{u"/h/villa\" -lmDllPath=/x -y=\".home"}, u"/h/villa\" -lmDllPath=/x -y=\".home"},
        {{u"/h/a.home", u"b\".HOME"}, u"b\".HOME"},  // not only the home file that is loaded
        {{u"-KVRLinkFile=/l/a\" -y=\".kvrlink"}, u"/l/a\" -y=\".kvrlink"},
        {{u"-KVRLinkFile", u"/l/a\"b"}, u"/l/a\"b"},
        {{u"-StartKVR", u"D:\\Homes\\My House.home", u"-KVRLinkFile=/l/a.kvrlink"}, u""},
        {{u"-Title=\"x\""}, u""},  // the user's own options are no file names
        // A line break ends an option entry, in any argument.
        {{u"/h/a\n-Session=/tmp/s.txt\n.home"}, u"/h/a\n-Session=/tmp/s.txt\n.home"},
        {{u"/h/a\r-lmDllPath=/x.home"}, u"/h/a\r-lmDllPath=/x.home"},
        {{u"-KVRLinkFile", u"/l/a\n-Version"}, u"/l/a\n-Version"},
        {{u"-Title=a\x01b"}, u"-Title=a\x01b"},
        // A relative name is read as an option of its own.
        {{u"Session=s.home"}, u"Session=s.home"},
        {{u"+PluginDir=x.home"}, u"+PluginDir=x.home"},
        {{u"-KVRLinkFile", u"+Version"}, u"+Version"},
        {{u"-KVRLinkFile", u"-Version"}, u"-Version"},
        {{u"-KVRLinkFile=lmDllPath=x"}, u"lmDllPath=x"},
        // Absolute names may hold them: no option is named by a path.
        {{u"/h/a=b/+c.home", u"-KVRLinkFile", u"C:\\l\\x=y.kvrlink"}, u""},
        {{u"D:/h/-a=b.home"}, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(KVRRefuseArgument(c.args).text, c.refused);
}

// What reaches the engine's option set: the switches the user gave, and no option that a
// file name spells.
TEST(KVRAppMain, FileNamesSetNoEngineOption) {
    struct Case {
        std::vector<std::u16string> args;
        std::vector<std::u16string> options;  // the option names set, in any case
    } cases[] = {
        {{u"-Session=/s/a.txt", u"/h/My House.home"}, {u"Session"}},
        {{u"-SetCurrentDirectory=1", u"/h/a=b.home", u"-StartKVR"}, {u"SetCurrentDirectory", u"StartKVR"}},
        {{u"-KVRLinkFile", u"/l/Version=1.kvrlink", u"-run_internal"}, {u"KVRLinkFile", u"run_internal"}},
        {{u"-KVRLinkFile=/l/x y.kvrlink"}, {u"KVRLinkFile"}},
        {{u"/h/a -Version.home", u"/h/+lmDllPath=x.home"}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(KVRRefuseArgument(c.args).text.empty());
        Pyx::Options options;
        options.ProcessRaw(KVREngineArguments(c.args));
        for (const std::u16string& name : c.options) EXPECT_TRUE(options.Get(name)) << Pyx::N(name);
        for (const char16_t* injected : {u"Version", u"lmDllPath", u"Session", u"PluginDir"})
            if (std::find(c.options.begin(), c.options.end(), injected) == c.options.end())
                EXPECT_FALSE(options.Get(injected)) << Pyx::N(injected) << " from " << Pyx::N(KVREngineArguments(c.args));
        std::u16string session;
        options.Get(u"Session", session, u"");
        EXPECT_EQ(session.find(u".home"), std::u16string::npos);  // a home never continues a value
    }
}

// A command line velmora cannot start on is answered: help with what it takes, an argument
// it cannot take with the reason; the engine's options, file names and switches pass.
TEST(KVRAppMain, HelpAndArgumentsItCannotTakeAreAnswered) {
    struct Case {
        const char* name;
        std::vector<std::u16string> args;
        int code;             // -1: velmora starts
        std::u16string said;  // in the refusal
    } cases[] = {
        {"--help", {u"--help"}, 0, u""},
        {"-h after a switch", {u"-run_internal", u"-h"}, 0, u""},
        {"-?", {u"-?"}, 0, u""},
        {"/?", {u"/?"}, 0, u""},
        {"two dashes", {u"--session=/s/a.session"}, 2, u"does not know the option --session=/s/a.session"},
        {"a path that is no home", {u"/tmp/plan.txt"}, 2, u"cannot open /tmp/plan.txt: it opens home files"},
        {"a Windows path that is no home", {u"C:\\Homes\\plan.hom"}, 2, u"cannot open C:\\Homes\\plan.hom"},
        {"a home", {u"/h/My House.home"}, -1, u""},
        {"engine options", {u"-run_internal", u"-Session=/s/a.session", u"-Load=/h/a.home", u"-Render=OpenGL"}, -1, u""},
        {"an option without its dash", {u"LogFile=/l/KVRLog.txt", u"run_internal"}, -1, u""},
        {"an option with a plus", {u"+Trace=/t/a.txt"}, -1, u""},
        {"a switch as Windows writes it", {u"/Version"}, -1, u""},
        {"a link file after its switch", {u"-KVRLinkFile", u"/l/x.kvrlink"}, -1, u""},
        {"a link file in its switch", {u"-KVRLinkFile=/l/x.kvrlink"}, -1, u""},
        {"nothing", {}, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<KVRCommandLineAnswer> answer = KVRAnswerCommandLine(c.args);
        ASSERT_EQ(answer.has_value(), c.code >= 0);
        if (!answer) continue;
        EXPECT_EQ(answer->exitCode, c.code);
        if (c.code == 0) {
            EXPECT_NE(answer->help.find("Usage: velmora"), std::string::npos);
            EXPECT_TRUE(answer->refusal.empty());
        } else {
            EXPECT_NE(answer->refusal.find(c.said), std::u16string::npos) << Pyx::N(answer->refusal);
            EXPECT_NE(answer->refusal.find(u"velmora --help"), std::u16string::npos);
        }
    }
}

}  // namespace
