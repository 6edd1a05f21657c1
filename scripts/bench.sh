#!/usr/bin/env bash
# Builds an optimised tree and runs every Google Benchmark target, each of which
# measures our code side by side with its peer in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release
for b in $(find build/release -maxdepth 4 -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $b"
  "$b" --benchmark_min_time=0.2 "$@"
done
