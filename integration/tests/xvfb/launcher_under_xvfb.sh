#!/usr/bin/env bash
# Starts the launcher from a copy of the program folder on a virtual X display, finds its window with
# the X tools, takes a screenshot, asks the window to close and checks that the program ends normally.
# Arguments: the program folder, the close tool. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
close_tool=$2
source "$(dirname "$0")/launcher_window.sh"
prepare_launcher_run "$program_folder" xdotool xwininfo import convert

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
close_tool=$2
source "$3"
start_launcher "$work"
find_launcher_window 90
# The window paints its white background: wait (the machine may be busy) until the screen shows it.
mean=0
deadline=$((SECONDS + 20))
while [ "$SECONDS" -lt "$deadline" ]; do
  import -window root "$work/screen.png" || true
  mean=$(convert "$work/screen.png" -format '%[fx:mean]' info: 2>/dev/null || echo 0)
  awk -v m="$mean" 'BEGIN { exit !(m > 0.01) }' && break
  sleep 0.25
done
echo "window $window ($(xdotool getwindowname "$window")), screenshot mean $mean"
if ! awk -v m="$mean" 'BEGIN { exit !(m > 0.01) }'; then
  echo "the screenshot shows nothing" >&2
  xwininfo -root -tree >&2
  cat "$work/out.txt" >&2
  exit 1
fi
# The Showcase skin centres its window on the 1024 x 768 screen (the frame may shift it a little).
read -r left top width height < <(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
echo "window at $left,$top size ${width}x${height}"
awk -v l="$left" -v t="$top" -v w="$width" -v h="$height" \
  'BEGIN { cx = l + w / 2; cy = t + h / 2; exit !(cx > 496 && cx < 528 && cy > 368 && cy < 400) }' ||
  { echo "the window is not centred" >&2; exit 1; }
"$close_tool" "$window"
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$launcher" 2>/dev/null; then
  echo "the launcher did not end after the close request" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
status=0
trap - EXIT
wait "$launcher" || status=$?
[ "$status" -eq 0 ] || { echo "the launcher ended with $status" >&2; cat "$work/out.txt" >&2; }
grep -q "the runtime ended with state 2" "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
exit "$status"
INSIDE

# Other test runs may hold virtual displays too: start the search for a free one at a number of our own.
# The time limit stays under the test's own (240 s): when it strikes, timeout signals its whole process
# group, so the display server and the launcher go with the script.
echo "starting the virtual display"
timeout -k 10 210 xvfb-run -a -n $((200 + $$ % 500)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$close_tool" "$(dirname "$0")/launcher_window.sh"
