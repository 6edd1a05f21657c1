#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) and ends the server with it.
#   scripts/with-xvfb.sh [-s WIDTHxHEIGHTxDEPTH] command [argument...]
# The server picks a display number no other server holds (-displayfd: it names the number
# once it accepts clients), so runs side by side never share or race for one; DISPLAY names it
# for the command. The exit code is the command's; 125 when no server started (the reason on
# the standard error). A TERM or INT (a time-out around this script) ends the command first.
set -uo pipefail
screen=1280x1024x24
if [ "${1:-}" = -s ]; then
  screen=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: with-xvfb.sh [-s WIDTHxHEIGHTxDEPTH] command [argument...]" >&2
  exit 2
fi
if ! command -v Xvfb > /dev/null; then
  echo "with-xvfb.sh: Xvfb is not installed" >&2
  exit 125
fi
scratch=$(mktemp -d)
server=""
command_pid=""
finish() {
  [ -n "$command_pid" ] && kill "$command_pid" 2> /dev/null
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
  fi
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

exec 3> "$scratch/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 2> "$scratch/xvfb.log" &
server=$!
exec 3>&-
# The number comes as one line once the server accepts clients; 60 s at most.
for _ in $(seq 600); do
  [ "$(wc -l < "$scratch/display")" -ge 1 ] && break
  kill -0 "$server" 2> /dev/null || break
  sleep 0.1
done
number=$(head -n 1 "$scratch/display")
if [ -z "$number" ]; then
  if kill -0 "$server" 2> /dev/null; then
    echo "with-xvfb.sh: Xvfb did not name its display within 60 s" >&2
  else
    echo "with-xvfb.sh: Xvfb ended before it named its display: $(tail -n 3 "$scratch/xvfb.log")" >&2
  fi
  exit 125
fi
DISPLAY=":$number" "$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
