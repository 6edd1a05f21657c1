// Side by side in one run: the download manager's start-up download of the core
// assets from the loopback web service with five download threads, records
// fetched and stored in a fresh asset database each time; and the curl
// command-line tool fetching the same files with --parallel --parallel-max 5.
// Catalogues: 300 files of 20 KiB to 2 MiB, and 66, 300 and 3000 small files
// (1 to 8 KiB), where the fixed cost of each file shows; the 42 core assets need
// at least 66 files (four textures a material), so the smallest set has 66.
// Counters: the files and the connections the service accepted per run.
// Also the comms worker's look at what a home misses, over 100,000 and 1,000,000 distinct
// components no database holds, per asset; and the list of missing assets alone beside a
// plain std::unordered_set and std::vector doing the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSchema.h"
#include "KVR/database/KVRLocalQueryGroupSQLite.h"
#include "KVR/database/Sqlite.h"
#include "KVR/online/KVRDownloadAssetsJob.h"
#include "KVR/online/KVRDownloadManager.h"
#include "KVR/online/KVROnline_benchutil.h"
#include "Pyx/PyxBasis/PyxOS.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/KVRCore/KVRCore.h"
#include "standins/KVRCore/KVRIndexedList.h"
#include "standins/KVRCore/KVRInfoCache.h"
#include "standins/KVRCore/KVRResourceManager.h"
#include "standins/KVRCore/KVRWorldManager.h"
#include "standins/PyxCore/PyxEventSystem.h"
#include "standins/webservice/WebServiceCatalogue.h"
#include "testing/BenchRounds.h"
#include "testing/LoopbackWebService.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

Pyx::PString P(const std::string& s) { return Pyx::PString(std::u16string_view(Pyx::Utf8ToUtf16(s))); }

// The core assets with `files` files between them: four textures per material, the
// rest spread over the components; sizes spread evenly on a log scale from
// `minBytes` to 100 times that.
struct CoreCatalogue {
    velmora::testing::TempDir dir;
    velmora::testing::LoopbackWebService web;
    std::unique_ptr<velmora::standins::WebServiceCatalogue> catalogue;
    std::vector<int> fileIds;
    int64_t bytes = 0;

    CoreCatalogue(int files, double minBytes, double maxRatio) {
        const fs::path root = dir / "catalogue";
        fs::create_directories(root / "assets" / "component");
        fs::create_directories(root / "assets" / "material");
        uint64_t seed = 12345;
        int nextFile = 100000;
        auto NewFile = [&]() {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const double t = static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
            const std::size_t size = static_cast<std::size_t>(minBytes * std::pow(maxRatio, t));
            std::string content(size, '\0');
            uint64_t s = seed;
            for (std::size_t i = 0; i < size; ++i) {
                s = s * 6364136223846793005ull + 1442695040888963407ull;
                content[i] = static_cast<char>(s >> 56);
            }
            const int id = nextFile++;
            velmora::testing::LoopbackReply reply;
            reply.body = velmora::testing::LoopbackWebService::Pack(content);
            web.Answer("/files/" + std::to_string(id), reply);
            fileIds.push_back(id);
            bytes += static_cast<int64_t>(size);
            return std::pair<int, std::size_t>{id, size};
        };
        auto FileXml = [](std::pair<int, std::size_t> f) {
            return "<File><FileID>" + std::to_string(f.first) +
                   "</FileID><SecondaryResourceDatabaseName>Core Set</SecondaryResourceDatabaseName><Name>f" +
                   std::to_string(f.first) + "</Name><FileSize>" + std::to_string(f.second) +
                   "</FileSize><FileTypeID>1</FileTypeID></File>\n";
        };
        const auto& core = KVRDownloadManager::GetCoreAssets();
        int components = 0;
        for (const AssetInfo& a : core) components += a.IsComponent();
        int materialFiles = 0;
        for (const AssetInfo& a : core) materialFiles += a.IsComponent() ? 0 : 4;
        int left = files - materialFiles;
        int componentsLeft = components;
        for (const AssetInfo& a : core) {
            std::string xml = "<Group>\n";
            const std::string id = std::to_string(a.id);
            if (a.IsComponent()) {
                const int n = left / componentsLeft--;
                left -= n;
                std::string links;
                auto mesh = NewFile();
                xml += "<Component><ComponentID>" + id + "</ComponentID><MeshFileID>" + std::to_string(mesh.first) +
                       "</MeshFileID><CanFlip>1</CanFlip></Component>\n" + FileXml(mesh);
                for (int i = 1; i < n; ++i) {
                    auto f = NewFile();
                    xml += FileXml(f);
                    links += "<ComponentFile><ComponentID>" + id + "</ComponentID><FileID>" +
                             std::to_string(f.first) + "</FileID></ComponentFile>\n";
                }
                xml += links + "</Group>\n";
                std::ofstream(root / "assets" / "component" / (id + ".xml")) << xml;
            } else {
                std::string fields, files;
                for (const char* field : {"TiledDiffuse", "TiledBump", "TiledSpecular", "TiledReflectionIntensity"}) {
                    auto f = NewFile();
                    fields += std::string("<") + field + "TextureFileID>" + std::to_string(f.first) + "</" + field +
                              "TextureFileID>";
                    files += FileXml(f);
                }
                xml += "<Material><MaterialID>" + id + "</MaterialID>" + fields + "</Material>\n" + files + "</Group>\n";
                std::ofstream(root / "assets" / "material" / (id + ".xml")) << xml;
            }
        }
        catalogue = std::make_unique<velmora::standins::WebServiceCatalogue>(root);
        catalogue->Serve(web);
        web.Start();
        web.Answer("/download_settings_xml.jsp",
                   velmora::testing::MakeReply(200,
                                               "<S><FileDownloadURL>" + web.Url("/files/") +
                                                   "</FileDownloadURL><UseFileIDAsName>1</UseFileIDAsName></S>",
                                               "text/xml"));
    }
};

