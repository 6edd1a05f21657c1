// The home share through the home manager against a web service on loopback: the exact
// requests and form parts, what the home keeps as its code, the events and notices the
// user gets, the temporary files and the password's absence from the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/KVRHomeManager_testing.h"
#include "KVR/online/KVROnline_testing.h"
#include "testing/LoopbackWebService.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvr::online::testing::FailingFileSystem;
using kvr::online::testing::FillHome;
using kvr::online::testing::HomeModel;
using kvr::online::testing::P;
using kvr::online::testing::RecordingHost;
using kvronline_testing::LogCapture;
using velmora::testing::LoopbackWebService;
using velmora::testing::MakeReply;
using velmora::testing::TempDir;

// The ampersand and the space both need escaping in a query, so a password pasted in raw would
// change the request. The escaped form below is written out by hand, so the expected targets do
// not depend on the encoder under test.
constexpr char kPassword[] = "p&ss w0rd";
constexpr char kEncodedPassword[] = "p%26ss%20w0rd";

std::string N(const Pyx::PString& s) { return Pyx::Utf16ToUtf8(s.View()); }

// The children go in as they are, unescaped, which lets a case repeat elements or leave one out.
std::string Xml(const std::string& children) { return "<?xml version=\"1.0\"?><HomeShare>" + children + "</HomeShare>"; }

// Records the two home-share events as "name:code[:overwrite]".
class ShareEvents {
public:
    ShareEvents() {
        for (const Pyx::PString* name : {&KVRAppMsg::RequestHomeShareOverwrite, &KVRAppMsg::HomeShareUploaded})
            Pyx::EventSystem::GetSingleton()->ExpressInterest(*name, Handle(), true);
    }
    ~ShareEvents() {
        for (const Pyx::PString* name : {&KVRAppMsg::RequestHomeShareOverwrite, &KVRAppMsg::HomeShareUploaded})
            Pyx::EventSystem::GetSingleton()->RevokeInterest(*name, Handle());
    }
    // The payload's type is picked by event name alone. The else branch holds because the
    // constructor asks for just two names; a third one would need its own branch before the cast.
    void On(const Pyx::PString& name, Pyx::EventMsgBase* payload) {
        if (name == KVRAppMsg::RequestHomeShareOverwrite)
            seen.push_back("overwrite?:" + N(static_cast<KVRAppMsgRequestHomeShareOverwrite*>(payload)->text));
        else {
            auto* p = static_cast<KVRAppMsgHomeShareUploaded*>(payload);
            seen.push_back("uploaded:" + N(p->text) + ":" + std::to_string(p->flag));
        }
    }
    std::vector<std::string> seen;

private:
    // Built anew for both registering and revoking. The callback is bound to this object, so
    // interest has to be revoked before the object goes.
    Pyx::EventCallBackExternal Handle() {
        return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<ShareEvents>(Pyx::PString(u"ShareEvents::On"), this, &ShareEvents::On));
    }
};

class HomeShareTest : public ::testing::Test {
protected:
    HomeShareTest() : host(dir.path() / "homes"), manager(&host) {
        fs::create_directories(dir.path() / "homes" / "shared");
        Pyx::EventSystem::GetSingleton()->SetMainThread();
        EXPECT_TRUE(web.Start());
        host.loginId = 1001;
        host.password = kPassword;
        host.dataUrl = web.Url("/svc/");
        FillHome(model.home(), 3, 40, 1);
        // The expected requests carry area=123, so the fraction is cut off and not rounded up to
        // 124. It is set once here, and the upload cases expect it even after they refill the
        // home.
        model.home().SetArea(123.9f);
    }
    // Runs before the members are destroyed, while the folder still exists. It changes the
    // folder's own permissions, not those of the files in it.
    ~HomeShareTest() override { fs::permissions(shared(), fs::perms::owner_all); }

