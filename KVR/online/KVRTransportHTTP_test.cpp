/*
 * Drives KVRTransportHTTP against a web service and a proxy on the loopback interface and checks
 * what a caller can see: the result, the error key, the flags, the body or file, and the requests
 * that reached the server. Most tests use a fixture with a fresh folder and a started service,
 * where a reply is registered under a path before Perform asks for it. Tests with file targets
 * also examine the folder, because a failed request must leave no temporary file. One test swaps
 * process-wide hooks, the file system and reallocFunction, and puts each back before its
 * expectations run.
 */
#include "KVR/online/KVRTransportHTTP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "KVR/online/KVROnline_testing.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxFileSystem.h"
#include "platform/Registry.h"
#include "testing/LoopbackProxy.h"
#include "testing/LoopbackWebService.h"
#include "testing/ScopedFolders.h"
#include "testing/TempDir.h"

namespace {

using namespace kvronline_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::LoopbackWebService;
namespace fs = std::filesystem;

// "<null>" tells a buffer that was never made from one that holds no bytes. The size is passed
// along so that zero bytes in a body survive.
std::string Body(const KVRTransportHTTP& t) {
    return t.GetReceivedBuffer() ? std::string(t.GetReceivedBuffer(), t.GetReceivedBufferSize()) : "<null>";
}

struct Transport : ::testing::Test {
    velmora::testing::TempDir dir;
    LoopbackWebService web;
    // A fatal failure here keeps the test body from running against a service that did not start.
    void SetUp() override { ASSERT_TRUE(web.Start()); }
    Pyx::PString Url(const std::string& path) { return P(web.Url(path)); }
    Pyx::PString FileTarget(const std::string& name) { return P((dir.path() / name).string()); }
};

// One request and what it must give: the table of replies.
struct Case {
    const char* name;
    LoopbackReply reply;
    bool compressed;
    bool toFile;
    bool ok;
    const char* error;     // the last error key when it fails
    const char* expected;  // the body (memory) or the file's bytes; null: not checked
};

LoopbackReply Reply(int status, std::string body, std::string type = "application/octet-stream") {
    return velmora::testing::MakeReply(status, std::move(body), std::move(type));
}
// A stated length is written into the payload in place of the real one, which gives the mismatch
// cases in the table.
LoopbackReply Packed(std::string data, std::optional<uint32_t> stated = std::nullopt) {
    return Reply(200, LoopbackWebService::Pack(data, stated));
}
// The connection ends after the given number of bytes although the reply announced the whole body,
// which libcurl reports as a partial file.
LoopbackReply Cut(std::string body, std::size_t after) {
    LoopbackReply r = Reply(200, std::move(body));
    r.cutAfter = after;
    return r;
}
// The opposite of Cut: the body is sent whole but a different length is announced, and the client
// goes by the announcement.
LoopbackReply Announced(std::string body, std::size_t length) {
    LoopbackReply r = Reply(200, std::move(body));
    r.announcedLength = length;
    return r;
}

TEST_F(Transport, RepliesAndTheirResults) {
    // Larger than the 16 KB libcurl hands over at once by default, so WriteData runs many times
    // and the buffer has to grow, or the file has to be appended to.
    const std::string big(200000, 'q');
    // Key 131 is decided on the raw bytes and key 139 by unpacking. "Length says more" states 10
    // bytes for the 3 of "abc". An announced length of 40 makes the client stop after 40 bytes, a
    // complete transfer to libcurl but a truncated payload, so the key is 139 and GetCutShort
    // stays false. The damaged stream passes its size, 4 + 7 = 11, because the literal contains
    // zero bytes. A 500 reply to memory fails yet leaves "oops" readable.
    const Case cases[] = {
        {"plain", Reply(200, "hello"), false, false, true, "", "hello"},
        {"plain to file", Reply(200, big), false, true, true, "", big.c_str()},
        {"empty body", Reply(200, ""), false, false, true, "", "<null>"},
        {"text is sent gzip-encoded and arrives plain", Reply(200, big, "text/plain"), false, false, true, "",
         big.c_str()},
        {"404 with a body", Reply(404, "missing"), false, true, false, "APP_ERROR_ERROR136", nullptr},
        {"500 keeps what arrived in memory", Reply(500, "oops"), false, false, false, "APP_ERROR_ERROR136", "oops"},
        {"cut body", Cut(big, 1000), false, true, false, "APP_ERROR_ERROR136", nullptr},
        {"packed", Packed("unpacked text"), true, false, true, "", "unpacked text"},
        {"packed to file", Packed(big), true, true, true, "", big.c_str()},
        {"packed, empty", Reply(200, ""), true, false, false, "APP_ERROR_ERROR131", nullptr},
        {"packed, html error page", Reply(200, "<!DOCTYPE HTML><html>error</html>", "text/html"), true, true, false,
         "APP_ERROR_ERROR131", nullptr},
        {"packed, no file", Reply(200, "sorry: no file here"), true, false, false, "APP_ERROR_ERROR131", nullptr},
        {"packed, length says more", Packed("abc", 10), true, false, false, "APP_ERROR_ERROR139", nullptr},
        {"packed, length says less", Packed("abcdef", 3), true, true, false, "APP_ERROR_ERROR139", nullptr},
        {"packed, above the limit", Packed("abc", 0x10000001u), true, false, false, "APP_ERROR_ERROR139", nullptr},
        {"packed, shorter than its length field", Reply(200, "ab"), true, false, false, "APP_ERROR_ERROR139", nullptr},
        {"packed, damaged stream", Reply(200, std::string("\x03\0\0\0garbage", 11)), true, false, false,
         "APP_ERROR_ERROR139", nullptr},
        {"packed, announced length shorter than sent", Announced(LoopbackWebService::Pack(big), 40), true, false, false,
         "APP_ERROR_ERROR139", nullptr},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a path of its own, so the first asks for "/case0" and, with a file target,
        // writes "case0.bin".
        const std::string path = "/case" + std::to_string(i++);
        web.Answer(path, c.reply);
        const fs::path file = dir / (path.substr(1) + ".bin");
        KVRTransportHTTP t;
        if (c.toFile)
            t.Setup(Url(path), P(file.string()), c.compressed);
        else
            t.Setup(Url(path), c.compressed);
        EXPECT_EQ(t.Perform(), c.ok);
        EXPECT_EQ(N(t.GetLastError()), c.error);
        EXPECT_EQ(t.GetFailed(), !c.ok);
        // Nobody calls Cancel here; the flag follows from the failure itself.
        EXPECT_EQ(t.GetCancelled(), !c.ok);
        // SIZE_MAX marks a reply that is not cut, so this expects true for the "cut body" row
        // alone.
        EXPECT_EQ(t.GetCutShort(), c.reply.cutAfter != SIZE_MAX) << "only a reply cut short is told so";
        if (c.toFile) {
            EXPECT_EQ(fs::exists(file), c.ok);
            if (c.expected) {
                EXPECT_EQ(velmora::testing::ReadFile(file), c.expected);
            }
            // Counts the entries of the folder: the target after a success, nothing after a
            // failure.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.ok ? 1 : 0)
                << "no temporary file is left";
            // The next case counts entries again and needs an empty folder.
            fs::remove(file);
        } else if (c.expected) {
            EXPECT_EQ(Body(t), c.expected);
            if (t.GetReceivedBuffer()) {
                // The closing zero lies just past the reported size, also when the buffer came
                // from unpacking.
                EXPECT_EQ(t.GetReceivedBuffer()[t.GetReceivedBufferSize()], '\0');
            }
        }
    }
    // The transport asks for gzip.
    EXPECT_NE(web.Requests()[3].Header("accept-encoding").find("gzip"), std::string::npos);
}

TEST_F(Transport, FormsGoOutAsUrlEncodedBodiesOrMultipart) {
    web.Answer("/form", Reply(200, "ok"));
    KVRTransportHTTP t;
    // Plain fields: the fixed body stays byte for byte; only characters that would
    // break the form are escaped.
    t.Setup(Url("/form"), false);
    t.AddFormElement(P("component_ids"), P("12,40,7"), false);
    t.AddFormElement(P("material_ids"), P(""), false);
    t.AddFormElement(P("note"), P("a b&c=d+e%f\xC3\xA9/:"), false);
    ASSERT_TRUE(t.Perform());
    // A file makes the whole form multipart.
    const fs::path upload = dir / "home.bin";
    // The zero byte in the middle shows that an upload is not cut at a terminator: 4 + 1 + 5 = 10
    // bytes.
    velmora::testing::WriteFile(upload, std::string("file\0bytes", 10));
    t.Setup(Url("/form?x=1"), false);
    t.AddFormElement(P("user"), P("ann"), false);
    t.AddFormElement(P("homefile"), P(upload.string()), true);
    ASSERT_TRUE(t.Perform());
    // No form: a GET.
    t.Setup(Url("/form"), false);
    // The two earlier elements are gone after Setup; had they stayed, this would be another
    // multipart POST.
    ASSERT_TRUE(t.Perform());

    const auto requests = web.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    // Comma, slash and colon pass unchanged, while space, &, =, +, % and the two UTF-8 bytes of
    // the accented letter become escapes. An empty value still sends its name and the equals sign.
    EXPECT_EQ(requests[0].body, "component_ids=12,40,7&material_ids=&note=a%20b%26c%3Dd%2Be%25f%C3%A9/:");
    // Shows that the empty "Expect:" entry given to libcurl keeps the header off the wire.
    EXPECT_EQ(requests[0].Header("expect"), "");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/form?x=1");
    // The harness lists parts by name.
    ASSERT_EQ(requests[1].parts.size(), 2u);
    EXPECT_EQ(requests[1].parts[0].name, "homefile");
    // Only the last part of the path goes out as the file name, not the local folder.
    EXPECT_EQ(requests[1].parts[0].filename, "home.bin");
    EXPECT_EQ(requests[1].parts[0].content, std::string("file\0bytes", 10));
    EXPECT_EQ(requests[1].parts[1].name, "user");
    EXPECT_EQ(requests[1].parts[1].filename, "");
    EXPECT_EQ(requests[1].parts[1].content, "ann");
    EXPECT_EQ(requests[2].method, "GET");
}

TEST_F(Transport, RequestsOfOneThreadToOneServerShareAConnection) {
    web.Answer("/a", Reply(200, "first"));
    web.Answer("/b", Reply(200, std::string(100000, 'b')));
    web.Answer("/missing", Reply(404, "gone"));
    // Smaller than the four requests made below, so the log and the count are expected to differ.
    web.SetRequestLogLimit(2);
    // Two objects on one thread share that thread's curl handle, and with it the open connection.
    KVRTransportHTTP one, two;
    one.Setup(Url("/a"), false);
    ASSERT_TRUE(one.Perform());
    two.Setup(Url("/b"), FileTarget("b.bin"), false);
    ASSERT_TRUE(two.Perform());
    // A failed status in between must not cost the connection, nor leave options behind for the
    // request after it.
    one.Setup(Url("/missing"), false);
    EXPECT_FALSE(one.Perform());
    // The service finds the reply for "/a" whatever the query, while its log keeps the full
    // target.
    one.Setup(Url("/a?again=1"), false);
    ASSERT_TRUE(one.Perform());
    EXPECT_EQ(Body(one), "first");
    EXPECT_EQ(velmora::testing::ReadFile(dir.path() / "b.bin"), std::string(100000, 'b'));

    EXPECT_EQ(web.ConnectionCount(), 1u);
    // The service's log keeps the latest requests; the count covers all.
    EXPECT_EQ(web.RequestCount(), 4u);
    const auto kept = web.Requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].target, "/missing");
    EXPECT_EQ(kept[1].target, "/a?again=1");
}

