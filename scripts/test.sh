#!/usr/bin/env bash
# Sets up a fresh Debian machine and passes every test:
# installs the packages, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) and runs every test (the libFuzzer fuzz targets for a short bounded time from
# their seed folders included), each case in a process of its own; then runs every test
# executable once more whole, its cases in a shuffled order (testing/run_shuffled.py), so a
# case that depends on what another left behind fails; then builds with ThreadSanitizer
# and runs the concurrency tests again; last, builds the release flavour with the benchmarks
# and runs each benchmark for one iteration (the figures themselves come from
# scripts/bench.sh), so benchmark code that no longer builds or runs fails here.
# VELMORA_CI_BENCHMARKS=0 leaves that last pass out.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SKIP_INSTALL:-0}" != 1 ]; then scripts/install-deps.sh; fi
jobs=${JOBS:-$(nproc)}
# Sanitizer reports of the clang builds name functions and lines through llvm-symbolizer.
if ! command -v llvm-symbolizer > /dev/null && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export PATH=$PATH:/usr/lib/llvm-14/bin
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# A test runs once: a test that fails fails the run (no retry hides a fault).
# Each fuzz target runs at most this many seconds here (longer runs: run the target).
export VELMORA_FUZZ_SECONDS=${VELMORA_FUZZ_SECONDS:-4}

status=0
VELMORA_BENCHMARKS=OFF scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 \
  --output-junit "$PWD/build/asan/results.xml" || status=1

# Every test executable whole, shuffled; the seed is printed, and a failure names the cases
# and the command that repeats the order.
python3 testing/run_shuffled.py --build build/asan --jobs "$jobs" || status=1

scripts/build.sh tsan concurrency_tests
ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency --timeout 600 --no-tests=ignore \
  --output-junit "$PWD/build/tsan/results.xml" || status=1

if [ "${VELMORA_CI_BENCHMARKS:-1}" = 1 ]; then
  # The release flavour with the benchmarks (built with clang, which compiles it for less than
  # g++; scripts/bench.sh takes its figures from the g++ build), each benchmark run once,
  # briefly: one iteration of each case (VELMORA_BENCH_ONE_ROUND also shortens the cases that
  # ask for a longer run, testing/BenchRounds.h). A case that cannot run here (an outside
  # program missing) says why and is skipped; a benchmark program that fails or crashes
  # fails the run.
  scripts/build.sh release-clang benchmarks
  bench_failed=0
  while IFS= read -r bench; do
    echo "== ${bench#build/release-clang/}"
    if ! VELMORA_BENCH_ONE_ROUND=1 "$bench" --benchmark_min_time=0 --benchmark_repetitions=1 > "$bench.smoke.txt" 2>&1; then
      tail -n 20 "$bench.smoke.txt"
      echo "${bench#build/release-clang/} failed"
      bench_failed=1
    else
      # The rows of the one-iteration run (a skipped case's row says why).
      grep -E '^BM_' "$bench.smoke.txt" || true
    fi
  done < <(find build/release-clang -name '*_bench' -type f -perm -u+x | sort)
  [ "$bench_failed" = 0 ] || status=1
fi

# One closing line over both runs.
python3 - build/asan/results.xml build/tsan/results.xml <<'PY'
import sys, xml.etree.ElementTree as ET, os
passed = failed = skipped = 0
for f in sys.argv[1:]:
    if not os.path.exists(f):
        continue
    for case in ET.parse(f).getroot().iter('testcase'):
        st = case.get('status', '')
        if case.find('failure') is not None or case.find('error') is not None or st == 'fail':
            failed += 1
        elif case.find('skipped') is not None or st in ('notrun', 'disabled'):
            skipped += 1
        else:
            passed += 1
print(f"{passed} passed, {failed} failed, {skipped} skipped")
PY
exit $status