    fs::path homes() const { return dir.path() / "homes"; }
    fs::path shared() const { return homes() / "shared"; }
    std::vector<std::string> Targets() const {
        std::vector<std::string> out;
        for (const auto& r : web.Requests())
            out.push_back(r.target);
        return out;
    }
    // Reading also clears, so a call returns just the notices raised since the one before. Some
    // tests call it merely to drop them.
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (const auto& n : model.core.GetNotifications())
            keys.push_back(Pyx::Utf16ToUtf8(n.key));
        model.core.ClearNotifications();
        return keys;
    }
    std::string Code() { return N(model.home().GetHomeInfo().texts[KVRHomeData::kHomeCode]); }
    // Works on a copy of the whole home data and changes only the code, so the description that
    // FillHome set still reaches the upload request.
    void SetCode(const char* code) {
        KVRHomeData info = model.home().GetHomeInfo();
        info.texts[KVRHomeData::kHomeCode] = P(code);
        model.home().SetHomeInfo(info);
    }
    // The events wait in a queue until it is processed, so without this step the recorder would
    // still be empty. The exchange leaves the list empty for the next case.
    std::vector<std::string> Events() {
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        return std::exchange(events.seen, {});
    }
    // Directory order is unspecified, hence the sort. Subfolders are listed too but not entered,
    // which is why "shared" shows up in the homes folder.
    std::vector<std::string> FilesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order of these members matters. The host takes its path from dir, the manager points to
    // the host, and the model brings the event system that the event recorder registers with.
    // Destruction runs backwards, so the recorder revokes its interest while that event system is
    // still there.
    TempDir dir;
    HomeModel model;
    RecordingHost host;
    ShareEvents events;
    KVRHomeManager manager;
    LoopbackWebService web;
};

