#!/bin/sh
# Runs inside xvfb-run for the launcher's window test. Environment: LAUNCHER,
# PLATFORM_CHILD, OUT (a folder for results), PAGE_MARK (appears once the
# start page was served) and the VELMORA_* folders of the test.
#   1. start the launcher and wait until its start page was fetched and drawn;
#   2. post a status text and a progress position to its status form over the
#      window-message bus, as the patch applier does;
#   3. take a screenshot of the screen (OUT/shot.ppm);
#   3a. click OPTIONS (the command 1000 posted to the form, as the button notifies it), note which
#      of the options dialog's windows are on the bus (OUT/options-windows.txt), take a screenshot
#      (OUT/options.ppm) and cancel the dialog with the command 2 (OUT/options-closed.txt);
#   4. start a second launcher, which must find the first and end;
#   5. open the options dialog again and close the first launcher with WM_CLOSE to its frame
#      (exit code in OUT/first-exit.txt);
#   6. with the main program's stand-in running (STANDIN), start a launcher with the link file
#      LINK: it hands the file over and ends (OUT/handover.txt);
#   7. start a launcher with credentials: after the connection wait it starts the stand-in
#      (recorded in OUT/started.txt) and closes itself (OUT/autostart.txt).
"$LAUNCHER" >"$OUT/first.log" 2>&1 &
first=$!
i=0
while [ ! -e "$PAGE_MARK" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$PAGE_MARK" ] || echo "no start page request" >>"$OUT/errors.txt"
form=""
i=0
while [ -z "$form" ] && [ $i -lt 600 ]; do
  form=$(grep -l "^class	velmoraLauncherForm" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1)
  [ -n "$form" ] || sleep 0.1
  i=$((i + 1))
done
form=$(basename "$form" .window)
sleep 4
"$PLATFORM_CHILD" post "$form" 1280 127 0 || echo "status post failed" >>"$OUT/errors.txt"
"$PLATFORM_CHILD" post "$form" 1281 0 1000 || echo "range post failed" >>"$OUT/errors.txt"
"$PLATFORM_CHILD" post "$form" 1282 400 0 || echo "progress post failed" >>"$OUT/errors.txt"
sleep 2
import -depth 8 -window root "$OUT/shot.ppm"

titled() { grep -l "^title	$1\$" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1; }
"$PLATFORM_CHILD" post "$form" 273 1000 0 || echo "options click post failed" >>"$OUT/errors.txt"
options=""
i=0
while [ -z "$options" ] && [ $i -lt 600 ]; do
  options=$(titled OPTIONS)
  [ -n "$options" ] || sleep 0.1
  i=$((i + 1))
done
for title in OPTIONS velmoraLauncherOptionsTabsControl velmoraLauncherInternetSettingsTab; do
  [ -n "$(titled $title)" ] && echo "$title" >>"$OUT/options-windows.txt"
done
sleep 3
import -depth 8 -window root "$OUT/options.ppm"
"$PLATFORM_CHILD" post "$(basename "$options" .window)" 273 2 0 || echo "options cancel post failed" >>"$OUT/errors.txt"
i=0
while [ -n "$(titled OPTIONS)" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -z "$(titled OPTIONS)" ] && echo closed >"$OUT/options-closed.txt"
timeout 120 "$LAUNCHER" >"$OUT/second.log" 2>&1
echo $? >"$OUT/second.txt"
if kill -0 $first 2>/dev/null; then echo alive >"$OUT/first.txt"; fi
# The frame closes also while the options dialog is open (it is cancelled first).
"$PLATFORM_CHILD" post "$form" 273 1000 0 || echo "second options click post failed" >>"$OUT/errors.txt"
i=0
while [ -z "$(titled OPTIONS)" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -n "$(titled OPTIONS)" ] || echo "options dialog did not open again" >>"$OUT/errors.txt"
frame=$(grep -l "^class	velmoraLauncherFrame" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1)
"$PLATFORM_CHILD" post "$(basename "$frame" .window)" 16 0 0 || echo "close post failed" >>"$OUT/errors.txt"
i=0
while kill -0 $first 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
kill $first 2>/dev/null
wait $first
echo $? >"$OUT/first-exit.txt"

VELMORA_STANDIN_RECORD="$OUT/running.txt" VELMORA_STANDIN_SERVE=120 "$STANDIN" -StartKVR &
main=$!
i=0
while ! grep -q serving "$OUT/running.txt" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
timeout 120 "$LAUNCHER" "$LINK" >"$OUT/handover.log" 2>&1
echo $? >"$OUT/handover.txt"
pyx=$(grep -l "^class	PYX" "$VELMORA_RUNTIME_DIR"/windows/*.window 2>/dev/null | head -n 1)
"$PLATFORM_CHILD" post "$(basename "$pyx" .window)" 16 0 0 || echo "main close post failed" >>"$OUT/errors.txt"
wait $main

VELMORA_STANDIN_RECORD="$OUT/started.txt" timeout 120 "$LAUNCHER" Username=u Password=p -Demo >"$OUT/autostart.log" 2>&1
echo $? >"$OUT/autostart.txt"
exit 0
