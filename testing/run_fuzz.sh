#!/bin/sh
# One bounded run of a fuzz target, as CTest runs it:
#   run_fuzz.sh libfuzzer|loop <fuzzer> <seconds> <seed folder> <work folder>
# VELMORA_FUZZ_SECONDS, when set, caps <seconds> (the CI run keeps its fuzzing short).
# A libFuzzer program starts from the seeds and a fresh corpus in <work folder>/corpus
# (new inputs go there, never into the seed folder); a fault stops it with a non-zero exit
# and the input that caused it saved as <work folder>/crash-* (or leak-*, timeout-*, oom-*).
# Such inputs are run again first by the next run (a repeated test fails again until the
# fault is mended; then they are removed).
# A program linked with the plain mutation loop (kind "loop") gets the seeds and the seconds.
set -eu
kind=$1 fuzzer=$2 seconds=$3 seeds=$4 work=$5
if [ -n "${VELMORA_FUZZ_SECONDS:-}" ] && [ "$VELMORA_FUZZ_SECONDS" -lt "$seconds" ]; then
    seconds=$VELMORA_FUZZ_SECONDS
fi
if [ "$kind" = libfuzzer ]; then
    mkdir -p "$work"
    found=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
    if [ -n "$found" ]; then
        echo "run_fuzz: the faults of the last run first:" $found
        # shellcheck disable=SC2086
        "$fuzzer" -timeout=60 $found
        # shellcheck disable=SC2086
        rm -f $found
    fi
    rm -rf "$work/corpus"
    mkdir -p "$work/corpus"
    [ -d "$seeds" ] || seeds=""
    # shellcheck disable=SC2086
    exec "$fuzzer" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" $seeds
fi
exec "$fuzzer" --seconds="$seconds" "$seeds"
