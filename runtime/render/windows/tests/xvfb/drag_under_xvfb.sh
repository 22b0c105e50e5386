#!/usr/bin/env bash
# Under a virtual X display: the drag probe window (drag_probe.cpp). xdotool moves the pointer over the
# probe element, whose OnMouseMove prints; drags the element that drags itself and the one that drags
# its parent by a press, moves and a release; a screenshot shows each at its new place; after the
# release a further move drags nothing.
# Arguments: the probe program and the shared helper (integration/tests/xvfb/probe_window.sh).
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
probe=$1
helper=$2
source "$helper"
prepare_probe_run "$(cd "$(dirname "$0")" && pwd)/lsan.supp" xdotool import convert

begin_inside_script
cat >> "$work/inside.sh" <<'INSIDE'
# Waits by time (each X tool call may take a good part of a second on a busy machine).
wait_for() {
  local deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -qx -- "$1" "$work/out.txt" && return 0
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "no line '$1' within $2 s"
}
# Waits until the last "dragging" line is the one given.
wait_until_last() {
  local deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(grep '^dragging ' "$work/out.txt" | tail -n 1)" = "$1" ] && return 0
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the last drag line is not '$1' within $2 s"
}
# The colour of a screen pixel (from a fresh screenshot) named by its channels: each channel is high
# (above 200) or low (below 56), so 16-bit colours widened either way give the same name.
pixel() {
  import -window root "$work/shot.png"
  convert "$work/shot.png" -format '%[fx:int(255*p{'"$1"','"$2"'}.r)] %[fx:int(255*p{'"$1"','"$2"'}.g)] %[fx:int(255*p{'"$1"','"$2"'}.b)]' info: |
    awk '{ n = ""; for (i = 1; i <= 3; i++) n = n ($i > 200 ? "1" : $i < 56 ? "0" : "?"); print n }'
}
# Waits until the screen shows the colour (100 red, 001 blue, 111 white) at a point of the client area.
wait_for_colour() {
  local deadline=$((SECONDS + 20)) seen=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    seen=$(pixel $((X + $1)) $((Y + $2)))
    [ "$seen" = "$3" ] && return 0
    sleep 0.3
  done
  fail "the window shows $seen at $1,$2, not $3"
}
# A drag of the named element: press at (x, y), wait until the window drags it, move by (dx, dy) in
# steps, release, wait until the drag ended.
drag() {
  xdotool mousemove --window "$window" "$2" "$3"
  sleep 0.5
  xdotool mousedown 1
  wait_until_last "dragging $1" 30
  for step in 1 2 3 4; do
    xdotool mousemove --window "$window" $(($2 + $4 * step / 4)) $(($3 + $5 * step / 4))
    sleep 0.2
  done
  sleep 0.3
  xdotool mouseup 1
  wait_until_last "dragging none" 30
}

wait_for ready 60
window=$(find_window dragprobe 40)
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "probe window $window at $X,$Y"
wait_for "pos mover 20 20" 30
wait_for_colour 25 25 100

# Movement over the probe element (client 20,200 to 120,260) reaches its OnMouseMove.
xdotool mousemove --window "$window" 30 210
sleep 0.3
xdotool mousemove --window "$window" 60 230
deadline=$((SECONDS + 20))
until grep -q '^OnMouseMove ' "$work/out.txt"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "OnMouseMove did not run"
  xdotool mousemove --window "$window" $((40 + SECONDS % 20)) 230
  sleep 0.2
done
echo "$(grep -m1 '^OnMouseMove ' "$work/out.txt")"

# drag(self): the red element (20,20 to 80,60) follows the pointer by +60,+48.
drag mover 40 40 60 48
wait_for "pos mover 80 68" 30
wait_for_colour 135 100 100
wait_for_colour 25 25 111
echo "drag(self) moved the element to 80,68"

# After the release a further move drags nothing.
lines=$(grep -c '^pos mover' "$work/out.txt")
xdotool mousemove --window "$window" 150 150
sleep 0.3
xdotool mousemove --window "$window" 170 180
sleep 1.5
[ "$(grep -c '^pos mover' "$work/out.txt")" = "$lines" ] || fail "the element moved after the release"
echo "after the release the element stays"

# drag(parent): the green grip (client 210,110 to 250,140) moves its blue parent by +20,+24.
drag grip 220 120 20 24
wait_for "pos frame 220 124" 30
[ "$(grep -c '^pos grip' "$work/out.txt")" = 1 ] || fail "the grip moved inside its parent"
wait_for_colour 365 240 001
wait_for_colour 205 105 111
echo "drag(parent) moved the parent to 220,124"
exit 0
INSIDE

run_on_display $((500 + $$ % 200)) 210 "$work/inside.sh" "$work" "$probe" "$helper"
