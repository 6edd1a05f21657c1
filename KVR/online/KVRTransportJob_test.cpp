/*
 * Checks the transport job's outcome, percentages and counts, and the choice of callback in the
 * update job. The request cases run against a loopback web service, while the count cases call the
 * progress callback by hand and need no network. Events are queued when sent, so a test pumps them
 * before it looks at what was recorded. Most checks are tables of cases, with SCOPED_TRACE naming
 * the case that failed.
 */
#include "KVR/online/KVRTransportJob.h"

#include <gtest/gtest.h>

#include <functional>

#include "KVR/online/KVROnline_testing.h"
#include "KVR/online/KVRUpdateDBJob.h"
#include "testing/LoopbackWebService.h"

// A job whose counts a test sets and reads (the job's friend, for the private setters).
struct KVRTransportJobCounts : KVRTransportJob {
    using KVRTransportJob::KVRTransportJob;
    using KVRTransportJob::GetBytesDownloaded;
    using KVRTransportJob::GetBytesUploaded;
    using KVRTransportJob::GetCurrentFileNumDownloading;
    using KVRTransportJob::GetNumFilesToDownload;
    using KVRTransportJob::GetTotalBytesToDownload;
    using KVRTransportJob::GetTotalBytesToUpload;
    using KVRTransportJob::SetNumFilesToDownload;
    using KVRTransportJob::SetTotalBytesToDownload;
    using KVRTransportJob::SetTotalBytesToUpload;
    void SetCompletedDownloaded(uint32_t n) { SetCompletedBytesDownloaded(n); }
    void SetCompletedUploaded(uint32_t n) { SetCompletedBytesUploaded(n); }
};

namespace {

using namespace kvronline_testing;
using velmora::testing::LoopbackReply;
using velmora::testing::LoopbackWebService;

// A job whose Run makes the requests a case asks for, on its own transport or on
// a second one (as a download thread does).
struct RequestsJob : KVRTransportJob {
    // The flag picks the transport: true for the job's own, false for the second one.
    std::vector<std::pair<std::string, bool>> requests;  // address, on the job's own transport
    using KVRTransportJob::KVRTransportJob;
    // The base Run comes first because it queues the started event, which the test expects for
    // each case.
    void Run() override {
        KVRTransportJob::Run();
        KVRTransportHTTP other;
        for (const auto& [address, own] : requests) {
            KVRTransportHTTP& t = own ? GetTransport() : other;
            t.Setup(P(address), false);
            // For the second transport this call is the one way a failure reaches the job, since
            // GetSuccess looks at no transport but the job's own.
            PerformRequest(t);
        }
    }
};

// The order of good and bad requests matters here: a later success on the same transport must not
// hide an earlier failure, and a failure on the other transport must count too.
TEST(TransportJob, CompletionReportsSuccessOnlyWhenEveryRequestSucceeded) {
    KVRCore core;
    OnlineTask task;
    JobEvents events;
    LoopbackWebService web;
    ASSERT_TRUE(web.Start());
    LoopbackReply ok;
    ok.body = "ok";
    web.Answer("/ok", ok);
    // No answer is registered for the second address, and the cases count on a request to it
    // failing.
    const std::string good = web.Url("/ok"), bad = web.Url("/missing");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> requests;
        bool cancel;
        bool success;
    } cases[] = {
        {"all good", {{good, true}, {good, true}}, false, true},
        {"last request failed", {{good, true}, {bad, true}}, false, false},
        {"an earlier request failed, the last succeeded", {{bad, true}, {good, true}}, false, false},
        {"a download thread's request failed", {{good, true}, {bad, false}, {good, true}}, false, false},
        {"cancelled after a good transfer", {{good, true}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the counts and the last event below belong to this job
        // alone.
        events.events.clear();
        RequestsJob job(P(c.name));
        job.requests = c.requests;
        job.Run();
        // Cancelling after Run leaves the transfer itself good, so the false success in this case
        // comes from the cancellation. It has to precede Complete, which reads the flag.
        if (c.cancel) job.Cancel();
        job.Complete();
        events.Pump();
        ASSERT_EQ(events.Kinds("completed").size(), 1u);
        // Started was queued before completed, so the last recorded event is the completion.
        const JobEvent& done = events.events.back();
        EXPECT_EQ(done.job, c.name);
        EXPECT_EQ(done.success, c.success);
        EXPECT_EQ(done.cancelled, c.cancel);
        EXPECT_EQ(events.Kinds("started"), std::vector<std::string>{c.name});
    }
    // No completion event while the core shuts down.
    events.events.clear();
    // Complete then returns before it builds its event. Run is not called on this job, so a
    // started event cannot blur the result.
    core.SetShuttingdown(true);
    RequestsJob job(P("late"));
    job.Complete();
    events.Pump();
    EXPECT_TRUE(events.events.empty());
}

// Without totals both percentages must come out as 0 instead of dividing by zero. With 2 of 3
// bytes the exact figure is 66.67, and 66 shows that it is cut off, not rounded.
TEST(TransportJob, PercentagesTruncateAndAreZeroWithoutTotals) {
    struct Job : KVRTransportJob {
        using KVRTransportJob::KVRTransportJob;
        using KVRTransportJob::SetTotalBytesToDownload;
    } job(P("percent"));
    EXPECT_EQ(job.GetDownloadProgress(), 0);
    EXPECT_EQ(job.GetUploadProgress(), 0);
    job.SetTotalBytesToDownload(3);
    job.OnTransportHTTPUpdateProgress(3, 2, 0, 0);
    EXPECT_EQ(job.GetDownloadProgress(), 66);
}

// The counts through a transfer of files: a finished file counts with the size it was
// announced with, the current one with the bytes it has so far.
TEST(TransportJob, CountsFilesAndBytesStepByStep) {
    JobEvents events;
    KVRTransportJob::ResetProgressCounter();  // no progress callback of the process makes its own event here
    KVRTransportJobCounts job(P("counts"));
    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t files, current;
        uint32_t toDownload, downloaded, toUpload, uploaded;
        int downloadPercent, uploadPercent;
    } steps[] = {
        {"new", [] {}, 0, 0, 0, 0, 0, 0, 0, 0},
        {"planned", [&] {
             job.SetNumFilesToDownload(3);
             job.SetTotalBytesToDownload(1000);
             job.SetTotalBytesToUpload(400);
         }, 3, 0, 1000, 0, 400, 0, 0, 0},
        {"first file starts", [&] { job.IncrementCurrentFileNumDownloading(300); }, 3, 1, 1000, 0, 400, 0, 0, 0},
        {"first file under way", [&] { job.OnTransportHTTPUpdateProgress(300, 125, 0, 0); }, 3, 1, 1000, 125, 400, 0, 12, 0},
        {"second file starts", [&] { job.IncrementCurrentFileNumDownloading(500); }, 3, 2, 1000, 300, 400, 0, 30, 0},
        {"second file done", [&] { job.OnTransportHTTPUpdateProgress(500, 500, 0, 0); }, 3, 2, 1000, 800, 400, 0, 80, 0},
        {"finished files set", [&] { job.SetCompletedDownloaded(100); }, 3, 2, 1000, 600, 400, 0, 60, 0},
        {"finished uploads set", [&] { job.SetCompletedUploaded(150); }, 3, 2, 1000, 600, 400, 150, 60, 37},
    };
    // The steps build on each other, so their order is part of the test. 125 of 1000 bytes is 12.5
    // percent and reads 12. The second file starts with 300 completed and ends at 300 + 500 = 800.
    // Setting the completed bytes to 100 leaves the current file's 500 alone, which gives 600, and
    // 150 of 400 uploaded is 37.5 percent, read as 37.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(job.GetNumFilesToDownload(), s.files);
        EXPECT_EQ(job.GetCurrentFileNumDownloading(), s.current);
        EXPECT_EQ(job.GetTotalBytesToDownload(), s.toDownload);
        EXPECT_EQ(job.GetBytesDownloaded(), s.downloaded);
        EXPECT_EQ(job.GetTotalBytesToUpload(), s.toUpload);
        EXPECT_EQ(job.GetBytesUploaded(), s.uploaded);
        EXPECT_EQ(job.GetDownloadProgress(), s.downloadPercent);
        EXPECT_EQ(job.GetUploadProgress(), s.uploadPercent);
    }
    // Each file step announced the counts of its moment; the newer announcement replaced
    // the one still waiting.
    events.Pump();
    // Two file steps sent an event each under the same key, so one remains and it is the second.
    ASSERT_EQ(events.Kinds("progress"), std::vector<std::string>{"counts"});
    EXPECT_EQ(events.events[0].fileNumber, 2u);
    EXPECT_EQ(events.events[0].fileCount, 3u);
    // The payload holds the figures copied when it was sent: 300 from the finished first file,
    // although the job itself has moved on to 600 since.
    EXPECT_EQ(events.events[0].bytesDownloaded, 300u);
}