// Catalogues by argument: 0 the 300 large files, else that many small files.
CoreCatalogue& Shared(int64_t smallFiles) {
    static std::map<int64_t, std::unique_ptr<CoreCatalogue>> catalogues;
    auto& c = catalogues[smallFiles];
    if (!c) c = smallFiles == 0 ? std::make_unique<CoreCatalogue>(300, 20.0 * 1024, 100.0)
                                : std::make_unique<CoreCatalogue>(int(smallFiles), 1024.0, 8.0);
    return *c;
}

void Report(benchmark::State& state, const CoreCatalogue& catalogue, std::size_t connectionsBefore) {
    const double files = double(catalogue.fileIds.size());
    state.SetBytesProcessed(state.iterations() * catalogue.bytes);
    state.counters["files"] = files;
    state.counters["connections"] =
        double(catalogue.web.ConnectionCount() - connectionsBefore) / double(std::max<int64_t>(1, state.iterations()));
}

// A fresh home model with an empty database and resource folders.
struct Home {
    velmora::testing::TempDir dir;
    Pyx::OS os;
    KVRCore core;
    KVRResourceManager resources;
    KVRWorldManager world;
    KVRDBConnectionSQLite connection;
    KVRLocalQueryGroupSQLite group;
    Home() {
        const fs::path database = dir / "velmora.db";
        SqliteConnection db;
        db.open(database.string());
        KVRDatabaseSchema::Create(db);
        db.close();
        fs::create_directories(dir / "user");
        resources.Init(&os, P((dir / "common/").string()), P((dir / "user/").string()));
        core.SetResourceManager(&resources);
        core.SetWorldManager(&world);
        core.SetOS(&os);
        connection.Open(P(database.string()), false);
        group.Init(&connection, true);
        core.SetLocalQueryGroup(&group);
        KVRCore::ClearCheckedAssets();
    }
    ~Home() {
        KVRInfoCache::Get()->Flush();
        KVRInfoCacheArray::Get()->Flush();
    }
};

void BM_CoreAssets5Threads(benchmark::State& state) {
    CoreCatalogue& catalogue = Shared(state.range(0));
    const std::size_t connections = catalogue.web.ConnectionCount();
    Pyx::EventSystem::StaticInit();
    Pyx::EventSystem::GetSingleton()->SetMainThread();
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<Home>();
        KVRDownloadManager manager;
        manager.Init(P(catalogue.web.Url("/")), true, true);
        state.ResumeTiming();
        manager.DownloadCoreAssets();
        state.PauseTiming();
        for (const AssetInfo& a : KVRDownloadManager::GetCoreAssets())
            if (!KVRCore::IsAssetComplete(a.id, a.assetClass, &home->group)) state.SkipWithError("asset not complete");
        Pyx::EventSystem::GetSingleton()->ProcessQueue();
        home.reset();
        state.ResumeTiming();
    }
    Report(state, catalogue, connections);
    Pyx::EventSystem::StaticShutdown();
}
// Argument: 0 the 300 large files, else the number of small files (at least 66).
BENCHMARK(BM_CoreAssets5Threads)->Arg(0)->Arg(66)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(velmora::bench::ForRounds<5>);

