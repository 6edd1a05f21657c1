#!/usr/bin/env bash
# Builds an optimised tree and runs every Google Benchmark target, each of which
# measures our code side by side with its peer in the same run, then the main program's
# whole-process figures (scripts/bench-process.py: start-up time and peak memory against a
# program that links the same libraries and exits, and the idle main loop's share of a core).
#   scripts/bench.sh --speed   only the speed pairs (interned names, core-asset downloads of
#                              66/300/3000 files with the connections they open, the lightmap
#                              bake through the server, the 200 MB home save), each beside its
#                              peer, then a summary against the goals (scripts/bench-speed.py)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--speed" ]; then
  shift
  scripts/build.sh release PyxBasis_bench kvr_online_bench Lumenbridge_bench Lumenhost
  exec python3 scripts/bench-speed.py build/release "$@"
fi
scripts/build.sh release
for b in $(find build/release -maxdepth 4 -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $b"
  "$b" --benchmark_min_time=0.2 "$@"
done
echo "== whole process"
python3 scripts/bench-process.py build/release
