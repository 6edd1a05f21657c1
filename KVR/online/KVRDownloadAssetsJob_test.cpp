// The asset download job, one file after another, against the web-service stand-in
// on loopback: addresses, the asset reply, and whole downloads that succeed, are
// refused or fail without leaving half an asset behind.
#include "KVR/online/KVRDownloadAssetsJob.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "KVR/online/KVRDownload_testing.h"
#include "standins/KVRCore/KVRAssetInfo.h"

namespace {

using namespace kvrdownload_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::MakeReply;
using velmora::testing::RecordedRequest;

// With an empty download address the result is the base address plus the id, and the release
// folder and lower-case flags change nothing. With an address, the second row runs: "My Set"
// becomes "my set", then "my%20set", the separator follows, then "big%20chair" and ".cmp". A file
// id used as the name gets no ".cmp".
TEST(KVRDownloadAssetsJobAddress, FollowsTheSettings) {
    struct Case {
        const char* url;
        bool byId, releaseFolder, lower;
        const char* database;
        const char* name;
        const char* expected;
    } cases[] = {
        {"", false, true, true, "My Set", "Big Chair", "http://base/file.jsp?file_id=512"},
        {"http://f/", false, true, true, "My Set", "Big Chair", "http://f/my%20set/big%20chair.cmp"},
        {"http://f/", false, true, false, "My Set", "Big Chair", "http://f/My%20Set/Big%20Chair.cmp"},
        {"http://f/", true, false, true, "My Set", "Big Chair", "http://f/512"},
        {"http://f/", true, true, true, "My Set", "Big Chair", "http://f/my%20set/512"},
        // Every segment is percent-encoded, so a name cannot add a query or a folder.
        {"http://f/", false, true, false, "A&B", "x#y?z/w", "http://f/A%26B/x%23y%3Fz%2Fw.cmp"},
    };
    for (const Case& c : cases) {
        KVRDownloadSettings s;
        s.fileDownloadURL = P(c.url);
        s.useFileIDAsName = c.byId;
        s.useReleaseSubDirectory = c.releaseFolder;
        s.useLowerCase = c.lower;
        // The separator is joined unencoded, whereas a "/" inside a name comes out as "%2F", as
        // the last row shows. Only the separator can therefore start a new folder.
        s.releaseSubDirectorySeparator = P("/");
        EXPECT_EQ(N(KVRDownloadAssetsJob::BuildFileAddress(s, P("http://base/"), 512, P(c.name), P(c.database))),
                  c.expected)
            << c.name;
    }
}

TEST(KVRDownloadAssetsJobRecords, ConvertsAWholeReplyOrNothing) {
    const std::string file = "<File><FileID>%d</FileID><Name>n%d</Name><FileSize>3</FileSize></File>";
    // Fills both "%d" places of the template with the id, so File(4) has FileID 4 and Name n4. The
    // search restarts from the front after every replacement and ends because digits cannot form
    // another "%d".
    auto File = [&](int id) {
        std::string f = file;
        for (std::size_t at; (at = f.find("%d")) != std::string::npos;) f.replace(at, 2, std::to_string(id));
        return f;
    };
    // In the second row the lower-case "file" element, the loose text and the XML comment are
    // passed over without spoiling the reply: only id 4 comes back. An element that is not
    // recognised is thus treated differently from a recognised record with a bad or absent field,
    // which rejects everything.
    struct Case {
        std::string reply;
        bool ok;
        std::vector<int> fileIds;
    } cases[] = {
        {"<A><G>" + File(1) + "</G><H>" + File(2) + "</H></A>", true, {1, 2}},
        {"<A><G><file><FileID>3</FileID></file>" + File(4) + "</G>text<!-- c --></A>", true, {4}},
        {"", false, {}},
        {"not xml <", false, {}},
        // A record its class rejects spoils the whole reply.
        {"<A><G>" + File(5) + "<File><FileID>x</FileID></File></G></A>", false, {}},
        {"<A><G>" + File(6) + "<File><Name>no key</Name></File></G></A>", false, {}},
        {"<A><G>" + File(7) + "<Component><ComponentID>9</ComponentID><CanFlip>maybe</CanFlip></Component></G></A>",
         false, {}},
    };
    for (const Case& c : cases) {
        // A fresh list for every row, so the counts below are exactly what this reply appended.
        KVRInfoDynamicArray<KVRInfo> records;
        EXPECT_EQ(KVRDownloadAssetsJob::ConvertXMLToInfos(Pyx::AnsiString(c.reply.c_str()), records), c.ok) << c.reply;
        KVRInfoDynamicArray<KVRFileInfo> files;
        KVRDownloadAssetsJob::GetFileInfosFromInfos(records, files);
        std::vector<int> ids;
        for (uint32_t i = 0; i < files.GetCount(); ++i) ids.push_back(files[i]->GetFileID());
        EXPECT_EQ(ids, c.fileIds) << c.reply;
        // The accepted replies hold file records only, so records and ids must agree in number.
        // For the rejected rows both are zero, which proves that a good record read before the bad
        // one, such as File(5), was not left in the list.
        EXPECT_EQ(records.GetCount(), c.fileIds.size()) << c.reply;
    }
}

// Runs the job with multithreading off (the last constructor argument), so requests leave one at a
// time. That fixed order is what lets the tests below check requests by index and by exact count.
struct SerialDownload : ::testing::Test, DownloadWorld {
    std::unique_ptr<KVRDownloadAssetsJob> OneComponent(int id) {
        return std::make_unique<KVRDownloadAssetsJob>(P(""), P("job"), id, AssetClassComponent, Settings(), P(Base()),
                                                      false);
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : web.Requests()) out.push_back(r.path);
        return out;
    }
};

