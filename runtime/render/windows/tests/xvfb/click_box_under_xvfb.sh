#!/usr/bin/env bash
# Starts the launcher from a copy of the program folder on a virtual X display, clicks a box of the
# Showcase skin with xdotool and waits for the line its script click handler prints on the debug console
# (the console prints to standard error once "c:/printf.txt" exists on the mapped drive).
# With a display the console starts hidden: F2 (a debug key of every window) shows it.
# Arguments: the program folder, the launcher helper script (launcher_window.sh). Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
launcher_helper=$2
source "$launcher_helper"
prepare_launcher_run "$program_folder" xdotool xwininfo

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
source "$2"
start_launcher "$work"
find_launcher_window 90
echo "launcher window $window"
# The "classroom" box lies at (240, 110) to (400, 230) of the client area. The pointer goes there first,
# so the key reaches the window; F2 is pressed once (a second press would hide the console again).
xdotool mousemove --window "$window" 300 170
sleep 0.5
xdotool key F2
attempt=0
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  attempt=$((attempt + 1))
  kill -0 "$launcher" 2>/dev/null || { echo "the launcher ended early" >&2; break; }
  xdotool mousemove --window "$window" 300 170
  # A shown console has printed the lines that waited for it; none yet means the key was lost.
  if [ $((attempt % 10)) -eq 0 ] && ! grep -q '^ *[0-9]' "$work/out.txt"; then xdotool key F2; fi
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  for _ in $(seq 1 10); do
    if grep -q "box clicked: classroom" "$work/out.txt"; then
      echo "the click handler ran:"
      grep "box clicked" "$work/out.txt"
      exit 0
    fi
    sleep 0.1
  done
done
echo "the click handler did not run" >&2
cat "$work/out.txt" >&2
exit 1
INSIDE

# Other test runs may hold virtual displays too: start the search for a free one at a number of our own.
# The time limit stays under the test's own (240 s): when it strikes, timeout signals its whole process
# group, so the display server and the launcher go with the script.
echo "starting the virtual display"
timeout -k 10 210 xvfb-run -a -n $((700 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$launcher_helper"