TEST_F(Transport, RedirectsAreFollowed) {
    LoopbackReply moved = Reply(302, "");
    // The body is empty, so the text checked below can only come from the second address.
    moved.location = "/final";
    web.Answer("/moved", moved);
    web.Answer("/final", Reply(200, "arrived"));
    KVRTransportHTTP t;
    t.Setup(Url("/moved"), false);
    ASSERT_TRUE(t.Perform());
    EXPECT_EQ(Body(t), "arrived");
    EXPECT_EQ(web.RequestCount(), 2u);
}

TEST_F(Transport, AFailedRedownloadKeepsTheEarlierFile) {
    const fs::path file = dir / "asset.bin";
    velmora::testing::WriteFile(file, "earlier");
    // 100 of 5000 bytes arrive. They go to the temporary file, so the target still reads
    // "earlier".
    web.Answer("/cut", Cut(std::string(5000, 'x'), 100));
    web.Answer("/good", Reply(200, "newer"));
    KVRTransportHTTP t;
    t.Setup(Url("/cut"), P(file.string()), false);
    EXPECT_FALSE(t.Perform());
    EXPECT_EQ(velmora::testing::ReadFile(file), "earlier");
    t.Setup(Url("/good"), P(file.string()), false);
    EXPECT_TRUE(t.Perform());
    EXPECT_EQ(velmora::testing::ReadFile(file), "newer");
    // One entry means that neither the failed nor the successful download left its temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Transport, ResourceDatabaseMembersLandInTheMountedFolder) {
    const Pyx::PString database = P("OnlineTestDB");
    // From here "OnlineTestDB:chair.kvr" resolves to chair.kvr in the test's folder.
    Pyx::File::Mount(database, Pyx::Utf8ToUtf16(dir.path().string()));
    web.Answer("/member", Packed("member bytes"));
    KVRTransportHTTP t;
    t.Setup(Url("/member"), database, P("chair.kvr"), true);
    EXPECT_TRUE(t.Perform());
    // The mount is process-wide and has to go before other tests run; the file is read by its real
    // path afterwards.
    Pyx::File::Unmount(database);
    EXPECT_EQ(velmora::testing::ReadFile(dir / "chair.kvr"), "member bytes");
}

