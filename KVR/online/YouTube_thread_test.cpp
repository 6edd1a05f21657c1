// The video upload on its own thread against the video service stand-in over HTTPS on
// loopback, with a certificate authority made for the test: the exact sign-in and upload,
// the answer on the main thread, refused certificates, failures, and Done in the middle
// of an upload.
#include "KVR/online/YouTube.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "KVR/core/KVRAppMsg.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/videoservice/TestCertificates.h"
#include "standins/videoservice/VideoService.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using velmora::standins::TestCertificates;
using velmora::standins::VideoService;

Pyx::PString P(const std::string& text) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(text))); }

constexpr char kUser[] = "demo@example.com";
constexpr char kPassword[] = "demo-password";

// Records every UploadVideoResponse with the thread it arrived on.
class Responses {
public:
    Responses() {
        Pyx::EventSystem::StaticInit();
        // Makes the constructing thread the main one, so deferred answers are expected on the
        // thread that runs the test.
        Pyx::EventSystem::GetSingleton()->SetMainThread();
        Pyx::EventSystem::GetSingleton()->ExpressInterest(KVRAppMsg::UploadVideoResponse, Handle(), true);
    }
    ~Responses() { Pyx::EventSystem::GetSingleton()->RevokeInterest(KVRAppMsg::UploadVideoResponse, Handle()); }
    void On(const Pyx::PString&, Pyx::EventMsgBase* payload) {
        // The cast relies on the registration above: On is registered for this one message only.
        keys.push_back(Pyx::Utf16ToUtf8(static_cast<KVRAppMsgUploadVideoResponse*>(payload)->resultText.View()));
        threads.push_back(std::this_thread::get_id());
    }
    // Pumps the queue, as the main loop does, until an answer came (bounded).
    std::string Wait() {
        // At most 6000 rounds of 10 ms, about a minute. After that the text "(no answer)", which
        // is no key, fails the comparison instead of letting the test hang.
        for (int i = 0; i < 6000 && keys.empty(); ++i) {
            Pyx::EventSystem::GetSingleton()->ProcessQueue();
            if (keys.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return keys.empty() ? "(no answer)" : keys.front();
    }
    // Filled together with threads, one entry per answer.
    std::vector<std::string> keys;
    std::vector<std::thread::id> threads;

private:
    Pyx::EventCallBackExternal Handle() {
        return Pyx::EventCallBackExternal(new Pyx::EventCallCppP<Responses>(Pyx::PString(u"Responses::On"), this, &Responses::On));
    }
};

bool WaitUntilIdle() {
    // The same bound of about a minute; the flag is read once more for the result.
    for (int i = 0; i < 6000 && YouTube::IsUploading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !YouTube::IsUploading();
}

class VideoUploadTest : public ::testing::Test {
protected:
    // Makes new certificates and a service that presents them, then points the settings at that
    // service and at the authority that signed its certificate. A failed assertion here keeps the
    // test body from running.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(TestCertificates::Make(dir.path(), certificates, error)) << error;
        service = std::make_unique<VideoService>(certificates.serverCertificate.string(), certificates.serverKey.string());
        ASSERT_TRUE(service->Start());
        settings.loginUrl = service->Url("/youtube/accounts/ClientLogin");
        settings.uploadUrl = service->Url("/feeds/api/users/default/uploads");
        settings.caFile = certificates.caCertificate.string();
        film = dir.path() / "film.ogv";
        // The explicit length keeps the embedded zero, at which a plain C string would end. The 12
        // bytes are the 11 written ones and the literal's own terminator, so the film has 12 +
        // 3000 = 3012 bytes.
        filmBytes = std::string("OggS\0\x02video", 12) + std::string(3000, '\x7F');
        // The temporary stream is closed at the end of the statement, so the film is complete on
        // disk before an upload reads it.
        std::ofstream(film, std::ios::binary) << filmBytes;
    }
    // The running flag is process-wide, so an upload left over from one test would make the next
    // test's upload be refused.
    void TearDown() override { EXPECT_TRUE(WaitUntilIdle()); }

    bool Upload(YouTube& youTube, const std::string& path, const std::string& password = kPassword) {
        // The title and description hold characters that XML must escape, and the keywords have
        // blank runs of different lengths.
        return youTube.UploadVideo(P(path), P(kUser), P(password), P("Tom & Jerry's <cut>"), P("kitchen  oak   island"),
                                   P("A \"new\" kitchen"));
    }

    // Declared first and so destroyed last, after the members that use files in the folder.
    velmora::testing::TempDir dir;
    TestCertificates certificates;
    std::unique_ptr<VideoService> service;
    YouTubeSettings settings;
    fs::path film;
    std::string filmBytes;
    Responses responses;
};

TEST_F(VideoUploadTest, SignsInUploadsAndAnswersOnTheMainThread) {
    YouTube youTube(settings);
    ASSERT_TRUE(Upload(youTube, film.string()));
    EXPECT_EQ(responses.Wait(), "APP_NOTIF_VIDEO_UPLOAD_SUCCESS");
    // The callback must run on the thread that pumps the queue, not on the upload thread that sent
    // the event.
    EXPECT_EQ(responses.threads.front(), std::this_thread::get_id());
    // The answer is queued before Run clears the flag, so it may arrive while the upload still
    // counts as running.
    EXPECT_TRUE(WaitUntilIdle());
    youTube.Done();

    const auto requests = service->Requests();
    // One sign-in and one upload, in that order, with no retry or extra request.
    ASSERT_EQ(requests.size(), 2u);
    const auto& login = requests[0];
    // The form encoding turns "@" into "%40", while letters, digits and hyphens stay as they are,
    // so the client id can be compared unescaped.
    EXPECT_EQ(login.body, "Email=demo%40example.com&Passwd=demo-password&service=youtube&source=" + settings.clientId);
    EXPECT_EQ(login.Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(login.Header("x-gdata-client"), settings.clientId);
    EXPECT_EQ(login.Header("x-gdata-key"), "key=" + settings.developerKey);

    const auto& upload = requests[1];
    EXPECT_EQ(upload.Header("authorization"), "GoogleLogin auth=" + service->Token());
    EXPECT_EQ(upload.Header("x-gdata-key"), "key=" + settings.developerKey);
    EXPECT_EQ(upload.Header("slug"), "film.ogv");
    // Tests only the beginning, because libcurl picks a new boundary for each request.
    EXPECT_EQ(upload.Header("content-type").rfind("multipart/related; boundary=", 0), 0u) << upload.Header("content-type");
    ASSERT_EQ(upload.parts.size(), 2u);
    // Category, developer tag and content type keep the defaults that Run leaves in place too, so
    // both entries must match byte for byte.
    YouTubeVideo expected;
    expected.filePath = film.string();
    expected.title = "Tom & Jerry's <cut>";
    expected.description = "A \"new\" kitchen";
    expected.keywords = "kitchen,oak,island";
    EXPECT_EQ(upload.parts[0].name, "apirequest");
    EXPECT_EQ(upload.parts[0].headers.at("content-type"), "application/atom+xml");
    EXPECT_EQ(upload.parts[0].content, YouTubeAtomEntry(expected));
    EXPECT_NE(upload.parts[0].content.find("<media:title type='plain'>Tom &amp; Jerry&apos;s &lt;cut&gt;</media:title>"),
              std::string::npos);
    EXPECT_NE(upload.parts[0].content.find("<media:keywords>kitchen,oak,island</media:keywords>"), std::string::npos);
    EXPECT_EQ(upload.parts[1].name, "video");
    EXPECT_EQ(upload.parts[1].filename, "film.ogv");
    EXPECT_EQ(upload.parts[1].headers.at("content-type"), "video/ogg");
    EXPECT_EQ(upload.parts[1].headers.at("content-transfer-encoding"), "binary");
    // The film holds zero bytes, so this also shows that it is not cut or re-encoded on the way.
    EXPECT_EQ(upload.parts[1].content, filmBytes);
    // The local folder of the film goes nowhere.
    for (const auto& [name, value] : upload.headers)
        EXPECT_EQ(value.find(dir.path().string()), std::string::npos) << name;
    EXPECT_EQ(upload.body.find(dir.path().string()), std::string::npos);
}

TEST_F(VideoUploadTest, FailuresAnswerTheirKey) {
    // The requests column counts what reaches the service. Failures in connecting or in the TLS
    // handshake give 0. A wrong password or a missing film gives 1, since the film is checked only
    // after the sign-in. An upload answered with an unexpected status gives 2.
    const struct {
        const char* name;
        std::string caFile, loginUrl, password, file;
        int uploadStatus;
        const char* key;
        std::size_t requests;
    } cases[] = {
        {"wrong password", settings.caFile, settings.loginUrl, "guess", film.string(), 201, "APP_ERROR_VIDEO_UPLOAD_AUTH_DENIED", 1},
        {"missing film", settings.caFile, settings.loginUrl, kPassword, (dir.path() / "none.ogv").string(), 201,
         "APP_ERROR_VIDEO_UPLOAD_FILE_MISSING", 1},
        {"upload answered 200", settings.caFile, settings.loginUrl, kPassword, film.string(), 200,
         "APP_ERROR_VIDEO_UPLOAD_SERVER_ERROR", 2},
        {"certificate of another authority", certificates.otherCaCertificate.string(), settings.loginUrl, kPassword,
         film.string(), 201, "APP_ERROR_VIDEO_UPLOAD_NETWORK_ERROR", 0},
        {"certificate unknown to the system store", "", settings.loginUrl, kPassword, film.string(), 201,
         "APP_ERROR_VIDEO_UPLOAD_NETWORK_ERROR", 0},
        {"authority file missing", (dir.path() / "no-ca.pem").string(), settings.loginUrl, kPassword, film.string(), 201,
         "APP_ERROR_VIDEO_UPLOAD_NO_CACERT", 0},
        {"nothing listening", settings.caFile, "https://127.0.0.1:1/youtube/accounts/ClientLogin", kPassword,
         film.string(), 201, "APP_ERROR_VIDEO_UPLOAD_CANT_CONNECT", 0},
    };
    // The service keeps its request list over all cases, so each case is measured as the growth
    // since the one before.
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YouTubeSettings s = settings;
        s.caFile = c.caFile;
        s.loginUrl = c.loginUrl;
        service->SetUploadStatus(c.uploadStatus);
        // Wait returns the first key, so an answer from the previous case must not remain.
        responses.keys.clear();
        // Made anew in each case because the settings are copied at construction.
        YouTube youTube(s);
        ASSERT_TRUE(Upload(youTube, c.file, c.password));
        EXPECT_EQ(responses.Wait(), c.key);
        EXPECT_TRUE(WaitUntilIdle());
        // Joins the thread, so the requests counted below are final for this case.
        youTube.Done();
        EXPECT_EQ(responses.keys.size(), 1u);
        const std::size_t now = service->Requests().size();
        EXPECT_EQ(now - before, c.requests);
        before = now;
    }
}

TEST_F(VideoUploadTest, DoneDuringAnUploadStopsAndJoinsIt) {
    // Holds the upload back at the service, which keeps the transfer unfinished while Done is
    // called.
    service->HoldUploads(true);
    {
        YouTube youTube(settings);
        ASSERT_TRUE(Upload(youTube, film.string()));
        // The second request is the upload, so the stop falls into that transfer and not into the
        // sign-in.
        ASSERT_TRUE(service->WaitForRequests(2));
        EXPECT_TRUE(YouTube::IsUploading());
        // One upload at a time in the whole process.
        YouTube other(settings);
        // This object has a thread and a stop flag of its own; only the shared running flag
        // refuses it.
        EXPECT_FALSE(Upload(other, film.string()));
        youTube.Done();
        // Needs no waiting: Done has joined the thread, and Run clears the flag before it returns.
        EXPECT_FALSE(YouTube::IsUploading());
    }
    // With the thread joined, any answer it had sent would already be queued, so one pass is
    // enough to show there is none.
    Pyx::EventSystem::GetSingleton()->ProcessQueue();
    EXPECT_TRUE(responses.keys.empty());
    service->HoldUploads(false);
}

TEST_F(VideoUploadTest, AThreadThatCannotStartLeavesNoUploadRunning) {
    YouTube::ThreadStarter original = YouTube::threadStarter;
    // Fails the way std::thread does when the system has no thread to give, which is the exception
    // Start catches.
    YouTube::threadStarter = [](void (*)(void*), void*) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    YouTube youTube(settings);
    EXPECT_FALSE(Upload(youTube, film.string()));
    EXPECT_FALSE(YouTube::IsUploading());
    // Restored before the next assertion, which could leave the test and pass the failing starter
    // on to later ones.
    YouTube::threadStarter = original;
    // The same object can upload after the failure, which shows that the claim was given back.
    ASSERT_TRUE(Upload(youTube, film.string()));
    EXPECT_EQ(responses.Wait(), "APP_NOTIF_VIDEO_UPLOAD_SUCCESS");
}

TEST(VideoEntry, KeywordsAndEscaping) {
    const struct {
        const char* keywords;
        // Blanks at the ends become commas as well, so " a " gives ",a,"; an empty list stays
        // empty.
        const char* list;
    } cases[] = {{"kitchen oak", "kitchen,oak"}, {"a   b  c", "a,b,c"}, {" a ", ",a,"}, {"", ""}, {"one", "one"}};
    for (const auto& c : cases)
        EXPECT_EQ(YouTubeKeywordList(c.keywords), c.list) << c.keywords;

    YouTubeVideo video;
    video.title = "<t>";
    video.isPrivate = true;
    // Compares the whole text, which fixes the order of the elements, the private mark between
    // category and keywords, and the empty elements written for missing texts.
    EXPECT_EQ(YouTubeAtomEntry(video),
              "<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom' xmlns:media='http://search.yahoo.com/mrss/' "
              "xmlns:yt='http://gdata.youtube.com/schemas/2007'><media:group><media:title type='plain'>&lt;t&gt;</media:title>"
              "<media:description type='plain'></media:description><media:category "
              "scheme='http://gdata.youtube.com/schemas/2007/categories.cat'>Howto</media:category><yt:private/>"
              "<media:keywords></media:keywords><media:category "
              "scheme='http://gdata.youtube.com/schemas/2007/developertags.cat'>KVRv2</media:category></media:group></entry>");
    // The first and the last value of the enumeration.
    for (auto state : {YouTubeServiceStates::Success, YouTubeServiceStates::XmlError})
        EXPECT_FALSE(GetStatusMessage(state).View().empty());
    // 42 names no state, but the enumeration's fixed underlying type makes the cast well defined,
    // so the fallback key can be tested.
    EXPECT_EQ(GetStatusMessage(static_cast<YouTubeServiceStates::YouTubeServiceState>(42)).View(),
              u"APP_ERROR_VIDEO_UPLOAD_FAILURE");
}

}  // namespace
