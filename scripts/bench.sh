#!/usr/bin/env bash
# Builds an optimised tree and runs every Google Benchmark target, each of which
# measures our code side by side with its peer in the same run, each figure printed with
# the load average it was taken at (scripts/bench-speed.py --all), then the main program's
# whole-process figures (scripts/bench-process.py: start-up time and peak memory against a
# program that links the same libraries and exits, the idle main loop's share of a core,
# and a home loaded by the running program against the home manager's own load).
#   scripts/bench.sh --speed   only the speed pairs (interned names, core-asset downloads of
#                              66/300/3000 files with the connections they open, the lightmap
#                              bake through the server, the 100 MB home save), each beside its
#                              peer, then a summary against the goals (scripts/bench-speed.py)
#   scripts/bench.sh --issue   the figures of issue 43, medians of at least 5 runs, against
#                              their goals: patch apply against plain and durable zstd, keyword
#                              search against FTS5 (50,000 and 500,000 components), the
#                              configuration parser against its build at the baseline commit,
#                              the lightmap request against a blocking and a polling peer, and
#                              the running program's load of a 100 MB home against LoadHome
#   scripts/bench.sh --first-frame   the running program's first frame with a home of 100,000
#                              plain objects against one of a single object (medians of 5)
# Extra arguments go to every benchmark program (e.g. --benchmark_repetitions=9).
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --first-frame)
    scripts/build.sh release velmora velmora_makedb velmora_makehome
    exec python3 scripts/bench-process.py --first-frame build/release 5
    ;;
  --speed)
    shift
    scripts/build.sh release PyxBasis_bench kvr_online_bench Lumenbridge_bench Lumenhost
    exec python3 scripts/bench-speed.py build/release "$@"
    ;;
  --issue)
    shift
    scripts/build.sh release PATCHW32_bench kvr_database_bench PyxBasis_bench Lumenbridge_bench Lumenhost \
      kvr_online_bench velmora velmora_baseline velmora_makedb velmora_loadhome
    # The configuration parser's baseline: the tree at that commit, built the same way
    # (kept under build/; only its benchmark program is built).
    baseline=7b67833
    base=build/release-$baseline
    if [ ! -f "$base/src/CMakeLists.txt" ]; then
      rm -rf "$base/src"
      mkdir -p "$base/src"
      git archive "$baseline" | tar -x -C "$base/src"
    fi
    cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARKS=ON > /dev/null
    cmake --build "$base/build" -j "${JOBS:-$(nproc)}" --target PyxBasis_bench
    python3 scripts/bench-speed.py --issue build/release "$base/build" "$@"
    exec python3 scripts/bench-process.py --home build/release 5
    ;;
esac
scripts/build.sh release
python3 scripts/bench-speed.py --all build/release "$@"
echo "== whole process"
python3 scripts/bench-process.py build/release
