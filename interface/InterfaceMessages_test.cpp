#include "interface/InterfaceMessages.h"

#include <gtest/gtest.h>

#include "Pyx/PyxBasis/PyxLog.h"

namespace velmora::ui {
namespace {

// The causes a user is told, from the lines the program logs when things fail.
TEST(InterfaceMessages, LogLinesNameTheirCause) {
    struct Case {
        const char* line;
        const char* cause;
    } cases[] = {
        {"! Err KVRTransport : CURL returned error: 7", "the web service cannot be reached"},
        {"! Err KVRTransport : CURL returned error: 28", "the web service did not answer in time"},
        {"! Err KVRTransport : CURL returned error: 70", ""},
        {"! Err Home : Home:Save - /h/Homes is not writable: Read-only file system", "the folder is not writable"},
        {"! Err Core : ERROR: /h/a.~tmp: cannot save (writing failed: No space left on device)", "the disk is full"},
        {"! Err Core : ERROR: /h/a.~tmp: cannot save (writing failed: File too large)",
         "the file would pass the file-size limit this system sets for the program"},
        {"+ Diag Interface : user interface loaded", ""},
        // A home file that could not be loaded, as the home model says why.
        {"! Err KVRHome : Home file /h/Homes/a.home not loaded: it does not exist", "the file does not exist"},
        {"! Err KVRHome : Home file /h/Homes/a.home not loaded: it is empty\r\n", "the file is empty"},
        {"! Err KVRHome : Home file /h/Homes/a.home not loaded: it is not a home file", "the file is not a home file"},
        {"! Err KVRHome : Home file /h/a.home not loaded: it is damaged: object 2 has no position\n",
         "the file is damaged: object 2 has no position"},
        // What the web service answered.
        {"! Err KVRTransport : The web service answered with HTTP status 403",
         "the web service refused it (the login or password is wrong, or the account may not have it)"},
        {"! Err KVRTransport : The web service answered with HTTP status 404", "the web service does not have it"},
        {"! Err KVRTransport : The web service answered with HTTP status 4040", "the web service answered with an error, status 4040"},
        {"! Err KVRTransport : The web service answered with HTTP status 500", "the web service answered with an error, status 500"},
        {"! Err KVRDownloadAssetsJob : The web service has no records of component 99999",
         "the web service's catalogue has no component 99999"},
        {"! Err KVRHomeManager : Home share: upload refused (LOGIN_FAILED)",
         "the web service does not know the account or its password"},
        {"! Err KVRTransport : The transfer failed: Couldn't connect to server", "the web service cannot be reached"},
        // A refused save's own words win over the texts its paths may hold.
        {"! Err KVRHomeManager : Home:Save - not saved there: /h/Permission denied.home is a folder, not a regular file",
         "/h/Permission denied.home is a folder, not a regular file"},
        {"! Err KVRHomeManager : Unable to save home while downloading missing assets",
         "the home's missing parts are still downloading"},
        {"! Err KVRConfig : KVRConfig::SaveOptions - cannot lock the config file (busy)",
         "another program holds the settings file"},
        // A write no pattern above names is told as the home model tells it; one they name
        // gets their words.
        {"! Err KVRHome : Room file /h/r.home not saved: it could not be written: Input/output error",
         "the file could not be written: Input/output error"},
        {"! Err KVRHome : Home file /h/a.~tmp not saved: it could not be written: No space left on device",
         "the disk is full"},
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
        channel->OutputString(Pyx::LogClient::LevelError, u"an error without a cause");
        EXPECT_EQ(watch.Cause(), "the web service cannot be reached");
        channel->OutputString(Pyx::LogClient::LevelError, u"writing failed: No space left on device");
        EXPECT_EQ(watch.Cause(), "the disk is full");
    }
    LogWatch later;
    EXPECT_EQ(later.Cause(), "") << "a new watch starts empty";
}

// A step hears only the causes logged while it ran: an older failure (the web service
// that could not be reached at start-up) is not the cause of a later one.
TEST(InterfaceMessages, AStepIsToldOnlyTheCausesSinceItsMark) {
    Pyx::LogClient* channel = Pyx::Log::GetClient(u"InterfaceMessagesTest");
    LogWatch watch;
    channel->OutputString(Pyx::LogClient::LevelError, u"CURL returned error: 7");
    const std::size_t mark = watch.Mark();
    EXPECT_EQ(watch.CauseSince(mark), "");
    channel->OutputString(Pyx::LogClient::LevelError, u"an error without a cause");
    EXPECT_EQ(watch.CauseSince(mark), "");
    channel->OutputString(Pyx::LogClient::LevelError, u"Home file /h/a.home not loaded: it does not exist");
    EXPECT_EQ(watch.CauseSince(mark), "the file does not exist");
    EXPECT_EQ(watch.CauseSince(watch.Mark()), "");
    // What came before a mark stays readable (the start-up's causes).
    EXPECT_EQ(watch.CauseBetween(0, mark), "the web service cannot be reached");
}

// Lines joined read as sentences: a sentence ends before the next begins with a capital
// letter; a clause goes on from a line that ends within a sentence; a cause follows what
// the program said.
TEST(InterfaceMessages, JoinedLinesReadAsSentences) {
    const std::string notFile = "/h/R.home is a named pipe (FIFO), not a regular file.";
    struct Case {
        std::string joined, expected;
    } cases[] = {
        {Sentences("The transfer failed.", "you stopped waiting"), "The transfer failed. You stopped waiting."},
        {Sentences("it failed", "the file stays"), "it failed. The file stays."},
        {Sentences("Is it there?", ""), "Is it there?"},
        {Sentences("", "it is gone"), "It is gone."},
        {Sentences("Cause: x.", "(The crates come at the start.)"), "Cause: x. (The crates come at the start.)"},
        {Sentences("It said \"stop.\"", "/h/a.home stays"), "It said \"stop.\" /h/a.home stays."},
        {Continued("quitting", "the changes were not saved"), "quitting; the changes were not saved"},
        {Continued("Cause: " + notFile, "the changes were not saved"),
         "Cause: " + notFile + " The changes were not saved."},
        {Continued("loaded the home (1 object)", ""), "loaded the home (1 object)"},
        {WithCause("The home could not be written.", "the disk is full"),
         "The home could not be written. Cause: the disk is full."},
        {WithCause("The transfer failed", "you stopped waiting"), "The transfer failed. Cause: you stopped waiting."},
        {WithCause("", "the file does not exist"), "the file does not exist."},
        {WithCause("The home could not be written.", ""), "The home could not be written."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.joined, c.expected);
}

TEST(InterfaceMessages, KeysReadAsText) {
    EXPECT_EQ(UserText(u"APP_ERROR_ERROR209"), "The home could not be saved where it was asked to go.");
    EXPECT_EQ(UserText(u"APP_WARN_TOO_MANY_ROOMS"), "The home already has the most rooms it can hold.");
    EXPECT_EQ(UserText(u"SOME_NEW_KEY").find("SOME_NEW_KEY"), std::string::npos) << "a key is never shown";
    // The preferences and their values in words; values that are words already stay.
    EXPECT_EQ(PreferenceText(u"APP_SRV_PROP_PREFS_UNITS"), "Units of measurement");
    EXPECT_EQ(PreferenceText(u"APP_PROP_OPT_MEASUREMENT_METRIC"), "metric");
    EXPECT_EQ(PreferenceText(u"1920x1080"), "1920x1080");
}

}  // namespace
}  // namespace velmora::ui
