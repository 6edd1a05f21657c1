// The web-service program on a catalogue made by the fixture script, fetched
// through the main program's transport as the online services will.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/online/KVRHomeManager.h"
#include "KVR/online/KVRHomeManager_testing.h"
#include "KVR/online/KVRTransportHTTP.h"
#include "KVR/online/KVRXMLDocumentTinyXML.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/webservice/WebServiceCatalogue.h"
#include "testing/TempDir.h"
#include "testing/WebServiceProgram.h"

namespace {

Pyx::PString P(const std::string& s) {
    const std::u16string w = Pyx::Utf8ToUtf16(s);
    return Pyx::PString(w.data(), static_cast<uint32_t>(w.size()));
}
// Gives an empty string when there is no buffer. The explicit size keeps zero bytes inside the
// data.
std::string Body(const KVRTransportHTTP& t) {
    return t.GetReceivedBuffer() ? std::string(t.GetReceivedBuffer(), t.GetReceivedBufferSize()) : "";
}

// Hides the base of the same name and fixes the program to start, so a test gives just the
// catalogue folder.
struct WebServiceProgram : velmora::testing::WebServiceProgram {
    explicit WebServiceProgram(const std::filesystem::path& root)
        : velmora::testing::WebServiceProgram(WEBSERVICE_PROGRAM, root) {}
};

// One transport is set up anew for each request. Order matters in the last step, where the check
// asks for the code that the upload was given.
TEST(WebService, ServesTheFixtureCatalogue) {
    velmora::testing::TempDir dir;
    const std::string make =
        std::string(WEBSERVICE_FIXTURE_SCRIPT) + " " + (dir / "catalogue").string() + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    WebServiceProgram service(dir / "catalogue");
    ASSERT_GT(service.port, 0);
    KVRTransportHTTP t;

    // Download settings: the file address names the service itself.
    t.Setup(P(service.Url("download_settings_xml.jsp")), false);
    ASSERT_TRUE(t.Perform());
    {
        KVRXMLDocumentTinyXML settings;
        ASSERT_TRUE(settings.Init(t.GetReceivedBuffer(), t.GetReceivedBufferSize()));
        Pyx::PString address;
        EXPECT_TRUE(settings.GetRootNode()->GetValueString(P("FileDownloadURL"), address));
        EXPECT_EQ(Pyx::Utf16ToUtf8(address.View()), service.Url("files/"));
    }

    // Asset records: one group per known id, in the order asked.
    t.Setup(P(service.Url("assets_xml.jsp?new_schema=1")), false);
    // The expected list below leaves out 999, an id for which the catalogue has no file.
    t.AddFormElement(P("component_ids"), P("12,999,7"), false);
    t.AddFormElement(P("material_ids"), P("40"), false);
    ASSERT_TRUE(t.Perform());
    {
        KVRXMLDocumentTinyXML assets;
        ASSERT_TRUE(assets.Init(t.GetReceivedBuffer(), t.GetReceivedBufferSize()));
        std::vector<std::string> ids;
        // Each child of the root is a group whose first child is the record; the name of the
        // record's element decides which field holds the id.
        for (auto group = assets.GetRootNode()->GetFirstChildElement(); group; group = group->GetNextSiblingElement()) {
            auto record = group->GetFirstChildElement();
            Pyx::PString id;
            record->GetValueString(
                Pyx::Utf16ToUtf8(record->GetName().View()) == "Component" ? P("ComponentID") : P("MaterialID"), id);
            ids.push_back(Pyx::Utf16ToUtf8(id.View()));
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"12", "7", "40"}));
    }

    // Files come packed, by id and by release folder and name; unknown ones say "no file".
    const std::filesystem::path target = dir / "mesh.bin";
    // Requests for packed files pass true as the last argument, those for other pages false. Here
    // the content goes to a file; in the next request it stays in the buffer.
    t.Setup(P(service.Url("file.jsp?file_id=121")), P(target.string()), true);
    EXPECT_TRUE(t.Perform());
    EXPECT_EQ(velmora::testing::ReadFile(target), "mesh of Oak Chair");
    t.Setup(P(service.Url("files/catalogue%20set/oak%20chair%20mesh.cmp")), true);
    EXPECT_TRUE(t.Perform());
    EXPECT_EQ(Body(t), "mesh of Oak Chair");
    t.Setup(P(service.Url("file.jsp?file_id=5")), true);
    // The reply has status 200 and the plain text "no file", so Perform has to notice the failure
    // by the content.
    EXPECT_FALSE(t.Perform());
    EXPECT_EQ(Pyx::Utf16ToUtf8(t.GetLastError().View()), "APP_ERROR_ERROR131");
    // Answer refuses a path that still begins with two dots after normalising. Were it shortened
    // to /accounts.txt on the way, no page has that name, so the account list is not given out
    // either way.
    t.Setup(P(service.Url("files/../accounts.txt")), true);
    EXPECT_FALSE(t.Perform());

    // Home files need the account.
    t.Setup(P(service.Url("home_file.jsp?loginID=1001&password=demo-password&home_id=7")), false);
    EXPECT_TRUE(t.Perform());
    EXPECT_NE(Body(t).find("Demo home"), std::string::npos);
    t.Setup(P(service.Url("home_file.jsp?loginID=1001&password=wrong&home_id=7")), false);
    EXPECT_FALSE(t.Perform());

    // Home share: an upload gets a code that a check then finds.
    const std::filesystem::path home = dir / "upload.home";
    velmora::testing::WriteFile(home, "uploaded home");
    // Without a home_code the service draws a new code. It reads neither description nor area.
    t.Setup(P(service.Url("homeshare_xml.jsp?loginID=1001&password=demo-password&action=update&description=d&area=20")),
            false);
    // With true as the last argument the value is the path of a file to send; with false, as for
    // the id lists above, the value itself is sent.
    t.AddFormElement(P("home_file"), P(home.string()), true);
    ASSERT_TRUE(t.Perform());
    KVRXMLDocumentTinyXML reply;
    ASSERT_TRUE(reply.Init(t.GetReceivedBuffer(), t.GetReceivedBufferSize()));
    Pyx::PString result, code;
    reply.GetRootNode()->GetValueString(P("Result"), result);
    reply.GetRootNode()->GetValueString(P("HomeCode"), code);
    EXPECT_EQ(Pyx::Utf16ToUtf8(result.View()), "SUCCESS");
    ASSERT_EQ(code.Length(), 8u);
    // NOSUCH is all letters, so it passes the service's check of a code's form and reaches the
    // lookup instead of a 400.
    for (const auto& [askCode, expected] : {std::pair{Pyx::Utf16ToUtf8(code.View()), "SUCCESS"},
                                            std::pair{std::string("NOSUCH"), "HOMESHARE_HOME_CODE_NOT_FOUND"}}) {
        t.Setup(P(service.Url("homeshare_xml.jsp?loginID=1001&password=demo-password&home_code=" + askCode +
                              "&action=check")),
                false);
        ASSERT_TRUE(t.Perform());
        EXPECT_NE(Body(t).find(expected), std::string::npos) << Body(t);
    }
}

