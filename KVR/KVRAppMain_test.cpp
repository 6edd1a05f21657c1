#include <gtest/gtest.h>

#include "KVR/KVRAppMain.h"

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

TEST(KVRAppMain, FileNamesWithADoubleQuoteAreRefused) {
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
    };
    for (const Case& c : cases) EXPECT_EQ(KVRQuotedFileArgument(c.args), c.refused);
}

}  // namespace
