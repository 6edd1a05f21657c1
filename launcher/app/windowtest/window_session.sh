#!/bin/sh
# Runs on a private X server (DISPLAY) for the launcher's window tests. Environment: LAUNCHER,
# PLATFORM_CHILD, OUT (a folder for results), PAGE_MARK (a line per start-page
# request), DIRECT_PAGE_MARK (a line per start-page request that did not come through
# the proxy), CONFIG (the configuration file; OUT/direct-config.txt is the one
# without a proxy, OUT/offline-config.txt one whose start page is a closed port),
# LAUNCHER_HOME (an empty folder: every launcher runs with it as HOME) and the
# VELMORA_* folders of the test.
#   1. start the launcher and wait until its start page was fetched and drawn;
#   2. post a long status text (two strings) and a progress position to its status form over the
#      window-message bus, as the patch applier does;
#   3. take a screenshot of the screen (OUT/shot.ppm);
#   3a. with the configuration without a proxy in place, click OPTIONS (the command 1000 posted to
#      the form, as the button notifies it), note which of the options dialog's windows are on the
#      bus (OUT/options-windows.txt), take a screenshot (OUT/options.ppm) and accept the dialog with
#      the command 1 (OUT/options-closed.txt): the start page reloads, now without the proxy;
#   4. start a second launcher, which must find the first and end;
#   5. open the options dialog again and close the first launcher with WM_CLOSE to its frame
#      (exit code in OUT/first-exit.txt);
#   6. with the main program's stand-in running (STANDIN), start a launcher with the link file
#      LINK: it hands the file over and ends (OUT/handover.txt);
#   7. start a launcher with credentials: after the connection wait it starts the stand-in
#      (recorded in OUT/started.txt) and closes itself (OUT/autostart.txt);
#   8. with the offline configuration, start a launcher whose internet test probes loopback only:
#      once its page area shows the launcher's own page, a screenshot (OUT/offline.ppm); click its
#      OPTIONS, then the options dialog's "Test internet connection" (the command 1041 posted to its
#      internet page): after the run a screenshot of the test dialog (OUT/inettest.ppm) and where the
#      dialog and the launcher's frame lie (OUT/inettest-place.txt, OUT/frame-place.txt: x y width
#      height); WM_CLOSE over the bus closes the test dialog, then the launcher, cancelling its
#      options dialog (OUT/inettest-exit.txt).

# Nothing here waits for a fixed time: each step waits (bounded) for the state it needs, and one
# that gives up says in OUT/errors.txt what it waited for.

# The record file of the first window whose record holds a line matching $1, waited for up to 60 s.
wait_window() {
  found=""
  until=$(($(date +%s) + 60))
  while [ -z "$found" ] && [ "$(date +%s)" -lt $until ]; do
    found=$(grep -l "$1" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1)
    [ -n "$found" ] || sleep 0.1
  done
  [ -n "$found" ] || echo "no window record matching '$1' within 60 s" >>"$OUT/errors.txt"
  echo "$found"
}

# The record file of process $1's first window whose record holds a line matching $2, waited for
# up to 60 s.
wait_own_window() {
  found=""
  until=$(($(date +%s) + 60))
  while [ -z "$found" ] && [ "$(date +%s)" -lt $until ]; do
    found=$(grep -l "^pid	$1\$" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | xargs -r grep -l "$2" | head -n 1)
    [ -n "$found" ] || sleep 0.1
  done
  [ -n "$found" ] || echo "no window record of process $1 matching '$2' within 60 s" >>"$OUT/errors.txt"
  echo "$found"
}

# A screenshot of the whole screen in $1 once the screen has settled: two shots a quarter of a
# second apart are the same (a page drawn, a posted change painted), for up to 30 s.
settled_shot() {
  next="$(dirname "$1")/next-$(basename "$1")"
  import -depth 8 -window root "$1"
  until=$(($(date +%s) + 30))
  while [ "$(date +%s)" -lt $until ]; do
    sleep 0.25
    import -depth 8 -window root "$next"
    if cmp -s "$1" "$next"; then
      rm -f "$next"
      return
    fi
    mv "$next" "$1"
  done
  echo "the screen did not settle within 30 s for $(basename "$1")" >>"$OUT/errors.txt"
}