// The home manager publishes and fetches homes through the program: a fetched home
// loads, an upload gets a code that the home keeps, a later upload that checks finds the
// code taken and asks, and the overwrite replaces the stored home under the same code.
TEST(WebService, HomeShareThroughTheHomeManager) {
    velmora::testing::TempDir dir;
    const std::string make = std::string(WEBSERVICE_FIXTURE_SCRIPT) + " " + (dir / "catalogue").string() + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    WebServiceProgram service(dir / "catalogue");
    ASSERT_GT(service.port, 0);
    std::filesystem::create_directories(dir / "homes" / "shared");
    kvr::online::testing::HomeModel model;
    Pyx::EventSystem::GetSingleton()->SetMainThread();
    kvr::online::testing::RecordingHost host(dir / "homes");
    // The id and password must match a line of the catalogue's accounts.txt, or the service
    // refuses the requests.
    host.loginId = 1001;
    host.password = "demo-password";
    host.dataUrl = service.Url("");
    KVRHomeManager manager(&host);
    auto code = [&] { return Pyx::Utf16ToUtf8(model.home().GetHomeInfo().texts[KVRHomeData::kHomeCode].View()); };

    // The id 7 leads to homes/7.home, which holds two objects; the count at the end of the test
    // builds on them.
    manager.DownloadHomeShareLoadHome(P("DEMO7"), P("Demo.home"), 7, false, false);
    ASSERT_EQ(model.home().GetObjectCount(), 2u);
    EXPECT_EQ(Pyx::Utf16ToUtf8(model.home().GetHomeInfo().texts[KVRHomeData::kDescription].View()), "Demo home");
    EXPECT_EQ(code(), "DEMO7");

    // Taken as a starting point: published as a new home.
    manager.DownloadHomeShareLoadHome(P("DEMO7"), P("Demo.home"), 7, true, true);
    // The home no longer holds the plain code DEMO7, and the upload that follows leaves it with a
    // new one of eight characters.
    EXPECT_EQ(code(), "RESET:DEMO7");
    model.home().AddObjects(1);
    manager.UploadCurrentHomeToHomeShare(true, false);
    const std::string first = code();
    ASSERT_EQ(first.size(), 8u) << first;
    const std::filesystem::path stored = dir / "catalogue" / "homeshare" / (first + ".home");
    EXPECT_TRUE(std::filesystem::exists(stored));
    EXPECT_TRUE(std::filesystem::exists(dir / "catalogue" / "homeshare" / (first + ".jpg")));

    // Collects the code from each overwrite request. The cast relies on the listener being
    // registered for that one message.
    struct Asked {
        std::vector<std::string> codes;
        void On(const Pyx::PString&, Pyx::EventMsgBase* payload) {
            codes.push_back(Pyx::Utf16ToUtf8(static_cast<KVRAppMsgRequestHomeShareOverwrite*>(payload)->text.View()));
        }
    } asked;
    Pyx::EventCallBackExternal listener(
        new Pyx::EventCallCppP<Asked>(Pyx::PString(u"Asked::On"), &asked, &Asked::On));
    Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRAppMsg::RequestHomeShareOverwrite, listener, true);
    model.home().AddObjects(1);
    manager.UploadCurrentHomeToHomeShare(true, false);
    // Delivers what is queued, so that the request has reached `asked` before the list is
    // compared.
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    EXPECT_EQ(asked.codes, std::vector<std::string>{first});
    // Read after the upload that asked, so a difference comes from the overwrite. The object added
    // above makes sure that the new content is not the same.
    const auto before = velmora::testing::ReadFile(stored);
    manager.UploadCurrentHomeToHomeShare(false, true);
    EXPECT_EQ(code(), first);
    EXPECT_NE(velmora::testing::ReadFile(stored), before);
    // The listener points to `asked`, a local object, so it is taken off before both go out of
    // scope.
    Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRAppMsg::RequestHomeShareOverwrite, listener);

    // The stored home is a home file the model loads.
    KVRHome copy;
    EXPECT_EQ(copy.LoadHome(P(stored.string()), false, false, P("")), KVRHomeLoad::Loaded);
    // Two objects from the demo home and one added before each of the first two uploads make 2 + 1
    // + 1 = 4. The first stored version had 3, so this is the overwritten one.
    EXPECT_EQ(copy.GetObjectCount(), 4u);
}

}  // namespace

