#!/usr/bin/env bash
# A check by hand of a large home on a busy machine, too long for the test run:
#
#   scripts/check-large-home.sh [objects]     (default 1000000)
#
# The optimised program (scripts/build.sh relwithdebinfo velmora) loads a home of that many
# objects on a private Xvfb beside 16 busy loops, as the test LargeHomeByHand of
# KVR/KVRWindowSlowFrames_test.cpp (built with the test run's asan build) drives it: while
# the home loads, the window's status band and the session's lines say so (a picture of the
# window every 3 s through the whole load, each band unlike the last: its count and seconds
# move through the reading and the placing; a line at least every few seconds); once it is
# loaded and takes input, four quick clicks and drags at the user's pace (press, two moves
# and release, sent by xdotool) must each move their chair, the program's line about each
# within 10 s of the release (xdotool's own time beside the loops is not bounded). The
# pictures (load-1.png, load-2.png, ..., plan.png, moved.png) are left in the folder the
# script prints.
set -euo pipefail
cd "$(dirname "$0")/.."
objects=${1:-1000000}
case "$objects" in ''|*[!0-9]*) echo "check-large-home.sh: objects must be a whole number" >&2; exit 2 ;; esac
shots=$(mktemp -d /tmp/velmora-large-home.XXXXXX)
JOBS=${JOBS:-3} scripts/build.sh relwithdebinfo velmora
JOBS=${JOBS:-3} VELMORA_BENCHMARKS=OFF scripts/build.sh asan velmora_tests
echo "pictures of the window: $shots"
VELMORA_LARGE_HOME_PROGRAM="$PWD/build/relwithdebinfo/KVR/velmora" VELMORA_LARGE_HOME_OBJECTS="$objects" \
  VELMORA_LARGE_HOME_SHOTS="$shots" \
  build/asan/KVR/velmora_tests --gtest_filter='LargeHomeByHand.*' --gtest_also_run_disabled_tests