TEST_F(SerialDownload, BringsAComponentWithThreeFilesFromAnEmptyCatalogue) {
    auto job = OneComponent(12);
    const JobEvent done = RunJob(*job);
    EXPECT_TRUE(done.success);
    EXPECT_FALSE(done.cancelled);
    EXPECT_TRUE(job->AllAssetsValidated());
    EXPECT_EQ(Count("Components", "ComponentID = 12"), 1);
    EXPECT_EQ(Count("Files", "FileID IN (121, 122, 123)"), 3);
    EXPECT_EQ(Count("ComponentFiles", "ComponentID = 12"), 3);
    for (const char* name : {"Oak Chair Mesh", "Oak Chair Config", "Oak Chair Texture"}) EXPECT_TRUE(Downloaded(name));
    // Reads the content back too, since a file with the right name could still be empty or cut
    // short.
    EXPECT_EQ(velmora::testing::ReadFile(DownloadFolder() / "Oak Chair Mesh"), "mesh of Oak Chair");
    EXPECT_TRUE(KVRCore::IsCheckedAsset(12, AssetClassComponent));
    // One record request, then the configuration, then the other two files.
    const auto requests = web.Requests();
    // Stops the test here on a mismatch, because the lines below index into the list. Four is one
    // record request plus three files.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/assets_xml.jsp?new_schema=1");
    // The material field is sent even when no material is asked for.
    EXPECT_EQ(requests[0].body, "component_ids=12&material_ids=");
    // The recorded path has plain blanks where the address was sent with "%20", and it is lower
    // case because of the fixture's settings. The configuration has to come first, as it can name
    // further assets to fetch.
    EXPECT_EQ(requests[1].path, "/files/catalogue set/oak chair config.cmp");
    // Progress: the record request and three files were counted. A newer
    // progress report replaces one still waiting in the queue, so fewer may
    // arrive, in order, the last for the fourth.
    std::vector<uint32_t> numbers;
    for (const JobEvent& e : events.events)
        if (e.kind == "progress") numbers.push_back(e.fileNumber);
    // Calling back() on an empty vector is undefined, so an empty list must end the test.
    ASSERT_FALSE(numbers.empty());
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(numbers.back(), 4u);

    // A second job for the complete component asks nothing.
    web.ClearRequests();
    // A new job object, so the answer can only come from what the first run left behind: stored
    // records, downloaded files and the checked assets.
    auto again = OneComponent(12);
    EXPECT_TRUE(RunJob(*again).success);
    EXPECT_EQ(web.RequestCount(), 0u);
}