namespace {

// The update server's files: plain names below updates/ only, byte for byte; the
// launcher's start page whatever its query.
TEST(WebService, ServesUpdateFilesByPlainNameOnly) {
    // Answer is called directly, with no program or client between, so the paths reach its checks
    // exactly as written.
    velmora::testing::TempDir dir;
    velmora::testing::WriteFile(dir / "updates/KVRLauncher_5.0.0.1.xml", "<KVRLauncher/>");
    velmora::testing::WriteFile(dir / "launcher/start.html", "<html>start</html>");
    // A real file outside updates/: a path that got through would show as status 200 with this
    // text.
    velmora::testing::WriteFile(dir / "secret.txt", "secret");
    velmora::standins::WebServiceCatalogue catalogue(dir.path());
    // The 400 cases break the rules for a plain name, by a leading dot, also once %2F is decoded,
    // or by having no name at all. The velmoraLauncher name is plain but has no file, hence a 404
    // with an empty body.
    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"/updates/KVRLauncher_5.0.0.1.xml", 200, "<KVRLauncher/>"},
        {"/updates/velmoraLauncher_5.0.0.1.xml", 404, ""},
        {"/updates/..%2Fsecret.txt", 400, "bad name"},
        {"/updates/../secret.txt", 400, "bad name"},
        {"/updates/.hidden", 400, "bad name"},
        {"/updates/", 400, "bad name"},
        {"/launcher/start.html", 200, "<html>start</html>"},
        {"/launcher/other.html", 404, "<html><body>other.html not found</body></html>"},
    };
    for (const Case& c : cases) {
        velmora::testing::RecordedRequest request;
        request.method = "GET";
        request.path = request.target = c.path;
        // The pages asked for here do not replace {base}, so this address does not show in a body.
        auto reply = catalogue.Answer(request, "http://127.0.0.1:1/");
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
    }
}

}  // namespace