# A screenshot in $2 of the screen once it differs from picture $1 (a change asked for is being
# painted), up to 30 s, and has settled.
changed_shot() {
  until=$(($(date +%s) + 30))
  changed=0
  while [ $changed = 0 ] && [ "$(date +%s)" -lt $until ]; do
    import -depth 8 -window root "$2"
    if cmp -s "$1" "$2"; then sleep 0.25; else changed=1; fi
  done
  [ $changed = 1 ] || echo "the screen did not change within 30 s for $(basename "$2")" >>"$OUT/errors.txt"
  settled_shot "$2"
}

# The colour of pixel ($2, $3) of picture $1: "srgb(r,g,b)".
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# Waits up to 60 s until the launcher's page area (the window is centred on the screen) shows
# the colour $1, low in the page; $2 names the page in the error line.
wait_page_colour() {
  until=$(($(date +%s) + 60))
  while [ "$(date +%s)" -lt $until ]; do
    import -depth 8 -window root "$OUT/page.ppm"
    [ "$(pixel "$OUT/page.ppm" 640 600)" = "$1" ] && return
    sleep 0.25
  done
  echo "$2 was not drawn within 60 s" >>"$OUT/errors.txt"
}

# Closes the launcher of process $1 with WM_CLOSE to its frame over the bus, waits up to 30 s
# and writes its exit code to $2 ($3: the error line when the post fails).
close_launcher() {
  frame=$(grep -l "^class	velmoraLauncherFrame" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1)
  "$PLATFORM_CHILD" post "$(basename "$frame" .window)" 16 0 0 || echo "$3" >>"$OUT/errors.txt"
  i=0
  while kill -0 "$1" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  kill "$1" 2>/dev/null
  wait "$1"
  echo $? >"$2"
}