// Component 31's configuration leads to component 7 and material 41, neither of which the job was
// asked for. Their records and files must arrive in the same run.
TEST_F(SerialDownload, FetchesWhatTheConfigurationNeeds) {
    auto job = OneComponent(31);
    EXPECT_TRUE(RunJob(*job).success);
    EXPECT_EQ(Count("Components", "ComponentID IN (31, 7)"), 2);
    EXPECT_EQ(Count("Materials", "MaterialID = 41"), 1);
    EXPECT_EQ(Count("ComponentDependencies", "ComponentID = 31 AND DependentComponentID = 7"), 1);
    for (const char* name : {"Writing Desk Mesh", "Pine Table Mesh", "Pine Table Texture", "Slate Texture"})
        EXPECT_TRUE(Downloaded(name)) << name;
    // The needed assets' records came in one request.
    const auto requests = web.Requests();
    ASSERT_GE(requests.size(), 3u);
    // Request 0 asks for the records of 31, request 1 fetches its configuration, and only then can
    // request 2 ask for the assets found in it.
    EXPECT_EQ(requests[2].body, "component_ids=7&material_ids=41");
}

TEST_F(SerialDownload, AnAssetListValidatesMaterialsAndComponents) {
    Pyx::Array<AssetInfo> assets;
    assets.Add({40, AssetClassMaterial});
    assets.Add({7, AssetClassComponent});
    KVRDownloadAssetsJob job(P(""), P("list"), assets, Settings(), P(Base()), false);
    EXPECT_TRUE(RunJob(job).success);
    // The material was added first, yet components lead the body: the ids are grouped by class,
    // not sent in list order.
    EXPECT_EQ(web.Requests()[0].body, "component_ids=7&material_ids=40");
    EXPECT_TRUE(KVRCore::IsCheckedAsset(40, AssetClassMaterial));
    EXPECT_TRUE(KVRCore::IsAssetComplete(7, AssetClassComponent, &group));
}

// Replies the catalogue would give, with one file record's names replaced.
LoopbackReply WithFileName(const RecordedRequest& r, velmora::standins::WebServiceCatalogue& catalogue,
                           const std::string& base, const std::string& from, const std::string& to) {
    LoopbackReply reply = catalogue.Answer(r, base);
    // The search resumes behind the inserted text. This matters when the new text contains the old
    // one, as with "<FileSize>" turned into "<FileSize>big": starting again at the same place
    // would loop forever.
    for (std::size_t at = reply.body.find(from); at != std::string::npos; at = reply.body.find(from, at + to.size()))
        reply.body.replace(at, from.size(), to);
    return reply;
}

