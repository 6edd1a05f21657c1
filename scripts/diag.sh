#!/usr/bin/env bash
# The compatibility test (KVRDiag) as a user runs it: sets up a fresh machine, builds the
# test, runs it in a folder tree of its own and says what its exit code means and where
# its hardware record is.
#
#   scripts/diag.sh [--no-install] [--asan] [KVRDiag arguments]
#   scripts/diag.sh --help
#
# It builds and runs KVRDiag as users run it: optimised, with debug information
# (scripts/build.sh relwithdebinfo, build/relwithdebinfo). --asan runs the AddressSanitizer
# build (build/asan, the tests' build) instead, with leak checking on.
#
# KVRDiag arguments: -configure (the silent configuration run, the default here), -setup
# (as the installer runs it: its pages wait for Next and Continue), -file <record> (where
# the hardware record goes; default: KVRHardwareDiag.txt in the tree). Without a display
# it runs under Xvfb, where nobody can click: only -configure ends there by itself.
#
# The exit code is KVRDiag's: 1 nothing blocking was found; 2 a -configure run found
# nothing blocking but could not write the hardware record; 0 the run was cancelled or
# found a blocking problem. The script itself exits with 64, before anything is built or
# run, for an argument it cannot take: an unknown option, or -file without a file name
# (it says which on a line "diag.sh: ...").
set -euo pipefail
called_from=$PWD
cd "$(dirname "$0")/.."
root=$PWD

install=1
flavour=relwithdebinfo
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) sed -n "2,$(grep -n -m1 '^set -euo pipefail' "$0" | cut -d: -f1)p" "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    --no-install) install=0 ;;
    --asan) flavour=asan ;;
    -setup|-configure) arguments+=("$1") ;;
    -file)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "diag.sh: -file needs a file name for the hardware record (see --help)" >&2; exit 64; }
      record=$2; shift
      # A relative path names a file of the folder the script was called from.
      case "$record" in /*) ;; *) record=$called_from/$record ;; esac
      arguments+=(-file "$record") ;;
    *) echo "diag.sh: unknown option $1 (see --help)" >&2; exit 64 ;;
  esac
  shift
done
if [ "${SKIP_INSTALL:-0}" = 1 ]; then install=0; fi

step() { printf '\n== %s\n' "$*"; }

if [ "$install" = 1 ]; then step "Installing packages"; scripts/install-deps.sh; fi

step "Building KVRDiag ($flavour)"
VELMORA_BENCHMARKS=${VELMORA_BENCHMARKS:-OFF} scripts/build.sh "$flavour" KVRDiag | tail -n 1
if [ "$flavour" = asan ]; then
  # Leak checking stays on; only what the system's libraries keep until the end (fontconfig,
  # GLib, D-Bus...) is suppressed, one commented entry per library in the file.
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

# A tree of its own: the user's settings, report folder and runtime files of this run.
tree=$(mktemp -d "${TMPDIR:-/tmp}/velmora-diag.XXXXXX")
chmod 700 "$tree"
export VELMORA_APPDATA_DIR=$tree/appdata VELMORA_COMMON_APPDATA_DIR=$tree/common VELMORA_TEMP_DIR=$tree/temp
export VELMORA_REGISTRY_DIR=$tree/registry VELMORA_DOCUMENTS_DIR=$tree/documents VELMORA_RUNTIME_DIR=$tree/run
mkdir -p "$VELMORA_APPDATA_DIR" "$VELMORA_COMMON_APPDATA_DIR" "$VELMORA_TEMP_DIR" "$VELMORA_REGISTRY_DIR" \
  "$VELMORA_DOCUMENTS_DIR"

has() { for a in "${arguments[@]}"; do [ "$a" = "$1" ] && return 0; done; return 1; }
if ! has -setup && ! has -configure; then arguments=(-configure "${arguments[@]}"); fi
if ! has -file; then
  record=$tree/KVRHardwareDiag.txt
  arguments+=(-file "$record")
fi

display=()
if [ -z "${DISPLAY:-}" ]; then display=("$root/scripts/with-xvfb.sh" -s 1280x1024x24); fi
step "Running KVRDiag ${arguments[*]}"
set +e
"${display[@]}" "$root/build/$flavour/compattest/KVRDiag" "${arguments[@]}"
code=$?
set -e

case "$code" in
  1) meaning="nothing blocking was found" ;;
  2) meaning="nothing blocking was found, but the hardware record could not be written" ;;
  0) meaning="the run was cancelled or found a blocking problem" ;;
  *) meaning="KVRDiag did not end normally" ;;
esac
step "KVRDiag ended with exit code $code: $meaning"
if [ -f "$record" ]; then echo "Hardware record: $record"; fi
echo "Folders of this run: $tree"
exit "$code"
