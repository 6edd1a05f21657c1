#!/usr/bin/env bash
# The main job: sets up what it needs on a fresh machine and runs what a user runs.
#
#   scripts/run.sh             install the packages, build, start the maker's web service
#                              stand-in on a loopback port with its fixture catalogue, and run
#                              velmora in a temporary home tree through the demo session
#                              (interface/sessions/demo.session: a component whose
#                              files are missing is inserted, downloaded and placed, and the
#                              home is saved), printing its progress, the log's last lines
#                              and where the home file and the other outputs are
#   scripts/run.sh --help      this text
#
# It builds and runs the programs as users run them: optimised, with debug information
# (scripts/build.sh relwithdebinfo, in build/relwithdebinfo; only the programs and stand-ins
# the run starts are built, no tests).
#
# Options:
#   --asan           build and run the AddressSanitizer and UndefinedBehaviorSanitizer build
#                    instead (build/asan, the tests' build), for a developer; it is many times
#                    slower with large homes
#   --no-install     skip the package installation (as SKIP_INSTALL=1 does)
#   --session FILE   play this session file instead of the demo session
#   --tour           play the tour (interface/sessions/tour.session; keeps the tree):
#                    velmora starts with a home on its command line, then logs in, inserts,
#                    edits, sets preferences, saves, prints, takes a screenshot, shares and
#                    fetches homes, uploads a video, runs a test plug-in and a slideshow;
#                    the script lists where every output is
#   --keep           keep the temporary tree afterwards (it is printed either way) and end
#                    by printing the command that starts velmora again on it with its
#                    newest home (the script velmora-again.sh in the tree, which runs the
#                    build this run ran)
#   --launcher       start from the launcher (velmoraLauncher) instead of velmora
#   --display        show velmora's window (the plan of the home) on your display ($DISPLAY)
#                    while the session plays, and after its end until you close it; without
#                    it velmora runs off-screen and ends when the session has played
#   --seconds N      give the run (the launcher and velmora together) at most N whole
#                    seconds, 1 to 86400 (default 120); a run that has to be cut off says
#                    so, names the step it interrupted, and the script exits with 124 (a
#                    window left to you with --display after the session's end is not)
#
# The script exits with 124 when the run was cut off, 2 for options it cannot take, 1
# when the build failed, a step of the session failed or velmora could not read the
# session file, and otherwise with velmora's exit code (0: every step was played). Warm
# runs reuse the build's configuration and the fixture catalogue made at build time
# (remade when its script changes). The session's steps are described in
# docs/session-language.md.
set -euo pipefail
called_from=$PWD
cd "$(dirname "$0")/.."
root=$PWD