void BM_CoreAssetFilesCurl5Parallel(benchmark::State& state) {
    CoreCatalogue& catalogue = Shared(state.range(0));
    const std::size_t connections = catalogue.web.ConnectionCount();
    std::unique_ptr<velmora::testing::TempDir> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder = std::make_unique<velmora::testing::TempDir>();
        const fs::path& out = folder->path();
        const fs::path config = out / "curl.config";
        {
            std::ofstream c(config);
            for (int id : catalogue.fileIds)
                c << "url = \"" << catalogue.web.Url("/files/" + std::to_string(id)) << "\"\noutput = \""
                  << (out / std::to_string(id)).string() << "\"\n";
        }
        state.ResumeTiming();
        if (!kvronline_bench::RunCurlParallel(config)) state.SkipWithError("curl failed");
    }
    folder.reset();
    Report(state, catalogue, connections);
}
BENCHMARK(BM_CoreAssetFilesCurl5Parallel)->Arg(0)->Arg(66)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(velmora::bench::ForRounds<5>);

// The download job's look at a home's wanted assets, as the comms worker runs it.
struct CheckingJob : KVRDownloadAssetsJob {
    explicit CheckingJob(const Pyx::Array<AssetInfo>& assets)
        : KVRDownloadAssetsJob(P(""), P("check"), assets, KVRDownloadSettings(), P("http://127.0.0.1:9/"), false) {}
    using KVRDownloadAssetsJob::CheckFilesAndAssets;
};

Pyx::Array<AssetInfo> UnknownComponents(int64_t count) {
    Pyx::Array<AssetInfo> assets;
    for (int64_t i = 0; i < count; ++i) assets.Add(AssetInfo{static_cast<int32_t>(5'000'000 + i), AssetClassComponent});
    return assets;
}

// Seconds per asset, from the count each iteration handles.
benchmark::Counter PerAsset(int64_t count) {
    return benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 100,000 and 1,000,000 assets; in the test run's one round (VELMORA_BENCH_ONE_ROUND), which
// only checks that the cases still run, 1,000 and 10,000.
void AssetCounts(benchmark::internal::Benchmark* b) {
    const bool oneRound = velmora::bench::OneRound();
    b->Arg(oneRound ? 1'000 : 100'000)->Arg(oneRound ? 10'000 : 1'000'000);
}

// Every asset is asked for in an empty asset database and found missing.
void BM_MissingAssetCheck(benchmark::State& state) {
    const Pyx::Array<AssetInfo> wanted = UnknownComponents(state.range(0));
    Home home;
    CheckingJob job(wanted);
    for (auto _ : state) {
        Pyx::Array<AssetInfo> missing;
        KVRInfoDynamicArray<KVRFileInfo> files;
        job.CheckFilesAndAssets(wanted, missing, files, &home.group);
        if (missing.GetCount() != wanted.GetCount()) state.SkipWithError("not every asset was found missing");
    }
    state.counters["per_asset"] = PerAsset(state.range(0));
}
BENCHMARK(BM_MissingAssetCheck)->Apply(AssetCounts)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForRounds<2>);

void BM_MissingAssetList(benchmark::State& state) {
    const Pyx::Array<AssetInfo> wanted = UnknownComponents(state.range(0));
    for (auto _ : state) {
        Pyx::Array<AssetInfo> missing;
        KVRMissingAssetList list(missing);
        for (uint32_t i = 0; i < wanted.GetCount(); ++i) list.Add(wanted[i]);
        benchmark::DoNotOptimize(missing.GetItems());
    }
    state.counters["per_asset"] = PerAsset(state.range(0));
}
BENCHMARK(BM_MissingAssetList)->Apply(AssetCounts)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<1>);

// The peer: a set of the assets' keys and a list of them, each asset added when its key is new.
void BM_UnorderedSetAndVectorPeer(benchmark::State& state) {
    const Pyx::Array<AssetInfo> wanted = UnknownComponents(state.range(0));
    for (auto _ : state) {
        std::unordered_set<uint64_t> keys;
        std::vector<AssetInfo> missing;
        for (uint32_t i = 0; i < wanted.GetCount(); ++i)
            if (keys.insert(KVRAssetKey(wanted[i])).second) missing.push_back(wanted[i]);
        benchmark::DoNotOptimize(missing.data());
    }
    state.counters["per_asset"] = PerAsset(state.range(0));
}
BENCHMARK(BM_UnorderedSetAndVectorPeer)->Apply(AssetCounts)->Unit(benchmark::kMillisecond)->Apply(velmora::bench::ForAtLeastSeconds<1>);

}  // namespace