# Where the top-level window titled $1 lies: "x y width height".
place() {
  xwininfo -name "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}

# Every launcher runs with the empty home folder; the tools of this script keep the caller's.
HOME="$LAUNCHER_HOME" "$LAUNCHER" >"$OUT/first.log" 2>&1 &
first=$!
i=0
while [ ! -e "$PAGE_MARK" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$PAGE_MARK" ] || echo "no start page request" >>"$OUT/errors.txt"
form=$(basename "$(wait_window "^class	velmoraLauncherForm")" .window)
wait_page_colour "srgb(42,127,212)" "the start page"
settled_shot "$OUT/page.ppm"
"$PLATFORM_CHILD" post "$form" 1280 32 31 || echo "status post failed" >>"$OUT/errors.txt"
"$PLATFORM_CHILD" post "$form" 1281 0 1000 || echo "range post failed" >>"$OUT/errors.txt"
"$PLATFORM_CHILD" post "$form" 1282 400 0 || echo "progress post failed" >>"$OUT/errors.txt"
changed_shot "$OUT/page.ppm" "$OUT/shot.ppm"

titled() { grep -l "^title	$1\$" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1; }
cp "$OUT/direct-config.txt" "$CONFIG"
"$PLATFORM_CHILD" post "$form" 273 1000 0 || echo "options click post failed" >>"$OUT/errors.txt"
options=""
i=0
while [ -z "$options" ] && [ $i -lt 600 ]; do
  options=$(titled OPTIONS)
  [ -n "$options" ] || sleep 0.1
  i=$((i + 1))
done
[ -n "$options" ] || echo "the options dialog did not open within 60 s" >>"$OUT/errors.txt"
for title in OPTIONS velmoraLauncherOptionsTabsControl velmoraLauncherInternetSettingsTab; do
  [ -n "$(titled $title)" ] && echo "$title" >>"$OUT/options-windows.txt"
done
changed_shot "$OUT/shot.ppm" "$OUT/options.ppm"
echo "OK in OPTIONS" >>"$PAGE_MARK.ok"
"$PLATFORM_CHILD" post "$(basename "$options" .window)" 273 1 0 || echo "options OK post failed" >>"$OUT/errors.txt"
i=0
while [ -n "$(titled OPTIONS)" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -z "$(titled OPTIONS)" ] && echo closed >"$OUT/options-closed.txt"
# The page asked for after OK comes directly (the first may have been asked for through the
# proxy more than once, so a count of all requests does not tell).
i=0
while [ ! -e "$DIRECT_PAGE_MARK" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$DIRECT_PAGE_MARK" ] || echo "no start page request after OK" >>"$OUT/errors.txt"
timeout 120 env HOME="$LAUNCHER_HOME" "$LAUNCHER" >"$OUT/second.log" 2>&1
echo $? >"$OUT/second.txt"
if kill -0 $first 2>/dev/null; then echo alive >"$OUT/first.txt"; fi
# The frame closes also while the options dialog is open (it is cancelled first).
"$PLATFORM_CHILD" post "$form" 273 1000 0 || echo "second options click post failed" >>"$OUT/errors.txt"
i=0
while [ -z "$(titled OPTIONS)" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -n "$(titled OPTIONS)" ] || echo "options dialog did not open again" >>"$OUT/errors.txt"
close_launcher $first "$OUT/first-exit.txt" "close post failed"

VELMORA_STANDIN_RECORD="$OUT/running.txt" VELMORA_STANDIN_SERVE=120 "$STANDIN" -StartKVR &
main=$!
i=0
while ! grep -q serving "$OUT/running.txt" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
timeout 120 env HOME="$LAUNCHER_HOME" "$LAUNCHER" "$LINK" >"$OUT/handover.log" 2>&1
echo $? >"$OUT/handover.txt"
pyx=$(grep -l "^class	PYX" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1)
"$PLATFORM_CHILD" post "$(basename "$pyx" .window)" 16 0 0 || echo "main close post failed" >>"$OUT/errors.txt"
wait $main

VELMORA_STANDIN_RECORD="$OUT/started.txt" timeout 120 env HOME="$LAUNCHER_HOME" "$LAUNCHER" Username=u Password=p -Demo \
  >"$OUT/autostart.log" 2>&1
echo $? >"$OUT/autostart.txt"

cp "$OUT/offline-config.txt" "$CONFIG"
VELMORA_INTERNET_TEST_HOSTS=localhost HOME="$LAUNCHER_HOME" "$LAUNCHER" >"$OUT/inettest.log" 2>&1 &
tester=$!
testerForm=$(wait_own_window $tester "^class	velmoraLauncherForm")
# The start page's service is down: the page area shows the launcher's own page (its background
# #eef2f8 low in the page area).
wait_page_colour "srgb(238,242,248)" "the launcher's own page"
cp "$OUT/page.ppm" "$OUT/offline.ppm"
"$PLATFORM_CHILD" post "$(basename "$testerForm" .window)" 273 1000 0 || echo "tester options click post failed" >>"$OUT/errors.txt"
page=$(wait_own_window $tester "^title	velmoraLauncherInternetSettingsTab\$")
[ -n "$page" ] || echo "no internet page" >>"$OUT/errors.txt"
"$PLATFORM_CHILD" post "$(basename "$page" .window)" 273 1041 0 || echo "test button post failed" >>"$OUT/errors.txt"
dialog=$(wait_own_window $tester "^title	Testing")
[ -n "$dialog" ] || echo "no internet test dialog" >>"$OUT/errors.txt"
# Shots of the dialog until its verdict is drawn (dark text where the verdict goes below eight
# rows: 500 x 150 pixels from 21, 236), 30 s at most; the test checks the last one.
i=0
while [ $i -lt 30 ]; do
  sleep 1
  if import -depth 8 -window "Testing internet connection..." "$OUT/inettest.ppm" 2>/dev/null; then
    darkest=$(convert "$OUT/inettest.ppm" -crop 500x150+21+236 -colorspace gray -format '%[fx:int(minima*255)]' info:)
    [ "${darkest:-255}" -lt 128 ] && break
  fi
  i=$((i + 1))
done
[ $i -lt 30 ] || echo "the internet test's verdict was not drawn within 30 s" >>"$OUT/errors.txt"
[ -e "$OUT/inettest.ppm" ] || echo "no test dialog shot" >>"$OUT/errors.txt"
place "Testing internet connection..." >"$OUT/inettest-place.txt"
place "Velmora Launcher" >"$OUT/frame-place.txt"
"$PLATFORM_CHILD" post "$(basename "$dialog" .window)" 16 0 0 || echo "test dialog close post failed" >>"$OUT/errors.txt"
i=0
while grep -q "^title	Testing" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
close_launcher $tester "$OUT/inettest-exit.txt" "tester close post failed"

exit 0