install=1; keep=0; launcher=0; session=""; seconds=120; tour=0; show=0; flavour=relwithdebinfo
refuse() { echo "run.sh: $* (see --help)" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --help|-h) sed -n "2,$(grep -n -m1 '^set -euo pipefail' "$0" | cut -d: -f1)p" "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    --asan) flavour=asan ;;
    --no-install) install=0 ;;
    --keep) keep=1 ;;
    --launcher) launcher=1 ;;
    --display) [ -n "${DISPLAY:-}" ] || refuse "--display needs a display (DISPLAY is not set)"; show=1 ;;
    --session)
      [ $# -ge 2 ] || refuse "--session needs a session file"
      session=$2; shift
      # A relative path names a file of the folder the script was called from.
      case "$session" in /*) ;; *) session=$called_from/$session ;; esac
      [ -f "$session" ] || refuse "there is no session file $session"
      [ -r "$session" ] || refuse "the session file $session may not be read" ;;
    --tour) tour=1; keep=1 ;;
    --seconds)
      [ $# -ge 2 ] || refuse "--seconds needs a number of seconds"
      case "$2" in
        ''|*[!0-9]*) refuse "--seconds takes a whole number of seconds, not '$2'" ;;
      esac
      # At most a day (and no number the shell's arithmetic would wrap).
      { [ ${#2} -le 5 ] && [ $((10#$2)) -ge 1 ] && [ $((10#$2)) -le 86400 ]; } ||
        refuse "--seconds takes 1 to 86400 seconds, not $2"
      seconds=$((10#$2)); shift ;;
    *) refuse "unknown option $1" ;;
  esac
  shift
done
if [ "$tour" = 1 ] && [ -n "$session" ]; then refuse "--tour plays the tour; it takes no --session"; fi
if [ "${SKIP_INSTALL:-0}" = 1 ]; then install=0; fi

step() { printf '\n== %s\n' "$*"; }
# A count with its noun: "1 object", "2 objects".
plural() { if [ "$1" = 1 ]; then echo "1 $2"; else echo "$1 $2s"; fi; }

if [ "$install" = 1 ]; then step "Installing packages"; scripts/install-deps.sh; fi

build=build/$flavour
# The web service's fixture catalogue is a build product: made once, and again only when
# its script changes.
targets=(velmora velmora_makedb webservice kvr_online_catalogue standin_KVRPatch standin_Kickstand)
interface=0
if [ -f interface/CMakeLists.txt ]; then interface=1; fi
if [ "$launcher" = 1 ]; then targets+=(velmoraLauncher); fi
if [ "$tour" = 1 ]; then targets+=(velmora_unittest_plugin videoservice_program); fi
step "Building ${targets[*]} ($flavour: $(if [ "$flavour" = asan ]; then echo "sanitized, for developers"; else echo "optimised with debug information"; fi))"
# The asan build has the same configuration as the test run's (scripts/test.sh), so that
# neither configures the tree again after the other.
# Each run logs its build to a file of its own: runs at the same time (the tests run
# several) never truncate each other's log while it is read. The build compiles on every
# processor (scripts/build.sh; JOBS sets fewer).
mkdir -p build
build_log=$(mktemp build/run-build.XXXXXX)
if ! VELMORA_BENCHMARKS=${VELMORA_BENCHMARKS:-OFF} scripts/build.sh "$flavour" "${targets[@]}" > "$build_log" 2>&1; then
  tail -n 30 "$build_log"
  echo "run.sh: the build failed (its whole output: $build_log)" >&2
  exit 1
fi
grep -m1 -E '^build/[a-z]+ is configured|^-- Configuring done' "$build_log" || true
tail -n 1 "$build_log"
rm -f "$build_log"
if [ "$flavour" = asan ]; then export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}; fi

# A home tree of its own: every folder the programs use is redirected into it.
tree=$(mktemp -d "${TMPDIR:-/tmp}/velmora-run.XXXXXX")
chmod 700 "$tree"
export VELMORA_APP_DIR=$tree/app VELMORA_APPDATA_DIR=$tree/appdata VELMORA_COMMON_APPDATA_DIR=$tree/common
export VELMORA_DOCUMENTS_DIR=$tree/documents VELMORA_TEMP_DIR=$tree/temp VELMORA_REGISTRY_DIR=$tree/registry
export VELMORA_RUNTIME_DIR=$tree/run
mkdir -p "$VELMORA_APP_DIR"/{Data/Database,Data/Config,Homes} "$VELMORA_APPDATA_DIR" "$VELMORA_COMMON_APPDATA_DIR" \
  "$VELMORA_DOCUMENTS_DIR" "$VELMORA_TEMP_DIR" "$VELMORA_REGISTRY_DIR"
mkdir -m 700 -p "$VELMORA_RUNTIME_DIR"
# The installer makes the launcher's log folder; the launcher writes there from its start.
mkdir -p "$VELMORA_APPDATA_DIR/Velmora/Log"

service_pid=""
video_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  if [ -n "$video_pid" ]; then kill "$video_pid" 2>/dev/null || true; wait "$video_pid" 2>/dev/null || true; fi
  if [ "$keep" = 0 ]; then rm -rf "$tree"; else echo "The tree is kept: $tree"; again; fi
}
# A kept tree: a script in it that starts velmora there again, and the command that starts
# it with the newest home of the user's in its homes folder (the program's own copies,
# AutoSave.home, QuickSave.home and TempHomeShare*, are none).
again() {
  [ -x "$root/$build/KVR/velmora" ] && [ -d "${VELMORA_APP_DIR:-}" ] || return 0
  {
    echo '#!/usr/bin/env bash'
    echo '# Starts velmora again on the tree scripts/run.sh --keep kept, with the arguments given'
    echo '# (a home file, switches); on your display when DISPLAY is set, else off-screen.'
    for name in VELMORA_APP_DIR VELMORA_APPDATA_DIR VELMORA_COMMON_APPDATA_DIR VELMORA_DOCUMENTS_DIR \
                VELMORA_TEMP_DIR VELMORA_REGISTRY_DIR VELMORA_RUNTIME_DIR; do
      printf 'export %s=%q\n' "$name" "${!name}"
    done
    if [ "$flavour" = asan ]; then echo 'export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}'; fi
    echo 'cd "$VELMORA_APP_DIR" && exec ./velmora -run_internal "$@"'
  } > "$tree/velmora-again.sh"
  chmod 700 "$tree/velmora-again.sh"
  local home
  home=$(ls -t "$VELMORA_APP_DIR"/Homes/*.home 2>/dev/null |
         grep -v -E '/(AutoSave\.home|QuickSave\.home|TempHomeShare[^/]*)$' | head -n 1 || true)
  if [ -n "$home" ]; then
    echo "Start velmora again on this tree with its home $(basename "$home"):"
    printf '  %q %q\n' "$tree/velmora-again.sh" "$home"
  else
    echo "Start velmora again on this tree:"
    printf '  %q\n' "$tree/velmora-again.sh"
  fi
  echo "(the web service stand-in of this run has ended: until one runs at its address again, downloads fail)"
}
trap cleanup EXIT

# The port a stand-in service printed on its first line of <file> (at most 10 s); the
# script ends when none comes.
port_of() {
  local file=$1 what=$2 found=""
  for _ in $(seq 1 100); do
    found=$(grep -m1 -E '^[0-9]+$' "$file" 2>/dev/null || true)
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || { echo "the $what did not start:" >&2; cat "$file" >&2; exit 1; }
  echo "$found"
}

step "Starting the web service stand-in"
# A copy: the tour's uploads land in it.
cp -R "$build/KVR/online/webservice-catalogue" "$tree/catalogue"
"$build/standins/webservice/webservice" --port 0 --root "$tree/catalogue" > "$tree/webservice.out" 2>&1 &
service_pid=$!
port=$(port_of "$tree/webservice.out" "web service")
echo "http://127.0.0.1:$port/ serves $tree/catalogue"

video_config=""
if [ "$tour" = 1 ]; then
  step "Starting the video service stand-in (HTTPS on loopback, its own certificate authority)"
  mkdir -p "$tree/videoservice"
  "$build/standins/videoservice/videoservice" --port 0 --root "$tree/videoservice" --account demo demo-password \
    > "$tree/videoservice.out" 2>&1 &
  video_pid=$!
  video_port=$(port_of "$tree/videoservice.out" "video service")
  echo "https://127.0.0.1:$video_port/ (authority $tree/videoservice/ca.pem)"
  video_config="    VideoLoginURL = \"https://127.0.0.1:$video_port/youtube/accounts/ClientLogin\";
    VideoUploadURL = \"https://127.0.0.1:$video_port/feeds/api/users/default/uploads\";
    VideoCAFile = \"$tree/videoservice/ca.pem\";"
fi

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
$video_config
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
if [ "$tour" = 1 ]; then
  [ "$interface" = 1 ] || { echo "run.sh: this build has no user-interface stand-in for the tour" >&2; exit 2; }
  session=$root/interface/sessions/tour.session
  # The home named on the command line: the catalogue's shared home, under a name that
  # keeps its case.
  cp "$tree/catalogue/homes/7.home" "$VELMORA_APP_DIR/Homes/Start Home.home"
  # A link file as a web page offers it: the catalogue's Writing Desk (component 31)
  # shared as a product.
  printf 'version 1.00\nKVRLink { LinkType = "ProductShare"; ProductShareData { Code = "CAPXHMDPDFHYM"; } }\n' \
    > "$VELMORA_APP_DIR/Homes/Writing Desk.kvrlink"
  # Slides: pictures in the three formats (ImageMagick draws them), with fades, a movie, and
  # a last slide that pauses for the tip of the "Tips" database; the slideshow's quick start
  # plays that last one (slot 4) alone.
  slides=$VELMORA_APP_DIR/Data/Slides
  mkdir -p "$slides" "$VELMORA_APP_DIR/Data/Tips"
  convert -size 64x48 xc:navy BMP3:"$slides/a.bmp"
  convert -size 64x48 xc:orange "$slides/b.jpg"
  convert -size 64x48 xc:green "$slides/c.pcx"
  printf 'a movie' > "$slides/d.avi"
  convert -size 64x48 xc:purple BMP3:"$slides/e.bmp"
  convert -size 64x48 xc:yellow BMP3:"$VELMORA_APP_DIR/Data/Tips/tip.bmp"
  cat > "$slides/SlideshowConfig.txt" <<'SLIDES'
version 1.00
Slideshow
{
  DefFadeTime = 0.1;
  DefShowTime = 0.5;
  Slide(Picture) { FileName = "a.bmp"; Order = 0; ShowTime = 0.5; }
  Slide(Picture) { FileName = "b.jpg"; Order = 1; ShowTime = 0.5; FadeIn = "Fade"; FadeInTime = 0.2; FadeOut = "Fade"; FadeOutTime = 0.2; }
  Slide(Picture) { FileName = "c.pcx"; Order = 2; ShowTime = 0.5; FadeOut = "CrossFade"; FadeOutTime = 0.2; }
  Slide(Movie) { FileName = "d.avi"; Order = 3; FadeOut = "CrossFade"; FadeOutTime = 0.2; }
  Slide(Picture) { FileName = "e.bmp"; Order = 4; ShowTime = 0.5; FadeIn = "Fade"; FadeInTime = 0.1; ShowBuild = 1; }
}
SLIDES
  # A video for the upload.
  mkdir -p "$VELMORA_DOCUMENTS_DIR/Velmora/Videos"
  head -c 65536 /dev/urandom > "$VELMORA_DOCUMENTS_DIR/Velmora/Videos/tour.mp4"
  # A test plug-in whose tests the tour runs in the program.
  mkdir -p "$VELMORA_APP_DIR/Plugins/UnitTests"
  cp "$build/KVR/test_plugins/UnitTests/unittests.so" "$VELMORA_APP_DIR/Plugins/UnitTests/"
fi
if [ "$interface" = 1 ]; then
  if [ -z "$session" ]; then session=$root/interface/sessions/demo.session; fi
  # The home goes before the switches: the engine reads a word after a switch with a
  # value as more of that value.
  if [ "$tour" = 1 ]; then args+=("$VELMORA_APP_DIR/Homes/Start Home.home"); fi
  args+=("-Session=$session")
elif [ -n "$session" ]; then
  echo "run.sh: this build has no user-interface stand-in to play $session" >&2; exit 2
fi

status=0
cut_off=0
# The run ends by this time (bash's SECONDS), whatever runs: the launcher, then velmora.
deadline=$((SECONDS + seconds))
# Waits while process $1 runs, until the deadline; fails when it still runs then.
# A session that played to its end on the display leaves the window to the user: it is no
# longer cut off.
wait_until_deadline() {
  while kill -0 "$1" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ] &&
       ! grep -q 'session finished; the window stays' "$VELMORA_APP_DIR/KVRLog.txt" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
}
if [ "$launcher" = 1 ]; then
  ln -sf "$root/$build/launcher/app/velmoraLauncher" "$VELMORA_APP_DIR/velmoraLauncher"
  # The launcher passes switches on to velmora, the session among them. With the demo
  # account's credentials it checks for updates, then starts velmora by itself (without
  # them velmora starts when the user presses START); the launcher and velmora take the
  # credentials from their environment, never from their command line.
  launcher_args=("${args[@]}")
  step "Running velmoraLauncher ${args[*]} (it shows its window, then starts velmora)"
  # The launcher's windows need a display: without one it runs on a private Xvfb. velmora,
  # which the launcher starts, takes the same display, so the virtual one stays until velmora
  # has ended too (the server ends with the command it ran).
  display=()
  if [ -z "${DISPLAY:-}" ] && command -v Xvfb > /dev/null; then
    # Nobody sees that display: a velmora window left for the user after its session has
    # played is ended, as the desktop ends a program.
    display=("$root/scripts/with-xvfb.sh" bash -c '"$@"; code=$?
      while pid=$(pgrep -n -f "^$VELMORA_APP_DIR/velmora( |\$)"); do
        if grep -q "session finished; the window stays" "$VELMORA_APP_DIR/KVRLog.txt" 2>/dev/null; then
          kill -TERM "$pid" 2>/dev/null
        fi
        sleep 0.2
      done
      exit $code' launcher)
  fi
  launcher_status=0
  (cd "$VELMORA_APP_DIR" && VELMORA_LOGIN_USERNAME=1001 VELMORA_LOGIN_PASSWORD=demo-password \
    timeout "$((deadline > SECONDS ? deadline - SECONDS : 1))" "${display[@]}" ./velmoraLauncher "${launcher_args[@]}") ||
    launcher_status=$?
  if [ "$launcher_status" = 124 ]; then
    cut_off=1
    echo "The launcher did not end within $seconds s; it was ended"
  fi
  echo "The launcher has ended; its log: $VELMORA_APPDATA_DIR/Velmora/Log/velmoraLauncher.txt"
  # velmora runs on after the launcher closes: wait for it to play its session.
  main_pid=$(pgrep -n -f "^$VELMORA_APP_DIR/velmora( |$)" || true)
  if [ -n "$main_pid" ]; then
    echo "velmora (process $main_pid) is running its session"
    if ! wait_until_deadline "$main_pid"; then
      cut_off=1
      echo "velmora did not end within $seconds s; ending it"
      kill -TERM "$main_pid" 2>/dev/null || true
      # It ends its session and writes its log before the summary reads it.
      for _ in $(seq 1 300); do kill -0 "$main_pid" 2>/dev/null || break; sleep 0.1; done
    fi
  elif [ -f "$VELMORA_APP_DIR/KVRLog.txt" ]; then
    echo "velmora, which the launcher started, has ended"
  else
    echo "velmora did not start (see the launcher's log)"
  fi
else
  step "Running velmora ${args[*]}"
  # Off-screen unless asked to show the window on the user's display.
  screen=(env -u DISPLAY)
  if [ "$show" = 1 ]; then screen=(env); fi
  (cd "$VELMORA_APP_DIR" && exec "${screen[@]}" "$VELMORA_APP_DIR/velmora" "${args[@]}") > >(tee "$tree/velmora.out") 2>&1 &
  program_pid=$!
  log=$VELMORA_APP_DIR/KVRLog.txt
  if [ "$interface" = 0 ]; then
    # Without the user-interface stand-in nothing plays a session: wait for the start-up
    # to complete, then end the program as the desktop would (SIGTERM).
    echo "(no user-interface stand-in in this build: the program starts, then is told to end)"
    while [ "$SECONDS" -lt "$deadline" ]; do
      grep -q "Init complete" "$log" 2>/dev/null && break
      kill -0 "$program_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$program_pid" 2>/dev/null || true
  fi
  if ! wait_until_deadline "$program_pid"; then
    cut_off=1
    echo "velmora did not end within $seconds s; ending it"
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$program_pid" 2>/dev/null; then echo "velmora did not end after SIGTERM; killing it"; kill -KILL "$program_pid" 2>/dev/null || true; fi
  fi
  wait "$program_pid" || status=$?
  program_pid=""
  if [ "$cut_off" = 1 ]; then echo "velmora ended (exit code $status) after it was told to end"
  else echo "velmora ended with exit code $status"; fi
fi

# A text file as UTF-8: home and settings files are UTF-16LE after FF FE once velmora has
# written them, plain UTF-8 or ASCII when written by hand.
text_of() {
  if [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = fffe ]; then iconv -f UTF-16 -t UTF-8 "$1"; else cat "$1"; fi
}
# The objects of a home file, one line each.
objects_of() {
  text_of "$1" 2>/dev/null | tr -d '\r' | awk '
    /^[[:space:]]*Object[[:space:]]*$/ || /^[[:space:]]*Object[[:space:]]*\{/ { inside = 1; id = ""; asset = ""; at = "" }
    inside && /^[[:space:]]*ID[[:space:]]*=/       { sub(/^[^=]*=[[:space:]]*/, ""); sub(/;.*/, ""); gsub(/"/, ""); id = $0 }
    inside && /^[[:space:]]*Asset[[:space:]]*=/    { sub(/^[^=]*=[[:space:]]*/, ""); sub(/;.*/, ""); asset = $0 }
    inside && /^[[:space:]]*Position[[:space:]]*=/ { sub(/^[^=]*=[[:space:]]*/, ""); sub(/;.*/, ""); at = $0 }
    inside && /^[[:space:]]*\}/ { if (asset != "") printf "  object %s: component %s at %s\n", id, asset, at; inside = 0 }
  '
}

