#!/usr/bin/env bash
# Builds an optimised tree and runs every Google Benchmark target, each of which
# measures our code side by side with its peer in the same run, then the main program's
# whole-process figures (scripts/bench-process.py: start-up time and peak memory against a
# program that links the same libraries and exits, and the idle main loop's share of a core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
for b in $(find build/release -maxdepth 4 -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $b"
  "$b" --benchmark_min_time=0.2 "$@"
done
echo "== whole process"
python3 scripts/bench-process.py build/release
