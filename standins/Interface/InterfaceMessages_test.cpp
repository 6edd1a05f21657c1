/*
 * Checks the wording the user sees: the cause found in single log lines, the behaviour of a live
 * LogWatch fed through a real log channel, and the text for notification keys. The watch test
 * depends on the log handing a line over before OutputString returns, since it reads Cause
 * straight afterwards.
 */
#include "standins/Interface/InterfaceMessages.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxLog.h"

namespace velmora::ui {
namespace {

// The causes a user is told, from the lines the program logs when things fail.
TEST(InterfaceMessages, LogLinesNameTheirCause) {
    // An empty cause means that the line must match nothing. The 70 case guards the whole-number
    // rule against the pattern for 7.
    struct Case {
        const char* line;
        const char* cause;
    } cases[] = {
        {"! Err KVRTransport : CURL returned error: 7", "the web service cannot be reached"},
        {"! Err KVRTransport : CURL returned error: 28", "the web service did not answer in time"},
        {"! Err KVRTransport : CURL returned error: 70", ""},
        {"! Err Home : Home:Save - /h/Homes is not writable: Read-only file system", "the folder is not writable"},
        {"! Err Core : ERROR: /h/a.~tmp: cannot save (writing failed: No space left on device)", "the disk is full"},
        {"! Err Core : ERROR: /h/a.~tmp: cannot save (writing failed: File too large)", "the disk is full"},
        {"+ Diag Interface : user interface loaded", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LogWatch::CauseOf(c.line), c.cause) << c.line;
}

// The watch hears the log while it lives, and the newest line with a cause wins.
TEST(InterfaceMessages, TheWatchKeepsTheNewestCause) {
    Pyx::LogClient* channel = Pyx::Log::GetClient(u"InterfaceMessagesTest");
    {
        LogWatch watch;
        EXPECT_EQ(watch.Cause(), "");
        channel->OutputString(Pyx::LogClient::LevelError, u"CURL returned error: 7");
        // This line is newer but names no cause, so it is not stored and the connection failure
        // remains the answer.
        channel->OutputString(Pyx::LogClient::LevelError, u"an error without a cause");
        EXPECT_EQ(watch.Cause(), "the web service cannot be reached");
        channel->OutputString(Pyx::LogClient::LevelError, u"writing failed: No space left on device");
        EXPECT_EQ(watch.Cause(), "the disk is full");
    }
    // The first watch has left its scope by now and unhooked itself, so this one hooks a free log
    // and begins with no lines.
    LogWatch later;
    EXPECT_EQ(later.Cause(), "") << "a new watch starts empty";
}

TEST(InterfaceMessages, KeysReadAsText) {
    EXPECT_EQ(UserText(u"APP_ERROR_ERROR209"), "The home could not be saved where it was asked to go.");
    EXPECT_EQ(UserText(u"APP_WARN_TOO_MANY_ROOMS"), "The home already has the most rooms it can hold.");
    EXPECT_EQ(UserText(u"SOME_NEW_KEY"), "SOME_NEW_KEY") << "an unknown key is shown as itself";
}

}  // namespace
}  // namespace velmora::ui