step "What happened"
log=$VELMORA_APP_DIR/KVRLog.txt
# The session as the program played it: its steps and how it ended.
if [ -n "$session" ]; then
  steps=$(grep -m1 -o 'playing a session of [0-9]* steps' "$log" 2>/dev/null | grep -o '[0-9]*' || true)
  # A session the program never began: its steps as the file holds them.
  if [ -z "$steps" ]; then steps=$(grep -cvE '^[[:space:]]*(#|$)' "$session" || true); fi
  failed=$(grep -m1 -o 'session failed: .*' "$log" 2>/dev/null | tr -d '\r' || true)
  interrupted=$(grep -m1 -o 'session interrupted at line [0-9]*' "$log" 2>/dev/null || true)
  unreadable=$(grep -m1 -o 'Unable to read the session: .*' "$log" 2>/dev/null | tr -d '\r' || true)
  # (Under the launcher velmora's exit code is not the script's to see.)
  if { [ -n "$failed" ] || [ -n "$unreadable" ]; } && [ "$status" = 0 ]; then status=1; fi
  if [ -n "$failed" ]; then outcome="it failed (${failed#session failed: })"
  elif [ -n "$unreadable" ]; then outcome="velmora could not read it, so nothing was played (${unreadable#Unable to read the session: })"
  elif [ -n "$interrupted" ] && [ "$cut_off" = 1 ]; then
    outcome="it did not finish: the run was cut off at line ${interrupted##* }, which was interrupted"
  elif [ -n "$interrupted" ]; then outcome="it did not finish: velmora was told to end at line ${interrupted##* }"
  elif grep -q -E 'Interface *: (quitting|session finished)' "$log" 2>/dev/null; then outcome="every step was played"
  elif [ "$cut_off" = 1 ]; then outcome="it did not finish: the run was cut off"
  else
    outcome="it did not finish"
    # (A session that neither played to its end nor failed did not succeed either.)
    if [ "$status" = 0 ]; then status=1; fi
  fi
  echo "The session $session: $(if [ -n "$steps" ]; then plural "$steps" step; else echo "no steps"; fi); $outcome"
