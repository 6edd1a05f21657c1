// The catalogue's look-ups for the slot checks, against the fixture catalogue on a loopback
// web service: never waited for on the caller's thread, made once per asset within their
// time limit whatever they bring, and spared where a download read the records already.
#include "KVR/online/KVRCatalogueLookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "KVR/online/KVRDownloadAssetsJob.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRAssetInfo.h"
#include "standins/webservice/WebServiceCatalogue.h"
#include "testing/LoopbackWebService.h"

namespace {

using velmora::testing::LoopbackReply;
using velmora::testing::RecordedRequest;
using Answer = KVRCatalogue::Answer;

// The catalogue served on loopback; requests for component 12 hang (taken, never answered).
struct Service {
    velmora::testing::LoopbackWebService web;
    velmora::standins::WebServiceCatalogue catalogue{WEBSERVICE_CATALOGUE};
    std::atomic<int> hung{0};
    Service() {
        web.SetHandler([this](const RecordedRequest& r) {
            LoopbackReply reply = catalogue.Answer(r, web.Url("/"));
            if (r.body.find("component_ids=12&") != std::string::npos) {
                ++hung;
                reply.hang = true;
            }
            return reply;
        });
        web.Start();
    }
};

// Asks until the answer is no longer Pending (the look-up runs on its own thread); the
// answer, or Pending when it did not come within the test's patience.
Answer Settled(KVRCatalogueLookups& lookups, int32_t id, AssetClass assetClass, KVRInfoDynamicArray<KVRInfo>& records) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        records = KVRInfoDynamicArray<KVRInfo>();
        const Answer answer = lookups.Records(id, assetClass, records);
        if (answer != Answer::Pending || std::chrono::steady_clock::now() > until) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(CatalogueLookups, EachAssetIsAskedForOnceWhateverTheAnswer) {
    Service service;
    KVRCatalogueLookups lookups;
    lookups.SetBaseAddress(Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(service.web.Url("/")))));
    // The program's own limit where the service answers; a short one where it never does.
    const struct {
        const char* name;
        int32_t id;
        AssetClass assetClass;
        Answer answer;
        std::string cause;
        uint32_t limitMs = KVRCatalogueLookups::kTimeLimitMs;
    } cases[] = {
        {"a component the catalogue has", 7, AssetClassComponent, Answer::Known, ""},
        {"a material it has", 41, AssetClassMaterial, Answer::Known, ""},
        {"a component it does not have", 99999, AssetClassComponent, Answer::Unavailable,
         "the web service has no records of component 99999"},
        {"a component whose look-up the service never answers", 12, AssetClassComponent, Answer::Unavailable,
         "the web service did not answer within 1 s", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lookups.SetTimeLimit(c.limitMs);
        KVRInfoDynamicArray<KVRInfo> records;
        // The first question never waits for the answer.
        EXPECT_EQ(lookups.Records(c.id, c.assetClass, records), Answer::Pending);
        EXPECT_EQ(Settled(lookups, c.id, c.assetClass, records), c.answer);
        EXPECT_EQ(records.GetCount() != 0, c.answer == Answer::Known);
        EXPECT_EQ(lookups.Cause(c.id, c.assetClass), c.cause);
        // Asked again, the answer is the same, and the web service is not asked again.
        const std::size_t asked = service.web.RequestCount();
        EXPECT_EQ(lookups.Records(c.id, c.assetClass, records), c.answer);
        EXPECT_EQ(service.web.RequestCount(), asked);
    }
    EXPECT_EQ(service.hung.load(), 1);
    EXPECT_EQ(lookups.GetLookupCount(), 4u);
}

TEST(CatalogueLookups, RecordsADownloadReadServeTheCheck) {
    Service service;
    KVRCatalogueLookups lookups;
    lookups.SetBaseAddress(Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(service.web.Url("/")))));
    // The download's records of the chair (its hanging look-up would never answer).
    auto* chair = new KVRComponentInfo;
    chair->SetComponentID(12);
    KVRInfoDynamicArray<KVRInfo> read;
    read.Add(Pyx::AutoReference<KVRInfo>(chair));
    chair->ReleaseReference();
    std::thread download([&] { lookups.Offer(12, AssetClassComponent, read); });
    download.join();
    KVRInfoDynamicArray<KVRInfo> records;
    EXPECT_EQ(lookups.Records(12, AssetClassComponent, records), Answer::Known);
    EXPECT_EQ(records.GetCount(), 1u);
    // Records without the asset's own serve nothing.
    lookups.Offer(7, AssetClassComponent, read);
    EXPECT_EQ(lookups.Records(7, AssetClassComponent, records), Answer::Pending);
    EXPECT_EQ(service.hung.load(), 0);
    EXPECT_EQ(lookups.GetLookupCount(), 1u);
}

}  // namespace