// A file system whose writes stop short.
struct ShortWrites : Pyx::FileSystem {
    // Each write stores half of what was asked, and a write of a single byte fails. A writer that
    // retries with the rest therefore still ends in an error: of 8 bytes it stores 4, 2 and 1, and
    // the last one gives -1.
    int64_t WriteAt(int fd, const void* buffer, std::size_t count, int64_t offset) override {
        return count > 1 ? Pyx::FileSystem::WriteAt(fd, buffer, count / 2, offset) : -1;
    }
};

TEST_F(Transport, AShortWriteOrABufferThatCannotGrowFailsTheTransfer) {
    web.Answer("/big", Reply(200, std::string(300000, 'z')));
    web.Answer("/packed", Packed(std::string(300000, 'z')));
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        ShortWrites shortWrites;
        // The replacement lives only for this pass of the loop, so the earlier file system has to
        // be back before the pass ends.
        Pyx::FileSystem* previous = Pyx::FileSystem::Set(&shortWrites);
        KVRTransportHTTP t;
        t.Setup(Url(compressed ? "/packed" : "/big"), FileTarget("out.bin"), compressed);
        const bool ok = t.Perform();
        Pyx::FileSystem::Set(previous);
        EXPECT_FALSE(ok);
        // An unpacked body is written after the transfer and has its own key. A plain body is
        // written during it, so the short write aborts the transfer and gives the general one.
        EXPECT_EQ(N(t.GetLastError()), compressed ? "APP_ERROR_ERROR138" : "APP_ERROR_ERROR136");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // Stands for memory running out. The request below goes to memory, where the very first bytes
    // already need this function.
    KVRTransportHTTP::reallocFunction = [](void*, std::size_t) -> void* { return nullptr; };
    KVRTransportHTTP t;
    t.Setup(Url("/big"), false);
    const bool ok = t.Perform();
    KVRTransportHTTP::reallocFunction = &std::realloc;
    EXPECT_FALSE(ok);
    EXPECT_EQ(N(t.GetLastError()), "APP_ERROR_ERROR136");
}

