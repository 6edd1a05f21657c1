// Side by side in one run:
//   - 200 files of 64 KiB from the loopback web service, through the transport
//     with 5 threads, and through the curl command-line tool
//     (--parallel --parallel-max 5) fetching the same files;
//   - a 5 MB asset-record reply parsed through the XML document, and by
//     TinyXML-2 alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVR/online/KVROnline_benchutil.h"
#include "KVR/online/KVRTransportHTTP.h"
#include "KVR/online/KVRXMLDocumentTinyXML.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "testing/BenchRounds.h"
#include "testing/LoopbackWebService.h"
#include "testing/TempDir.h"

namespace {

constexpr int kFiles = 200;
constexpr std::size_t kFileSize = 64 * 1024;
constexpr int kThreads = 5;

struct Files {
    velmora::testing::LoopbackWebService web;
    velmora::testing::TempDir dir;
    Files() {
        for (int i = 0; i < kFiles; ++i) {
            velmora::testing::LoopbackReply reply;
            reply.body = std::string(kFileSize, static_cast<char>('a' + i % 26));
            web.Answer("/files/" + std::to_string(i) + ".cmp", reply);
        }
        web.Start();
    }
    std::string Url(int i) const { return web.Url("/files/" + std::to_string(i) + ".cmp"); }
};

Files& SharedFiles() {
    static Files files;
    return files;
}

Pyx::PString P(const std::string& s) {
    const std::u16string w = Pyx::Utf8ToUtf16(s);
    return Pyx::PString(w.data(), static_cast<uint32_t>(w.size()));
}

void BM_Transport5Threads(benchmark::State& state) {
    Files& files = SharedFiles();
    const std::filesystem::path out = files.dir / "transport";
    std::filesystem::create_directories(out);
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                KVRTransportHTTP transport;
                for (int i = next++; i < kFiles; i = next++) {
                    transport.Setup(P(files.Url(i)), P((out / (std::to_string(i) + ".cmp")).string()), false);
                    if (!transport.Perform()) ++failures;
                }
            });
        for (auto& t : threads) t.join();
        if (failures > 0) state.SkipWithError("a transfer failed");
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_Transport5Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(velmora::bench::ForAtLeastSeconds<3>);

void BM_CurlCommandLine5Parallel(benchmark::State& state) {
    Files& files = SharedFiles();
    const std::filesystem::path out = files.dir / "curl";
    std::filesystem::create_directories(out);
    const std::filesystem::path config = files.dir / "curl.config";
    {
        std::ofstream c(config);
        for (int i = 0; i < kFiles; ++i)
            c << "url = \"" << files.Url(i) << "\"\noutput = \"" << (out / (std::to_string(i) + ".cmp")).string()
              << "\"\n";
    }
    for (auto _ : state) {
        if (!kvronline_bench::RunCurlParallel(config)) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(state.iterations() * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_CurlCommandLine5Parallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(velmora::bench::ForAtLeastSeconds<3>);

// An asset-record reply of about 5 MB, as the web service sends it.
const std::string& AssetReply() {
    static const std::string reply = [] {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Assets>\n";
        for (int id = 1; xml.size() < 5 * 1000 * 1000; ++id) {
            const std::string n = std::to_string(id);
            xml += "<Group>\n<Component><ComponentID>" + n + "</ComponentID><MeshFileID>" + n +
                   "1</MeshFileID><ObjectPluginUID>KVRComponentObject</ObjectPluginUID><CanGoOnCursor>1</CanGoOnCursor>"
                   "<HorizontalSurfaceRuleID>0</HorizontalSurfaceRuleID><BoxCentreY>0.4</BoxCentreY><BoxExtentsX>0.3"
                   "</BoxExtentsX><UniqueID>C-" +
                   n +
                   "</UniqueID></Component>\n"
                   "<File><FileID>" +
                   n +
                   "1</FileID><SecondaryResourceDatabaseName>Catalogue Set"
                   "</SecondaryResourceDatabaseName><Name>Oak Chair Mesh " +
                   n +
                   "</Name><FileSize>4096</FileSize>"
                   "<FileTypeID>1</FileTypeID></File>\n<ComponentFile><ComponentID>" +
                   n + "</ComponentID><FileID>" + n + "1</FileID></ComponentFile>\n</Group>\n";
        }
        return xml + "</Assets>\n";
    }();
    return reply;
}

void BM_XMLDocumentParse(benchmark::State& state) {
    const std::string& reply = AssetReply();
    for (auto _ : state) {
        KVRXMLDocumentTinyXML doc;
        if (!doc.Init(reply.data(), reply.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.GetRootNode());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_XMLDocumentParse)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<3>)->Apply(velmora::bench::Repeated<3>);

void BM_TinyXML2Parse(benchmark::State& state) {
    const std::string& reply = AssetReply();
    for (auto _ : state) {
        tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
        if (doc.Parse(reply.data(), reply.size()) != tinyxml2::XML_SUCCESS) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.FirstChildElement());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_TinyXML2Parse)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<3>)->Apply(velmora::bench::Repeated<3>);

}  // namespace
