/*
 * Checks the share-code tests and the link-file path of KVRTask from the command line to the
 * message the user interface receives. The code tests need no set-up and compare made codes with
 * what KVRTask accepts or decodes. The link tests run on a fixture with temporary folders, a core,
 * an event system and a task. They write a link file, have it opened and deliver the queue,
 * because the link message is sent deferred. After that they look at the recorded trees, the
 * notifications and the files left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KVR/core/KVRAppMsg.h"
#include "standins/KVRCore/KVRShareCode.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "testing/ScopedFolders.h"

namespace {

namespace fs = std::filesystem;
using Pyx::PString;
using velmora::testing::ReadFile;
using velmora::testing::WriteFile;

// P and N convert between the UTF-8 strings the tests are written in and the UTF-16 texts KVRTask
// takes, which also keeps failure messages readable.
PString P(const std::string& utf8) { return PString(std::u16string_view(Pyx::Utf8ToUtf16(utf8))); }
std::string N(const std::u16string& s) { return Pyx::Utf16ToUtf8(s); }

TEST(ShareCodes, HomeCodesAreTestedInTheirNormalisedForm) {
    const std::string code = N(KVRShareCode::MakeHomeCode(130016));
    // An assertion, because the lines below index and cut the code by position and would be
    // meaningless on another length.
    ASSERT_EQ(code.size(), 8u);
    ASSERT_NE(code.find('0'), std::string::npos) << "the case below types O for a zero: " << code;
    std::string typed;  // small letters, a dash, blanks and O for 0
    for (std::size_t n = 0; n < code.size(); ++n) {
        // A code KHHNNH7H would be typed as "khhn - nh7h": small letters, with the separator after
        // the fourth character.
        const char c = code[n] == '0' ? 'o' : static_cast<char>(std::tolower(static_cast<unsigned char>(code[n])));
        typed += c;
        if (n == 3) typed += " - ";
    }
    std::string wrongCheck = code;
    // Picks the replacement by the present character, so the last position changes whatever the
    // code ends in.
    wrongCheck[7] = wrongCheck[7] == 'K' ? '7' : 'K';
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {code, true},           {typed, true},           {code.substr(0, 7), false},
        {code + "K", false},    {wrongCheck, false},     {code.substr(0, 7) + "G", false},  // G is no symbol
        {"", false},            {"--------", false},
    };
    for (const Case& c : cases) EXPECT_EQ(KVRTask::IsHomeShareCode(P(c.text)), c.valid) << c.text;
    // Distinct serials give distinct valid codes.
    EXPECT_NE(KVRShareCode::MakeHomeCode(1), KVRShareCode::MakeHomeCode(2));
    // Includes both ends of the uint32_t range, 0 and 4294967295.
    for (uint32_t serial : {0u, 1u, 25u, 26u, 4294967295u})
        EXPECT_TRUE(KVRTask::IsHomeShareCode(PString(std::u16string_view(KVRShareCode::MakeHomeCode(serial)))));
}

TEST(ShareCodes, ProductCodesDecodeToTheNumberTheServiceIssued) {
    // INT32_MAX and -1 show that all 32 bits come back, the sign included. Each number is tried
    // with three keys, since the key must not affect the decoded number.
    for (int32_t number : {0, 1, 1000, 123456789, INT32_MAX, -1})
        for (int key : {0, 0x3C, 0xFF}) {
            const std::u16string c = KVRShareCode::MakeProductCode(u'C', number, static_cast<uint8_t>(key));
            const std::u16string m = KVRShareCode::MakeProductCode(u'M', number, static_cast<uint8_t>(key));
            // 7 is not among the numbers tested, so a getter that returned true without writing
            // its result would be caught.
            int32_t got = 7;
            EXPECT_TRUE(KVRTask::GetComponentProductCode(PString(std::u16string_view(c)), got)) << N(c);
            EXPECT_EQ(got, number) << N(c);
            got = 7;
            EXPECT_TRUE(KVRTask::GetMaterialProductCode(PString(std::u16string_view(m)), got)) << N(m);
            EXPECT_EQ(got, number) << N(m);
            // A component code is refused by the material getter on its class letter, before the
            // rest is decoded.
            EXPECT_FALSE(KVRTask::GetMaterialProductCode(PString(std::u16string_view(c)), got)) << N(c);
        }
    // The codes are fixed: the web service issues exactly these.
    EXPECT_EQ(N(KVRShareCode::MakeProductCode(u'C', 1000, 0x3C)), "CWCAPYEKXCWAA");
    EXPECT_EQ(N(KVRShareCode::MakeHomeCode(123456789)), "KHHNNH7H");
}

TEST(ShareCodes, DamagedProductCodesAreRefused) {
    const std::string code = N(KVRShareCode::MakeProductCode(u'C', 987654, 0x5A));
    // Index 0 is the class letter, so a separator follows each further group of four.
    // CWCAPYEKXCWAA would become "cwcap -yekx -cwaa -", which also tries a separator at the end.
    std::string typed = "c";
    for (std::size_t n = 1; n < code.size(); ++n) {
        typed += static_cast<char>(std::tolower(static_cast<unsigned char>(code[n])));
        if (n % 4 == 0) typed += " -";
    }
    int32_t number = 0;
    EXPECT_TRUE(KVRTask::GetComponentProductCode(P(typed), number)) << typed;
    EXPECT_EQ(number, 987654);
    std::vector<std::string> damaged;
    // Starts at 1 to leave the class letter intact, so a refusal comes from the twelve characters
    // after it. The swap between H and T makes sure the character really differs.
    for (std::size_t n = 1; n < code.size(); ++n) {  // every single wrong character
        std::string d = code;
        d[n] = d[n] == 'H' ? 'T' : 'H';
        damaged.push_back(d);
    }
    damaged.push_back(code.substr(0, 12));                // eleven characters
    damaged.push_back(code + "H");                        // thirteen
    damaged.push_back(code.substr(0, 5) + "G" + code.substr(6));  // outside the alphabet
    damaged.push_back(code.substr(0, 11) + "G" + code.substr(12));
    for (const std::string& d : damaged) EXPECT_FALSE(KVRTask::GetComponentProductCode(P(d), number)) << d;
}

// A main task in a temporary internal run, with a core that records
// notifications and a listener that records every KVRLinkOpened tree.
struct LinkTask : KVRTask {
    using KVRTask::linkPollingStopped;
};

// Each test gets a new fixture. `folders` is declared first and so is destroyed last, after the
// core and the task that work within it.
struct LinkFiles : ::testing::Test {
    velmora::testing::ScopedFolders folders;
    KVRCore core;
    std::unique_ptr<LinkTask> task;
    // One map for each delivered message, from node name to text, in the order of arrival.
    std::vector<std::map<std::string, std::string>> opened;
    velmora::platform::ScriptedMessageBoxes boxes;

    void SetUp() override {
        // The folder table must be filled before the paths below are asked for. In an internal run
        // FolderUser is the application folder itself, so that is where the hand-over file lies.
        ASSERT_TRUE(KVRTask::CheckAndCreateFolderStructure(RunInternal));
        Pyx::EventSystem::StaticInit();
        Pyx::EventSystem::GetSingleton()->ExpressInterest(
            KVRAppMsg::KVRLinkOpened,
            Pyx::EventCallBackExternal(new Pyx::EventCallCppP<LinkFiles>(PString(u"LinkFiles::On"), this, &LinkFiles::On)),
            true);
        task = std::make_unique<LinkTask>();
    }
    void TearDown() override {
        // The task goes first, while the event system still exists.
        task.reset();
        Pyx::EventSystem::StaticShutdown();
    }
    // Copies the link's children into plain strings, so nothing refers to the message once the
    // callback returns.
    void On(const PString&, Pyx::EventMsgBase* payload) {
        const Pyx::ConfigData& link = static_cast<KVRAppMsgKVRLinkOpened*>(payload)->link;
        std::map<std::string, std::string> values;
        for (int n = 0; n < link.GetChildCount(); ++n) {
            // An integer node gets the prefix "int:", so an asset id sent as the number 5150
            // differs from one sent as the text "5150".
            const PString text = link[n].ToText();
            values[N(std::u16string(link[n].GetName().View()))] =
                (link[n].GetKind() == Pyx::ConfigData::KindInt ? "int:" : "") + N(std::u16string(text.View()));
        }
        opened.push_back(values);
    }
    fs::path UserFolder() const { return velmora::platform::OsPath(KVRTask::GetFolder(FolderUser).View()); }
    fs::path HandOver() const { return UserFolder() / "TempKVRLink.kvrlink"; }
    // Joined as plain text in the same way as in CheckCommandLineForKVRLink. The file name has to
    // stay the same in both places.
    PString HandOverText() const {
        return PString(std::u16string_view(std::u16string(KVRTask::GetFolder(FolderUser).View()) + u"TempKVRLink.kvrlink"));
    }
    // Reading also clears the core's list, so each call returns only what came since the last one.
    // An entry looks like "APP_ERROR_KVRLINK_INVALID_FILE@10", with the seconds cut to a whole
    // number.
    std::vector<std::string> Notifications() {
        std::vector<std::string> out;
        for (const auto& n : core.GetNotifications()) out.push_back(N(n.key) + "@" + std::to_string(int(n.seconds)));
        core.ClearNotifications();
        return out;
    }
    // Everything in the user folder (claimed copies must not stay behind).
    std::vector<std::string> UserFiles() const {
        // Only regular files directly in the folder count. The Data folder that the set-up creates
        // there for the home shares is a directory and is passed over.
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(UserFolder()))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        return out;
    }
    // OpenKVRLinkFile only queues its message; `opened` stays unchanged until this runs.
    void Deliver() { Pyx::EventSystem::GetSingleton()->ProcessQueue(); }
};

// Valid codes shared by the link tests. The product codes have 13 characters, a class letter and
// twelve more, which the cases below rely on when they cut them.
const std::string kHome = N(KVRShareCode::MakeHomeCode(777));
const std::string kComponent = N(KVRShareCode::MakeProductCode(u'C', 5150, 0x21));
const std::string kMaterial = N(KVRShareCode::MakeProductCode(u'M', 88, 0xE0));

// Runs each file text through the hand-over path and compares tree, notification and leftovers.
// The code is passed on as typed, dashes and small letters included; only decoding uses the
// normalised form.
TEST_F(LinkFiles, HandOverFileBecomesTheLinkTree) {
    using Tree = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::string file;
        // False only for the file that does not parse. A bad code still sends a message, with the
        // home code removed or with the product code but no asset class and id, and the
        // notification comes in addition.
        bool sent;
        Tree tree;
        bool notified;
    } cases[] = {
        {"home share, type in small letters",
         "KVRLink { LinkType = \"homeshare\"; HomeShareData { HomeCode = \"" + kHome + "\"; } }", true,
         {{"HomeShareCode", kHome}}, false},
        {"component, dashes and small letters",
         "KVRLink { LinkType = \"ProductShare\"; ProductShareData { Code = \"" + Pyx::AsciiLower(kComponent.substr(0, 5)) + "-" +
             kComponent.substr(5) + "\"; } }",
         true,
         {{"ProductShareCode", Pyx::AsciiLower(kComponent.substr(0, 5)) + "-" + kComponent.substr(5)},
          {"ProductShareAssetClass", "C"},
          {"ProductShareAssetID", "int:5150"}},
         false},
        {"material, class letter after a dash", "KVRLink { LinkType = \"ProductShare\"; ProductShareData { Code = \"-" +
                                                    Pyx::AsciiLower(kMaterial) + "\"; } }",
         true, {{"ProductShareCode", "-" + Pyx::AsciiLower(kMaterial)}, {"ProductShareAssetClass", "M"}, {"ProductShareAssetID", "int:88"}},
         false},
        {"unknown class letter", "KVRLink { LinkType = \"ProductShare\"; ProductShareData { Code = \"X" +
                                     kComponent.substr(1) + "\"; } }",
         true, {{"ProductShareCode", "X" + kComponent.substr(1)}}, true},
        {"bad product check", "KVRLink { LinkType = \"ProductShare\"; ProductShareData { Code = \"" +
                                  kComponent.substr(0, 12) + (kComponent[12] == 'H' ? "T" : "H") + "\"; } }",
         true, {{"ProductShareCode", kComponent.substr(0, 12) + (kComponent[12] == 'H' ? "T" : "H")}}, true},
        {"malformed home code is not handed on", "KVRLink { LinkType = \"HomeShare\"; HomeShareData { HomeCode = \"ABC\"; } }",
         true, {}, true},
        {"missing code node", "KVRLink { LinkType = \"HomeShare\"; }", true, {{"HomeShareCode", ""}}, false},
        {"other link type", "KVRLink { LinkType = \"Room\"; HomeShareData { HomeCode = \"" + kHome + "\"; } }", true, {},
         false},
        {"no section: known keys only",
         "HomeShareCode = \"" + kHome + "\";\nProductShareAssetID = 99;\nProductShareAssetClass = \"C\";\nOther = 1;\n", true,
         {{"HomeShareCode", kHome}}, false},
        {"not parsable", "KVRLink { LinkType = ", false, {}, true},
    };
    for (const Case& c : cases) {
        WriteFile(HandOver(), "version 1.00\n" + c.file + "\n");
        task->OpenKVRLinkFile(HandOverText(), true);
        Deliver();
        // An assertion, because opened[0] is read next.
        ASSERT_EQ(opened.size(), c.sent ? 1u : 0u) << c.name;
        if (c.sent) {
            EXPECT_EQ(opened[0], c.tree) << c.name;
        }
        EXPECT_EQ(Notifications(), c.notified ? std::vector<std::string>{"APP_ERROR_KVRLINK_INVALID_FILE@10"}
                                              : std::vector<std::string>{})
            << c.name;
        // Opening renames the file to a claimed name and then deletes it, so neither name may
        // remain, even after an invalid file.
        EXPECT_TRUE(UserFiles().empty()) << c.name << ": " << testing::PrintToString(UserFiles());
        EXPECT_FALSE(task->linkPollingStopped) << c.name;
        // The fixture is set up once for the whole loop, so each case has to start with an empty
        // list.
        opened.clear();
    }
}

// A missing file ends the call with a notification before any claim or message. With
// deleteAfterwards false the file is read under its own name and stays.
TEST_F(LinkFiles, MissingFileIsReportedAndAFileToKeepIsKept) {
    task->OpenKVRLinkFile(HandOverText(), true);
    Deliver();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(Notifications(), std::vector<std::string>{"APP_ERROR_KVRLINK_INVALID_FILE@10"});

    const fs::path chosen = folders.documents() / "shared.kvrlink";
    WriteFile(chosen, "version 1.00\nKVRLink { LinkType = \"HomeShare\"; HomeShareData { HomeCode = \"" + kHome + "\"; } }\n");
    task->OpenKVRLinkFile(P(chosen.string()), false);
    Deliver();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(fs::exists(chosen));
}

// File-system seams: another reader claims the hand-over file just before this
// one does; or the claimed file cannot be deleted.
struct OtherReaderFirst : Pyx::FileSystem {
    int Rename(const std::string& from, const std::string& to) override {
        // Moves the file away first, so the task's own rename below fails with ENOENT, just as it
        // would after losing the race.
        Pyx::FileSystem::Rename(from, from + ".theirs");
        return Pyx::FileSystem::Rename(from, to);
    }
};
struct UndeletableFiles : Pyx::FileSystem {
    int Unlink(const std::string&) override {
        // OpenKVRLinkFile takes the failed deletion as the sign to stop polling. The file really
        // stays on disk under its claimed name.
        errno = EPERM;
        return -1;
    }
};

// Hands a home-share link over and opens it with `fs` as the file system.
void OpenHomeLinkOn(LinkFiles& test, Pyx::FileSystem& fs) {
    WriteFile(test.HandOver(), "version 1.00\nKVRLink { LinkType = \"HomeShare\"; HomeShareData { HomeCode = \"" + kHome +
                                   "\"; } }\n");
    // Set returns the file system in use before. It is put back before delivery, so the
    // replacement affects only the opening.
    Pyx::FileSystem* previous = Pyx::FileSystem::Set(&fs);
    test.task->OpenKVRLinkFile(test.HandOverText(), true);
    Pyx::FileSystem::Set(previous);
    test.Deliver();
}

// Losing the claim is no error: the call returns without a message or a notification, since the
// other reader will report on the file.
TEST_F(LinkFiles, OnlyTheReaderThatClaimsTheFileActsOnIt) {
    OtherReaderFirst other;
    OpenHomeLinkOn(*this, other);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(Notifications().empty());
    EXPECT_TRUE(fs::exists(HandOver().string() + ".theirs")) << "the other reader's claim is left to it";
}

TEST_F(LinkFiles, UndeletableHandOverFileStopsPolling) {
    UndeletableFiles undeletable;
    OpenHomeLinkOn(*this, undeletable);
    // The message is queued before the deletion is tried, so the link still opens although the
    // file cannot be removed.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(task->linkPollingStopped);
    EXPECT_FALSE(fs::exists(HandOver())) << "claimed: it is not opened again";
}

TEST_F(LinkFiles, CommandLineHandsTheQuotedFileOver) {
    // The blank in the folder name shows that the path is taken up to its closing quote and not up
    // to the next blank.
    const fs::path link = folders.documents() / "my links" / "house.kvrlink";
    fs::create_directories(link.parent_path());
    WriteFile(link, "one");
    WriteFile(HandOver(), "older copy");
    struct Case {
        std::string line;
        bool copied;
        // A box is expected only when the switch was found but the copy failed, either because the
        // named file is missing or because no quoted path follows. A line without a real switch
        // returns false silently.
        bool box;
    } cases[] = {
        {"-KVRLinkFile \"" + link.string() + "\"", true, false},
        {"-windowed -KVRLinkFile \"" + link.string() + "\" -Load=x", true, false},  // up to the closing quote
        {"-Load=\"" + link.parent_path().string() + "/x -KVRLinkFile y.home\"", false, false},  // inside quotes
        {"-Load=a-KVRLinkFile \"" + link.string() + "\"", false, false},  // part of another word
        {"-KVRLinkFiles \"" + link.string() + "\"", false, false},
        {"-windowed", false, false},
        {"-KVRLinkFile \"" + link.string() + ".missing\"", false, true},
        {"-KVRLinkFile", false, true},
    };
    for (const Case& c : cases) {
        // Restores the old content for each case, so that the comparison below can tell a new copy
        // from an untouched file.
        WriteFile(HandOver(), "older copy");
        // Shown boxes add up over the loop, so each case compares with the count before its own
        // call.
        const std::size_t before = boxes.Shown().size();
        EXPECT_EQ(KVRTask::CheckCommandLineForKVRLink(P(c.line)), c.copied) << c.line;
        EXPECT_EQ(ReadFile(HandOver()), c.copied ? "one" : "older copy") << c.line;
        const auto shown = boxes.Shown();
        ASSERT_EQ(shown.size(), before + (c.box ? 1 : 0)) << c.line;
        if (c.box) {
            EXPECT_EQ(shown.back().text, u"Failed to copy temporary KVRLink file");
            EXPECT_EQ(shown.back().caption, u"KVRLink");
        }
    }
    // The copy replaced the older file in place and left no second file beside it.
    EXPECT_EQ(UserFiles(), std::vector<std::string>{"TempKVRLink.kvrlink"});
}

}  // namespace