fi
if [ -f "$log" ]; then
  # The start-up's core-asset download, in one line.
  core=$(grep -m1 -o 'Core assets: .*' "$log" | tr -d '\r' || true)
  requests=$(grep -c 'CURL returned error' "$log" || true)
  echo "${core:-Core assets: no download at start-up} ($(plural "$requests" "failed request"))"
  echo "The last lines of the program's log $log:"
  tail -n 10 "$log" | tr -d '\r' | sed 's/^/  /'
else
  echo "velmora wrote no log ($log)"
fi
echo "Web service requests:"
grep -v -E '^[0-9]+$' "$tree/webservice.out" | tail -n 10 | sed 's/^/  /' || true
# The files that match, one a line, or "none": a run cut off early or failing early
# has made none of them, which is no reason to end the summary.
list_files() {
  local file any=0
  for file in "$@"; do
    [ -e "$file" ] || continue
    echo "  $file"; any=1
  done
  [ "$any" = 1 ] || echo "  none"
}
echo "Homes folder $VELMORA_APP_DIR/Homes:"
list_files "$VELMORA_APP_DIR"/Homes/*
for home in "$VELMORA_APP_DIR"/Homes/*.home; do
  [ -f "$home" ] || continue
  objects=$(objects_of "$home" || true)
  echo "The home file $home: $(plural "$(printf '%s' "$objects" | grep -c 'object' || true)" object)"
  [ -z "$objects" ] || printf '%s\n' "$objects"
done
echo "Settings: $VELMORA_APP_DIR/Data/Config/config.txt"
step "Outputs of the session"
echo "Printed pages:"; list_files "$VELMORA_DOCUMENTS_DIR"/Velmora/Printed/*.png
echo "Screenshots:"; list_files "$VELMORA_DOCUMENTS_DIR"/Velmora/Screenshots/*.png
echo "Shared homes on the web service:"; list_files "$tree"/catalogue/homeshare/*.home
if [ "$tour" = 1 ]; then
  # The tests write their log in the program's current folder, which is the homes folder
  # once the program has started.
  unit_log=""
  for candidate in "$VELMORA_APP_DIR"/Homes/KVRUnitTests.txt "$VELMORA_APP_DIR"/KVRUnitTests.txt; do
    if [ -f "$candidate" ]; then unit_log=$candidate; break; fi
  done
  echo "Unit-test log (written in the program's current folder, the homes folder): ${unit_log:-none}"
  echo "Requests recorded by the video service ($tree/videoservice/requests.txt):"
  if [ -s "$tree/videoservice/requests.txt" ]; then sed 's/^/  /' "$tree/videoservice/requests.txt"; else echo "  none"; fi
  echo "Preferences saved in config.txt: $(text_of "$VELMORA_APP_DIR/Data/Config/config.txt" 2>/dev/null | tr -d '\r' |
    grep -E '^[[:space:]]*(Units|RenderAPI) =' | tr -s ' ' | tr '\n' ' ')"
fi
if [ "$keep" = 0 ]; then echo "(the tree goes when this script ends; --keep keeps it)"; fi
if [ "$cut_off" = 1 ]; then
  echo "run.sh: the run was cut off after $seconds s (--seconds): it did not finish by itself" >&2
  exit 124
fi
if [ "$status" != 0 ]; then exit "$status"; fi
exit 0
