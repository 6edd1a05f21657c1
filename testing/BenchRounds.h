// Benchmark support (benchmarks only): how long a benchmark runs when the library's
// default is not enough for steady figures. A registration asks through Apply:
//   BENCHMARK(BM_SaveHome)->Arg(20)->Apply(velmora::bench::ForAtLeastSeconds<2>);
// With VELMORA_BENCH_ONE_ROUND=1 in the environment (the test run's check that every
// benchmark still builds and runs) each of these gives one iteration and one repetition
// instead, so that check stays short; the figures come from runs without it.
#pragma once

#include "TestSupportOnly.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace velmora::bench {

inline bool OneRound() {
    const char* v = std::getenv("VELMORA_BENCH_ONE_ROUND");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Iterations until at least this many seconds have been measured.
template <int Seconds>
void ForAtLeastSeconds(benchmark::internal::Benchmark* b) {
    if (OneRound())
        b->Iterations(1);
    else
        b->MinTime(Seconds);
}

// Exactly this many iterations (for cases whose one iteration is long).
template <int N>
void ForRounds(benchmark::internal::Benchmark* b) {
    b->Iterations(OneRound() ? 1 : N);
}

// This many repetitions, reported as their mean, median and spread.
template <int N>
void Repeated(benchmark::internal::Benchmark* b) {
    if (!OneRound()) b->Repetitions(N)->ReportAggregatesOnly(true);
}

}  // namespace velmora::bench