// Each row gives the stored code, the two arguments, the service's replies and what must follow. A
// check that finds the code ends in the overwrite question with nothing uploaded; a check that
// does not find it leads to an upload without home_code, and the reply's code is then kept. A
// refused or unreadable reply leaves the stored code as it was.
TEST_F(HomeShareTest, UploadAsksPublishesAndKeepsTheCodeOnlyOnSuccess) {
    const std::string account = std::string("/svc/homeshare_xml.jsp?loginID=1001&password=") + kEncodedPassword;
    const std::string update = account + "&action=update";
    // This is the description FillHome writes for an odd seed, percent-encoded: a space becomes
    // %20, a quote %22 and the semicolon %3B. Targets are compared as whole strings, so the order
    // of the parameters counts as well.
    const std::string tail = "&description=Villa%20%22by%20the%20sea%22%3B%202%20rooms&area=123";
    // A stored code starting with "RESET:" is treated as no code: even with the check asked for,
    // no check is sent, and the update has no home_code. Trimming takes blanks only, so " H1 "
    // becomes "H1", while " H1\t " keeps its tab and is sent as H1%09. The number ending an
    // uploaded event repeats the overwrite argument.
    const struct {
        const char* name;
        const char* storedCode;
        bool checkExisting, overwrite;
        std::string checkReply, uploadReply;
        std::vector<std::string> targets;
        std::string codeAfter;
        std::vector<std::string> events, notices;
    } cases[] = {
        {"new home", "H1", false, false, "", Xml("<Result>SUCCESS</Result><HomeCode>NEW7</HomeCode>"),
         {update + tail}, "NEW7", {"uploaded:NEW7:0"}, {}},
        {"known code, asked to check", "H1", true, false, Xml("<Result>SUCCESS</Result>"), "",
         {account + "&home_code=H1&action=check"}, "H1", {"overwrite?:H1"}, {}},
        {"code unknown to the service", "H1", true, false, Xml("<Result>HOMESHARE_HOME_CODE_NOT_FOUND</Result>"),
         Xml("<Result>SUCCESS</Result><HomeCode>N2</HomeCode>"),
         {account + "&home_code=H1&action=check", update + tail}, "N2", {"uploaded:N2:0"}, {}},
        {"overwrite without check, lower-case success, no code in the reply", " H1 ", false, true, "",
         Xml("<Result>success</Result>"), {update + "&home_code=H1" + tail}, "H1", {"uploaded:H1:1"}, {}},
        {"only blanks are trimmed from the code", " H1\t ", false, true, "", Xml("<Result>SUCCESS</Result>"),
         {update + "&home_code=H1%09" + tail}, "H1\t", {"uploaded:H1\t:1"}, {}},
        {"last of repeated elements counts", "H1", false, true, "",
         Xml("<Result>NO</Result><HomeCode>A</HomeCode><Result>SUCCESS</Result><HomeCode>B</HomeCode>"),
         {update + "&home_code=H1" + tail}, "B", {"uploaded:B:1"}, {}},
        {"home fetched for reuse is a new home", "RESET:H1", true, true, "",
         Xml("<Result>SUCCESS</Result><HomeCode>N3</HomeCode>"), {update + tail}, "N3", {"uploaded:N3:1"}, {}},
        {"check refused", "H1", true, false, Xml("<Result>LOGIN_FAILED</Result>"), "",
         {account + "&home_code=H1&action=check"}, "H1", {}, {"APP_ERROR_HOMESHARE_ACCESS_DENIED"}},
        {"upload refused keeps the old code", "H1", false, true, "", Xml("<Result>LOGIN_FAILED</Result><HomeCode>X9</HomeCode>"),
         {update + "&home_code=H1" + tail}, "H1", {}, {"APP_ERROR_HOMESHARE_ACCESS_DENIED"}},
        {"reply that is no XML", "H1", false, true, "", "<html>busy",
         {update + "&home_code=H1" + tail}, "H1", {}, {"APP_ERROR_ERROR139"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        web.ClearRequests();
        // Check and update go to the same page, so the reply is chosen by the action in the query.
        // The handler refers to the current row and is replaced on each turn.
        web.SetHandler([&](const velmora::testing::RecordedRequest& r) {
            return MakeReply(200, r.target.find("action=check") != std::string::npos ? c.checkReply : c.uploadReply, "text/xml");
        });
        // The case before may have changed the code, so the home is filled afresh. SetCode has to
        // come second, because FillHome writes "H-42" over the code.
        FillHome(model.home(), 3, 40, 1);
        SetCode(c.storedCode);
        manager.UploadCurrentHomeToHomeShare(c.checkExisting, c.overwrite);
        EXPECT_EQ(Targets(), c.targets);
        EXPECT_EQ(Code(), c.codeAfter);
        EXPECT_EQ(Events(), c.events);
        std::vector<std::string> notices = Keys();
        // The notice for a saved home is taken out, so that the rows list only the outcome of the
        // share itself.
        notices.erase(std::remove(notices.begin(), notices.end(), "APP_NOTIF_HOME_SAVED"), notices.end());
        EXPECT_EQ(notices, c.notices);
        // Only the shared-homes folder is left: no temporary home, preview or save file.
        EXPECT_EQ(FilesIn(homes()), std::vector<std::string>{"shared"});
        EXPECT_EQ(manager.GetHomeFilename().View(), u"");
        const auto requests = web.Requests();
        // Rows that end with the check have no form parts to look at. The test for an empty list
        // must come first, since back() on it is undefined.
        if (!requests.empty() && requests.back().target.find("action=update") != std::string::npos) {
            const auto& parts = requests.back().parts;
            // Asserted, not just expected, because the lines below index both parts.
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(parts[0].name, "home_file");
            EXPECT_EQ(parts[1].name, "preview_file");
            // The home part is the home as saved (a UTF-16LE home file of 3 objects); the
            // preview is a JPEG picture.
            EXPECT_EQ(parts[0].content.substr(0, 2), "\xFF\xFE");
            // Looks for "Obj-2", the id of the third object, in UTF-16LE. The literal is split so
            // that the 2 is not read as part of the octal escape before it. The length 9 is given
            // because the string holds zero bytes: four characters of two bytes each, plus the low
            // byte of the 2.
            EXPECT_NE(parts[0].content.find(std::string("O\0b\0j\0-\0" "2", 9)), std::string::npos);
            EXPECT_EQ(parts[1].content.substr(0, 3), "\xFF\xD8\xFF");
        }
    }
}

// The home is restricted from the start, yet the loop expects no notice: the account is looked at
// before the restriction. Only with a full account does the warning appear, and even then nothing
// is sent.
TEST_F(HomeShareTest, UploadDoesNothingWithoutAnAccountAndWarnsOnARestrictedHome) {
    model.home().SetRestriction(KVRHome::RestrictionUpload);
    // A login id of -1 counts as no account. Both pairs deduce to int and const char*, which the
    // braced list needs in order to have one element type.
    for (auto [id, password] : {std::pair{-1, kPassword}, std::pair{1001, ""}}) {
        host.loginId = id;
        host.password = password;
        manager.UploadCurrentHomeToHomeShare(false, false);
        EXPECT_TRUE(Keys().empty());
    }
    host.loginId = 1001;
    host.password = kPassword;
    manager.UploadCurrentHomeToHomeShare(false, false);
    EXPECT_EQ(Keys(), std::vector<std::string>{"APP_WARN_HOME_OWNER_RESTRICTION_UPLOAD"});
    EXPECT_EQ(web.RequestCount(), 0u);
    EXPECT_EQ(Events(), std::vector<std::string>{});
}

TEST_F(HomeShareTest, AFailedSaveOfTheTemporaryHomeStopsTheUpload) {
    // The service would accept the upload and hand out the code "Z", so an unchanged code and a
    // request count of zero show that the failed save stopped it.
    web.Answer("/svc/homeshare_xml.jsp", MakeReply(200, Xml("<Result>SUCCESS</Result><HomeCode>Z</HomeCode>"), "text/xml"));
    FailingFileSystem failing(FailingFileSystem::FailWrite, 1);
    // The replacement applies to the whole process and points to a local object, so it is taken
    // back right after the call, before the checks and before the object goes out of scope.
    Pyx::FileSystem::Set(&failing);
    manager.UploadCurrentHomeToHomeShare(false, false);
    Pyx::FileSystem::Set(nullptr);
    EXPECT_TRUE(failing.Failed());
    EXPECT_EQ(Keys(), std::vector<std::string>{"APP_ERROR_ERROR204"});
    EXPECT_EQ(web.RequestCount(), 0u);
    EXPECT_EQ(Code(), "H-42");
    EXPECT_EQ(FilesIn(homes()), std::vector<std::string>{"shared"});
}

// Covers a fetch with and without reuse, a cached file with and without one present, and a
// refusal. A cached file is loaded with no request at all; if there is none, the home is fetched
// as usual. Fetching for reuse puts "RESET:" before the code, which a later upload treats as a new
// home.
TEST_F(HomeShareTest, FetchStoresAReadOnlyHomeLoadsItAndKeepsItsCode) {
    // A home as the service would hold it.
    const fs::path source = dir.path() / "source.home";
    // Four objects here against one in the home filled before each fetch, so the object count
    // tells whether the fetched home was really loaded.
    FillHome(model.home(), 4, 16, 9);
    ASSERT_EQ(model.home().SaveHome(P(source)), KVRHomeSaveResult::Saved);
    std::string bytes = velmora::testing::ReadFile(source);
    web.Answer("/svc/home_file.jsp", MakeReply(200, bytes));
    // The query carries the numeric id 77. The code "C77" is not sent; it is only given to the
    // home after loading.
    const std::string fetch = std::string("/svc/home_file.jsp?loginID=1001&password=") + kEncodedPassword + "&home_id=77";

    const struct {
        const char* name;
        bool reset, useCached, cachedBefore;
        int status;
        std::vector<std::string> targets, notices;
        std::string code;
    } cases[] = {
        {"fetch", false, false, false, 200, {fetch}, {"APP_NOTIF_HOME_LOADED"}, "C77"},
        {"fetch for reuse", true, false, false, 200, {fetch}, {"APP_NOTIF_HOME_LOADED"}, "RESET:C77"},
        {"cached file serves", false, true, true, 200, {}, {"APP_NOTIF_HOME_LOADED"}, "C77"},
        {"asked for the cache, none there", false, true, false, 200, {fetch}, {"APP_NOTIF_HOME_LOADED"}, "C77"},
        {"service refuses", false, false, false, 403, {fetch}, {"APP_ERROR_ERROR139"}, "H-42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left, so that cachedBefore alone decides whether a file is
        // there.
        fs::remove(shared() / "Shared.home");
        if (c.cachedBefore)
            fs::copy_file(source, shared() / "Shared.home");
        web.Answer("/svc/home_file.jsp", MakeReply(c.status, bytes));
        web.ClearRequests();
        FillHome(model.home(), 1, 8, 2);  // code "H-42"
        manager.DownloadHomeShareLoadHome(P("C77"), P("Shared.home"), 77, c.reset, c.useCached);
        EXPECT_EQ(Targets(), c.targets);
        EXPECT_EQ(Keys(), c.notices);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(manager.GetHomeFilename().View(), u"");
        if (c.status == 200) {
            EXPECT_EQ(model.home().GetObjectCount(), 4u);
            // Only a file the manager stored itself is checked for its mode. In the cached row the
            // test put the file there by copying.
            if (!c.cachedBefore) {
                // The mask covers all mode bits, so this asks for exactly r--r--r--, with no write
                // or execute bit for anyone.
                EXPECT_EQ(fs::status(shared() / "Shared.home").permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            }
        } else {
            EXPECT_EQ(model.home().GetObjectCount(), 1u);
            EXPECT_FALSE(fs::exists(shared() / "Shared.home"));
        }
        // No partial download is left beside the home.
        for (const std::string& name : FilesIn(shared()))
            EXPECT_EQ(name, "Shared.home");
    }
}

// A fetch that fails, or whose answer is no home, leaves the home fetched before as it was
// (byte for byte, nothing beside it) and the current home untouched, saying why.
TEST_F(HomeShareTest, AFetchThatBringsNoHomeLeavesTheHomeFetchedBefore) {
    const fs::path source = dir.path() / "source.home";
    FillHome(model.home(), 4, 16, 9);
    ASSERT_EQ(model.home().SaveHome(P(source)), KVRHomeSaveResult::Saved);
    const std::string good = velmora::testing::ReadFile(source);
    // The cause is only the beginning of the expected text. For the home cut in half it stops at
    // "is no", which fits both "is not a home file" and other wordings that start the same way.
    const struct {
        const char* name;
        velmora::testing::LoopbackReply reply;
        const char* cause;
    } cases[] = {
        {"garbage with status 200", MakeReply(200, std::string(850, '\x07')), "the web service's answer is not a home file"},
        {"a settings file that holds no home", MakeReply(200, "version 1.00\nSettings\n{\n  Shown = 1;\n}\n"),
         "the web service's answer is not a home file"},
        {"a home cut off in its text", MakeReply(200, good.substr(0, good.size() / 2)),
         "the web service's answer is no"},
        {"a refusal", MakeReply(403, "refused"), "the web service could not be reached or refused the request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(shared() / "Shared.home");
        // A good home is in place before each fetch, and the cache is not asked for, so the
        // manager has to contact the service and must then keep this file.
        fs::copy_file(source, shared() / "Shared.home");
        web.Answer("/svc/home_file.jsp", c.reply);
        FillHome(model.home(), 1, 8, 2);  // code "H-42"
        manager.DownloadHomeShareLoadHome(P("C77"), P("Shared.home"), 77, false, false);
        EXPECT_EQ(Keys(), std::vector<std::string>{"APP_ERROR_ERROR139"});
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(manager.GetHomeShareCause().rfind(c.cause, 0), 0u) << manager.GetHomeShareCause();
        EXPECT_EQ(velmora::testing::ReadFile(shared() / "Shared.home"), good);
        EXPECT_EQ(FilesIn(shared()), std::vector<std::string>{"Shared.home"});
        EXPECT_EQ(model.home().GetObjectCount(), 1u);
        EXPECT_EQ(Code(), "H-42");
    }
}

// A fetch for reuse marks its own load alone: whether that load ends at once, after the
// home's missing assets came in or with their download failing, the user's own home
// loaded next (with a download of its own) keeps its own code.
TEST_F(HomeShareTest, AFetchForReuseMarksOnlyItsOwnLoad) {
    const fs::path own = homes() / "Own.home";
    FillHome(model.home(), 3, 8, 1);  // code "H-42", assets 1000-1002
    ASSERT_EQ(manager.SaveHome(P(own), true), KVRHomeSaveResult::Saved);
    const fs::path source = dir.path() / "source.home";
    FillHome(model.home(), 2, 8, 3);  // assets 1000-1001
    ASSERT_EQ(model.home().SaveHome(P(source)), KVRHomeSaveResult::Saved);
    web.Answer("/svc/home_file.jsp", MakeReply(200, velmora::testing::ReadFile(source)));
    // Returns true for an asset that is there. Asset 1001 is in both homes, so with this check set
    // either of them lacks a part.
    const auto missing1001 = [](int32_t asset) { return asset != 1001; };
    // The host stands in for the download job; this is its completion.
    const auto finishDownload = [&](bool success) {
        KVRAppMsgTransportJobCompleted done(Pyx::PString(u"DownloadMissingAssetsLoadHome"), success, false, host.job());
        manager.OnTransportJobCompleted(KVRAppMsg::TransportJobCompleted, &done);
    };

    const struct {
        const char* name;
        bool assetsMissing, downloadSucceeds;
    } cases[] = {
        {"loaded at once", false, true},
        {"loaded once its assets came in", true, true},
        {"its assets failed to come", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(shared() / "Shared.home");
        // With no check set, the fetched home loads at once and no download step follows.
        model.home().SetAssetCheck(c.assetsMissing ? std::function<bool(int32_t)>(missing1001) : nullptr);
        manager.DownloadHomeShareLoadHome(P("C5"), P("Shared.home"), 5, true, false);
        if (c.assetsMissing) {
            manager.DownloadMissingAssetsLoadHome(P(shared() / "Shared.home"));
            finishDownload(c.downloadSucceeds);
        }
        // In the failing row the fetched home's code is not checked; what counts there is the load
        // that comes next.
        if (c.downloadSucceeds) {
            EXPECT_EQ(Code(), "RESET:C5");
        }

        // Set again in each row, since the first one removed it. The own home thus always goes
        // through a download of its own, the path on which a leftover mark could reach it.
        model.home().SetAssetCheck(missing1001);
        ASSERT_EQ(manager.LoadHome(P(own), false, P("")), KVRHomeLoad::PartsMissing);
        manager.DownloadMissingAssetsLoadHome(P(own));
        finishDownload(true);
        EXPECT_EQ(model.home().GetObjectCount(), 3u);
        EXPECT_EQ(Code(), "H-42") << "the user's own home is no home fetched for reuse";
        // Empties the event queue and the notices, so nothing from this row carries over into the
        // next.
        Events();
        Keys();
    }
}

TEST_F(HomeShareTest, FetchRefusesAFileNameThatIsNotPlain) {
    web.Answer("/svc/home_file.jsp", MakeReply(200, "x"));
    // The names cover parent and subfolder paths with either slash, a drive prefix, a line break,
    // and a quote followed by what look like command line switches. Each has to be refused before
    // a request is made, though the service stands ready to answer.
    for (const char* name : {"../escape.home", "sub/x.home", "..\\x.home", "", "..", "C:x.home", "a\nb.home",
                             "villa\" -lmDllPath=x -y=\".home"}) {
        SCOPED_TRACE(name);
        manager.DownloadHomeShareLoadHome(P("C1"), P(name), 1, false, false);
        EXPECT_EQ(Keys(), std::vector<std::string>{"APP_ERROR_ERROR139"});
    }
    EXPECT_EQ(web.RequestCount(), 0u);
    // Where "../escape.home" would land when taken relative to the shared folder.
    EXPECT_FALSE(fs::exists(homes() / "escape.home"));
    EXPECT_TRUE(fs::is_empty(shared()));
}

TEST_F(HomeShareTest, NoLogLineShowsThePassword) {
    LogCapture log;
    // Both pages answer with errors, so the lines logged for failures are searched as well.
    web.Answer("/svc/home_file.jsp", MakeReply(403, "refused"));
    web.Answer("/svc/homeshare_xml.jsp", MakeReply(500, "down"));
    manager.DownloadHomeShareLoadHome(P("C1"), P("x.home"), 1, false, false);
    SetCode("H1");
    manager.UploadCurrentHomeToHomeShare(true, false);
    manager.UploadCurrentHomeToHomeShare(false, true);
    // One fetch, one check that fails and so leads to no upload, and one direct update make three.
    // Without these requests the search below would prove nothing.
    ASSERT_EQ(web.RequestCount(), 3u);
    const std::string lines = log.All();
    EXPECT_NE(lines.find("password=***"), std::string::npos) << lines;
    // The fragments catch a password that was cut at the ampersand or the space and only partly
    // masked. The masked form must also be present, which shows that the requests were logged at
    // all.
    for (const char* secret : {kPassword, kEncodedPassword, "p&ss", "w0rd"})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret << " in " << lines;
}

}  // namespace
