#!/usr/bin/env bash
# The main job: sets up what it needs on a fresh machine and runs what a user runs.
#
#   scripts/run.sh             install the packages, build, start the maker's web service
#                              stand-in on a loopback port with its fixture catalogue, and run
#                              velmora in a temporary home tree through the demo session
#                              (standins/Interface/sessions/demo.session: a component whose
#                              files are missing is inserted, downloaded and placed, and the
#                              home is saved), printing its progress, the log's last lines
#                              and where the home file is
#   scripts/run.sh --help      this text
#
# Options:
#   --no-install     skip the package installation (as SKIP_INSTALL=1 does)
#   --session FILE   play this session file instead of the demo session
#   --keep           keep the temporary tree afterwards (it is printed either way)
#   --launcher       start from the launcher (velmoraLauncher) instead of velmora
#   --seconds N      give the run at most N seconds (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

install=1; keep=0; launcher=0; session=""; seconds=120
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --no-install) install=0 ;;
    --keep) keep=1 ;;
    --launcher) launcher=1 ;;
    --session) session=${2:?--session needs a file}; shift ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ "${SKIP_INSTALL:-0}" = 1 ]; then install=0; fi

step() { printf '\n== %s\n' "$*"; }

if [ "$install" = 1 ]; then step "Installing packages"; scripts/install-deps.sh; fi

build=build/asan
targets=(velmora velmora_makedb webservice standin_KVRPatch standin_Kickstand)
interface=0
if [ -f standins/Interface/CMakeLists.txt ]; then interface=1; fi
if [ "$launcher" = 1 ]; then targets+=(velmoraLauncher); fi
step "Building ${targets[*]}"
JOBS=${JOBS:-2} scripts/build.sh asan "${targets[@]}" | tail -n 1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# A home tree of its own: every folder the programs use is redirected into it.
tree=$(mktemp -d "${TMPDIR:-/tmp}/velmora-run.XXXXXX")
chmod 700 "$tree"
export VELMORA_APP_DIR=$tree/app VELMORA_APPDATA_DIR=$tree/appdata VELMORA_COMMON_APPDATA_DIR=$tree/common
export VELMORA_DOCUMENTS_DIR=$tree/documents VELMORA_TEMP_DIR=$tree/temp VELMORA_REGISTRY_DIR=$tree/registry
export VELMORA_RUNTIME_DIR=$tree/run
mkdir -p "$VELMORA_APP_DIR"/{Data/Database,Data/Config,Homes} "$VELMORA_APPDATA_DIR" "$VELMORA_COMMON_APPDATA_DIR" \
  "$VELMORA_DOCUMENTS_DIR" "$VELMORA_TEMP_DIR" "$VELMORA_REGISTRY_DIR"
mkdir -m 700 -p "$VELMORA_RUNTIME_DIR"

service_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  if [ "$keep" = 0 ]; then rm -rf "$tree"; else echo "The tree is kept: $tree"; fi
}
trap cleanup EXIT

step "Starting the web service stand-in"
scripts/make-webservice-fixtures.sh "$tree/catalogue"
"$build/standins/webservice/webservice" --port 0 --root "$tree/catalogue" > "$tree/webservice.out" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(grep -m1 -E '^[0-9]+$' "$tree/webservice.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the web service did not start:"; cat "$tree/webservice.out"; exit 1; }
echo "http://127.0.0.1:$port/ serves $tree/catalogue"

step "Installing velmora into $VELMORA_APP_DIR (an internal run)"
"$build/KVR/velmora_makedb" "$VELMORA_APP_DIR/Data/Database/velmora.db"
cat > "$VELMORA_APP_DIR/Data/Config/config.txt" <<CONFIG
version 1.00
ApplicationConfig
{
  OnlineConfig
  {
    DataURL = "http://127.0.0.1:$port/";
    KVRLauncherURL = "http://127.0.0.1:$port/launcher/start.html";
    KVRLauncherPatch = "http://127.0.0.1:$port/updates/";
  }
  RenderConfig
  {
    RenderAPI = "OpenGL";
  }
}
CONFIG
for program in KVRPatch Kickstand; do ln -sf "$root/$build/standins/programs/bin/$program" "$VELMORA_APP_DIR/$program"; done
ln -sf "$root/$build/KVR/velmora" "$VELMORA_APP_DIR/velmora"

