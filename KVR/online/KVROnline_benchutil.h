// Benchmark support (benchmarks only): the curl command-line tool fetching the
// transfers of a curl configuration file five at a time, as the peer of our transport.
// curl starts from the small launcher process (testing/BenchLauncher.h), not from the
// benchmark's own, which holds the fixtures and the web service.
#pragma once

#include <filesystem>

#include "testing/BenchLauncher.h"

namespace kvronline_bench {

// Runs curl --parallel --parallel-max 5 over `config`; true when every transfer worked.
inline bool RunCurlParallel(const std::filesystem::path& config) {
    return velmora::testing::BenchLauncher::Shared().Run(
        {"/usr/bin/curl", "--silent", "--fail", "--parallel", "--parallel-max", "5", "--config", config.string()});
}

}  // namespace kvronline_bench
