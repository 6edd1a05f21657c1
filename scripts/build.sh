#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh [asan|tsan|release|release-clang|relwithdebinfo|debug] [target...]
#   (default: asan, all targets)
# VELMORA_BENCHMARKS=OFF leaves the benchmark targets out of the asan build
# (the test run does; scripts/bench.sh builds them optimised).
# relwithdebinfo is the build users run (scripts/run.sh, scripts/diag.sh): optimised (-O2)
# with debug information, without sanitizers or benchmarks, built with clang. debug is a plain
# debug build without sanitizers (clang), for looking at timing faults the sanitizers hide.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-asan}
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
jobs=${JOBS:-$(nproc)}
# The sanitizer flavours build with clang (SANITIZER_CC/SANITIZER_CXX): its builds are
# cheaper and its libFuzzer makes the fuzz targets coverage-guided. Without clang they fall
# back to the default compiler (the fuzz targets then run a plain mutation loop). The release
# flavour keeps the default compiler (g++), whose figures the benchmarks report;
# release-clang is the same optimised build with clang, which the test run compiles its
# benchmarks with because clang compiles it for less.
sanitizer_cc=${SANITIZER_CC:-clang-14}
sanitizer_cxx=${SANITIZER_CXX:-clang++-14}
compiler=()
if command -v "$sanitizer_cxx" > /dev/null && command -v "$sanitizer_cc" > /dev/null; then
  compiler=(-DCMAKE_C_COMPILER="$(command -v "$sanitizer_cc")" -DCMAKE_CXX_COMPILER="$(command -v "$sanitizer_cxx")")
fi
case "$flavour" in
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCHMARKS=${VELMORA_BENCHMARKS:-ON} "${compiler[@]}") ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BENCHMARKS=OFF "${compiler[@]}") ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARKS=ON) ;;
  release-clang) args=(-DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCHMARKS=ON -DVELMORA_LIBFUZZER=OFF "${compiler[@]}") ;;
  relwithdebinfo) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCHMARKS=OFF -DVELMORA_LIBFUZZER=OFF "${compiler[@]}") ;;
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug -DVELMORA_BENCHMARKS=OFF -DVELMORA_LIBFUZZER=OFF "${compiler[@]}") ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
# A tree already configured with these arguments is not configured again: its build
# re-runs CMake by itself when a CMake file or a globbed folder changed.
stamp="build/$flavour/velmora-configure-args"
if [ -f "build/$flavour/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${args[*]}" ]; then
  echo "build/$flavour is configured with these options; building"
else
  rm -f "$stamp"
  cmake -S . -B "build/$flavour" -G Ninja "${args[@]}"
  printf '%s' "${args[*]}" > "$stamp"
fi
cmake --build "build/$flavour" -j "$jobs" "${targets[@]}"