args=(-run_internal)
if [ "$interface" = 1 ]; then
  if [ -z "$session" ]; then session=$root/standins/Interface/sessions/demo.session; fi
  args+=("-Session=$session")
elif [ -n "$session" ]; then
  echo "run.sh: this build has no user-interface stand-in to play $session" >&2; exit 2
fi

if [ "$launcher" = 1 ]; then
  ln -sf "$root/$build/launcher/app/velmoraLauncher" "$VELMORA_APP_DIR/velmoraLauncher"
  # The launcher passes switches on to velmora, the session among them. With the demo
  # account's credentials it checks for updates, then starts velmora by itself (without
  # them velmora starts when the user presses START); the launcher and velmora take the
  # credentials from their environment, never from their command line.
  launcher_args=("${args[@]}")
  step "Running velmoraLauncher ${args[*]} (it shows its window, then starts velmora)"
  # The launcher's windows need a display: without one it runs under Xvfb.
  display=()
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then display=(xvfb-run -a); fi
  (cd "$VELMORA_APP_DIR" && VELMORA_LOGIN_USERNAME=1001 VELMORA_LOGIN_PASSWORD=demo-password \
    timeout "$seconds" "${display[@]}" ./velmoraLauncher "${launcher_args[@]}") || true
  echo "The launcher has ended; its log: $VELMORA_APPDATA_DIR/Velmora/Log/velmoraLauncher.txt"
  # velmora runs on after the launcher closes: wait for it to play its session.
  main_pid=$(pgrep -n -f "^$VELMORA_APP_DIR/velmora( |$)" || true)
  if [ -n "$main_pid" ]; then
    echo "velmora (process $main_pid) is running its session"
    for _ in $(seq 1 $((seconds * 10))); do
      kill -0 "$main_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$main_pid" 2>/dev/null; then echo "velmora did not end within $seconds s; ending it"; kill -TERM "$main_pid" 2>/dev/null || true; fi
  else
    echo "velmora is not running (see the launcher's log)"
  fi
else
  step "Running velmora ${args[*]}"
  (cd "$VELMORA_APP_DIR" && exec "$VELMORA_APP_DIR/velmora" "${args[@]}") &
  program_pid=$!
  log=$VELMORA_APP_DIR/KVRLog.txt
  if [ "$interface" = 0 ]; then
    # Without the user-interface stand-in nothing plays a session: wait for the start-up
    # to complete, then end the program as the desktop would (SIGTERM).
    echo "(no user-interface stand-in in this build: the program starts, then is told to end)"
    for _ in $(seq 1 $((seconds * 10))); do
      grep -q "Init complete" "$log" 2>/dev/null && break
      kill -0 "$program_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$program_pid" 2>/dev/null || true
  fi
  status=0
  for _ in $(seq 1 $((seconds * 10))); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    echo "velmora did not end within $seconds s; ending it"
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$program_pid" 2>/dev/null; then echo "velmora did not end after SIGTERM; killing it"; kill -KILL "$program_pid" 2>/dev/null || true; fi
  fi
  wait "$program_pid" || status=$?
  program_pid=""
  echo "velmora ended with exit code $status"
fi

step "What happened"
log=$VELMORA_APP_DIR/KVRLog.txt
if [ -f "$log" ]; then
  echo "Last lines of the log $log:"
  tail -n 15 "$log" | sed 's/^/  /'
fi
echo "Web service requests:"
grep -v -E '^[0-9]+$' "$tree/webservice.out" | tail -n 10 | sed 's/^/  /' || true
echo "Homes folder $VELMORA_APP_DIR/Homes:"
ls -l "$VELMORA_APP_DIR/Homes" | sed 's/^/  /'
for home in "$VELMORA_APP_DIR"/Homes/*.home; do
  [ -f "$home" ] || continue
  echo "The home file: $home"
  # Home files are UTF-16 text; their objects' assets, as plain lines.
  iconv -f UTF-16 -t UTF-8 "$home" 2>/dev/null | grep -E '^[[:space:]]*(ID|Asset|Position) =' | sed 's/^[[:space:]]*/  /' || true
done
echo "Settings: $VELMORA_APP_DIR/Data/Config/config.txt"
if [ "$keep" = 0 ]; then echo "(the tree goes when this script ends; --keep keeps it)"; fi
if [ "${status:-0}" != 0 ]; then exit "$status"; fi
