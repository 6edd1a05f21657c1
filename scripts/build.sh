#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [asan|tsan|release] [target...]   (default: asan, all targets)
# VELMORA_BENCHMARKS=OFF leaves the benchmark targets out of the asan build
# (the test run does; scripts/bench.sh builds them optimised).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-asan}
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
jobs=${JOBS:-$(nproc)}
case "$flavour" in
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCHMARKS=${VELMORA_BENCHMARKS:-ON}) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCHMARKS=OFF) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARKS=ON) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${args[@]}"
cmake --build "build/$flavour" -j "$jobs" "${targets[@]}"