TEST_F(Transport, UnwritableTargetFailsBeforeAnyRequest) {
    KVRTransportHTTP t;
    // The parent folders do not exist, so the temporary file beside the target cannot be created.
    t.Setup(Url("/x"), P((dir / "no" / "such" / "folder" / "f.bin").string()), false);
    EXPECT_FALSE(t.Perform());
    EXPECT_EQ(N(t.GetLastError()), "APP_ERROR_ERROR136");
    // No request arrived, which shows that the target is opened before the transfer starts.
    EXPECT_EQ(web.RequestCount(), 0u);
}

// The vector and the total are written on the transferring thread without a lock, so the test
// reads them only after joining it; latest is the one field read while the transfer runs.
struct Progress : KVRTransportHTTPObserver {
    std::vector<uint32_t> done;
    uint32_t total = 0;
    std::atomic<uint32_t> latest{0};  // read by the cancelling thread
    void OnTransportHTTPUpdateProgress(uint32_t dlTotal, uint32_t dlNow, uint32_t, uint32_t) override {
        total = dlTotal;
        done.push_back(dlNow);
        latest = dlNow;
    }
};

TEST_F(Transport, CancelStopsARunningTransferAndObserversSeeProgress) {
    LoopbackReply slow = Reply(200, std::string(1 << 20, 's'));
    // 1,048,576 bytes in chunks of 4096 make 256 chunks, and at 20 ms each the reply takes about
    // five seconds, which leaves time to cancel in the middle.
    slow.chunkSize = 4096;
    slow.chunkDelayMs = 20;
    web.Answer("/slow", slow);
    KVRTransportHTTP t;
    Progress progress, removed;
    t.AddObserver(&progress);
    t.AddObserver(&removed);
    t.RemoveObserver(&removed);
    t.RemoveObserver(&removed);  // an absent observer: nothing happens
    t.Setup(Url("/slow"), FileTarget("slow.bin"), false);
    std::atomic<bool> result{true};
    // Perform blocks, so it gets a thread of its own while this one polls for the first bytes, at
    // most 2000 times 5 ms or about ten seconds.
    std::thread run([&] { result = t.Perform(); });
    // Cancel once some bytes arrived.
    for (int i = 0; i < 2000 && progress.latest == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.Cancel();
    // The join has to come before the checks below, since the flags, the error key and the
    // observer's vector are not atomic.
    run.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(t.GetCancelled());
    EXPECT_TRUE(t.GetFailed());
    EXPECT_EQ(N(t.GetLastError()), "APP_ERROR_ERROR136");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_FALSE(progress.done.empty());
    // The total is the announced length of the whole body, known long before the cancel.
    EXPECT_EQ(progress.total, 1u << 20);
    EXPECT_TRUE(removed.done.empty());
    // A cancel before Setup does not reach the next request.
    web.Answer("/quick", Reply(200, "quick"));
    t.Cancel();
    t.Setup(Url("/quick"), false);
    EXPECT_TRUE(t.Perform());
    EXPECT_EQ(Body(t), "quick");
    // The 5 bytes of "quick" reach the observer although it was added before an earlier Setup, so
    // observers outlast a request.
    EXPECT_EQ(progress.done.back(), 5u);
}

TEST_F(Transport, LoggedAddressesNeverShowAPassword) {
    LogCapture log;
    web.Answer("/share", Reply(403, "no"));
    // A 403 reply makes Perform fail, and the failure writes the log line that holds the address.
    KVRTransportHTTP t;
    t.Setup(Url("/share?user=ann&password=s3cret&x=1"), false);
    EXPECT_FALSE(t.Perform());
    const std::string lines = log.All();
    EXPECT_NE(lines.find("Error downloading: "), std::string::npos);
    // The mask ends at the next "&", so the parameters after the password stay legible in the log.
    EXPECT_NE(lines.find("password=***&x=1 APP_ERROR_ERROR136"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("s3cret"), std::string::npos);
    // The server still got the real address.
    EXPECT_EQ(web.Requests()[0].target, "/share?user=ann&password=s3cret&x=1");
}

TEST(TransportText, UrlEncodeAndDecode) {
    // Here the slash is escaped as well, unlike in form bodies, where it passes unchanged.
    EXPECT_EQ(N(KVRTransportHTTP::URLEncode(P("a b&c/\xC3\xA9"))), "a%20b%26c%2F%C3%A9");
    EXPECT_EQ(N(KVRTransportHTTP::URLDecode(P("a%20b%26c%2F%C3%A9"))), "a b&c/\xC3\xA9");
}

// The proxy comes from the settings: the system's Internet settings in the
// registry store when the launcher set none.
TEST(TransportProxy, RequestsGoThroughTheConfiguredProxy) {
    velmora::testing::ScopedFolders folders;
    LoopbackWebService web;
    ASSERT_TRUE(web.Start());
    web.Answer("/via", Reply(200, "proxied"));
    velmora::testing::LoopbackProxy proxy;
    ASSERT_TRUE(proxy.Start());
    const char16_t* key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    // The second pass overwrites the same registry values, so the two schemes are tested in turn
    // against one proxy.
    for (const std::string scheme : {"http", "socks"}) {
        SCOPED_TRACE(scheme);
        // The setting has the form "scheme=host:port", and the scheme decides between an HTTP and
        // a SOCKS5 proxy.
        const std::u16string server = Pyx::Utf8ToUtf16(scheme + "=127.0.0.1:" + std::to_string(proxy.Port()));
        const uint32_t enable = 1;
        ASSERT_TRUE(KVRTask::SetRegistryKeyValue(velmora::platform::RegistryRoot::CurrentUser, key, u"ProxyEnable",
                                                 RegistryDword, &enable, 4));
        // The size is given in bytes, two for each UTF-16 unit, without a terminator.
        ASSERT_TRUE(KVRTask::SetRegistryKeyValue(velmora::platform::RegistryRoot::CurrentUser, key, u"ProxyServer",
                                                 RegistryText, server.c_str(),
                                                 static_cast<uint32_t>(server.size() * 2)));
        // Made anew in each pass, after the values are written, so that its settings pick up the
        // current scheme. Perform reaches them through GetTask.
        OnlineTask task;  // its settings read the proxy on first use
        KVRTransportHTTP t;
        t.Setup(P(web.Url("/via")), false);
        ASSERT_TRUE(t.Perform());
        EXPECT_EQ(Body(t), "proxied");
    }
    const auto passed = proxy.Requests();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].kind, "http");
    EXPECT_EQ(passed[0].method, "GET");
    // An HTTP proxy is given the full address in the request line.
    EXPECT_EQ(passed[0].target, web.Url("/via"));
    EXPECT_EQ(passed[1].kind, "socks5");
    // A SOCKS5 proxy is told only the host and port to connect to and sees no path.
    EXPECT_EQ(passed[1].target, "127.0.0.1:" + std::to_string(web.Port()));
    // Both requests also reached the service, so the proxy passed them on and did not answer
    // itself.
    EXPECT_EQ(web.RequestCount(), 2u);
}

}  // namespace