TEST_F(SerialDownload, NamesThatLeaveTheResourceFoldersAreRefused) {
    // The last row matches the database name together with the start of the mesh's name, so only
    // the mesh record changes and the other files keep their database.
    struct Case {
        const char* from;
        const char* to;
    } cases[] = {
        {"<Name>Oak Chair Mesh</Name>", "<Name>../../escaped</Name>"},
        {"<Name>Oak Chair Texture</Name>", "<Name>sub/escaped</Name>"},
        {"<Name>Oak Chair Mesh</Name>", "<Name>c:escaped</Name>"},
        {"<Name>Oak Chair Mesh</Name>", "<Name>..\\escaped</Name>"},
        {"<SecondaryResourceDatabaseName>Catalogue Set</SecondaryResourceDatabaseName><Name>Oak Chair Mesh",
         "<SecondaryResourceDatabaseName>..</SecondaryResourceDatabaseName><Name>Oak Chair Mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Checked assets are kept outside the job and the fixture, so a mark for component 12 left
        // by an earlier test would make the check below fail.
        KVRCore::ClearCheckedAssets();
        web.SetHandler([&](const RecordedRequest& r) { return WithFileName(r, catalogue, Base(), c.from, c.to); });
        auto job = OneComponent(12);
        const JobEvent done = RunJob(*job);
        EXPECT_FALSE(done.success);
        EXPECT_FALSE(job->AllAssetsValidated());
        EXPECT_FALSE(KVRCore::IsCheckedAsset(12, AssetClassComponent));
        // Nothing escaped, and nothing of the asset was kept.
        EXPECT_FALSE(fs::exists(userData / "escaped"));
        EXPECT_FALSE(fs::exists(dir / "escaped"));
        EXPECT_FALSE(fs::exists(userData / "sub"));
        // The record reply itself was well formed here. One refused name is enough to keep the
        // whole component out of the database, and files already fetched are deleted.
        EXPECT_EQ(Count("Components", "ComponentID = 12"), 0);
        EXPECT_EQ(DownloadedCount(), 0u);
    }
}

// The first two rows stop at one request because without usable records there are no files to ask
// for. The last two reach four, one for records and three for files, whether the texture or the
// mesh fails: a failed file does not end the work list early.
TEST_F(SerialDownload, AFailedJobLeavesNoHalfStoredAsset) {
    struct Case {
        const char* what;
        std::function<LoopbackReply(const RecordedRequest&)> answer;
        std::size_t requests;  // made before the job gave up
    } cases[] = {
        {"record request fails, its records are not read",
         [&](const RecordedRequest& r) {
             LoopbackReply reply = catalogue.Answer(r, Base());
             // Only the status changes. The body still holds valid records, so a job that read it
             // would go on to ask for files and exceed one request.
             if (r.path == "/assets_xml.jsp") reply.status = 500;
             return reply;
         },
         1},
        {"a record is damaged",
         [&](const RecordedRequest& r) {
             // A size such as 3 becomes "big3", which is no number, while the request itself still
             // succeeds.
             return WithFileName(r, catalogue, Base(), "<FileSize>", "<FileSize>big");
         },
         1},
        {"one file fails",
         [&](const RecordedRequest& r) {
             if (r.path.find("texture") != std::string::npos) return MakeReply(500, "gone");
             return catalogue.Answer(r, Base());
         },
         4},
        {"the server dies in the middle of a file",
         [&](const RecordedRequest& r) {
             LoopbackReply reply = catalogue.Answer(r, Base());
             // Half the body is sent before the connection ends, so the partial file must count as
             // failed and be removed.
             if (r.path.find("mesh") != std::string::npos) reply.cutAfter = reply.body.size() / 2;
             return reply;
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web.ClearRequests();
        web.SetHandler(c.answer);
        auto job = OneComponent(12);
        const JobEvent done = RunJob(*job);
        EXPECT_FALSE(done.success);
        EXPECT_EQ(web.RequestCount(), c.requests);
        // Counted without a condition: the tables must be empty altogether, not just free of
        // component 12.
        EXPECT_EQ(Count("Components"), 0);
        EXPECT_EQ(Count("Files"), 0);
        EXPECT_EQ(DownloadedCount(), 0u);
    }
    // The same job against a healthy service succeeds.
    catalogue.Serve(web);
    // Runs in the same folders and database as the failed rounds, so anything they left behind
    // that blocks a later download would show here.
    auto job = OneComponent(12);
    EXPECT_TRUE(RunJob(*job).success);
}

TEST_F(SerialDownload, AMissingRecordFailsTheJob) {
    // The service knows no component 999: no request fails, but nothing was validated.
    auto job = OneComponent(999);
    const JobEvent done = RunJob(*job);
    EXPECT_FALSE(done.success);
    // The one request is for the records. With no record there is no file to ask for.
    EXPECT_EQ(web.RequestCount(), 1u);
}

}  // namespace