// Stands in for a real update: Run just sets the outcome that Complete will act on.
struct UpdateJob : KVRUpdateDBJob {
    bool succeed = false;
    void Run() override { success = succeed; }
};

// Covers names in other letter case, a name that is stored but not called, a longer name that
// merely begins like a known one, and an empty name.
TEST(UpdateDBJob, NamedCallbacksRunByOutcome) {
    std::vector<std::string> calls;
    // The tag is captured by value because the callback outlives this call; the list is captured
    // by reference so that the test sees what ran.
    auto make = [&](std::string tag) {
        return new Pyx::CallBackFunction<void>([&calls, tag] { calls.push_back(tag); });
    };
    struct Case {
        const char* name;
        bool succeed;
        const char* expected;
    } cases[] = {
        {"OnSuccess", true, "success"}, {"onsuccess", true, "success"}, {"ONFAILURE", false, "failure"},
        {"OnStart", true, ""},          {"OnSuccessful", true, ""},     {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        UpdateJob job;
        // The third character tells the names apart: 'F' in "ONFAILURE" gives the failure tag. The
        // size check comes first, so the empty name is not indexed past its end.
        const std::string tag =
            std::string(c.name).size() > 2 && (c.name[2] == 'f' || c.name[2] == 'F') ? "failure" : "success";
        // The test holds a reference of its own around each hand-over.
        for (auto [name, callback] : {std::pair{P(c.name), make(tag)}, std::pair{Pyx::PString(), make("null name")}}) {
            callback->AddReference();
            job.SetCallback(name, callback);
            // For a name the job stores, Replace took a reference of its own, so the callback
            // lives on until the job lets go of it.
            callback->ReleaseReference();
        }
        job.succeed = c.succeed;
        // Run sets success from the case, so it must come before Complete, which picks the
        // callback by it.
        job.Run();
        job.Complete();
        // An empty list stands for no call, as with "OnStart". Had the null name been accepted,
        // its own tag would show up here.
        EXPECT_EQ(calls.empty() ? "" : calls[0], c.expected);
        EXPECT_LE(calls.size(), 1u);
    }
}

}  // namespace
