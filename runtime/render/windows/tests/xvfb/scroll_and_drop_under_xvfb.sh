#!/usr/bin/env bash
# Starts the launcher with the Showcase skin on a virtual X display. Its notice board (a long text at
# 430, 250, 190 x 110) shows the built-in vertical scroll bar: xdotool turns the mouse wheel over the bar
# and drags its thumb, and screenshots show the thumb and the text move and come back. Then files are
# dropped on the window over XDND (the drop tool), and the window's drop handler prints their names:
# the Chinese name as the same characters, a name without a GBK form left out with a note.
# Arguments: the program folder, the launcher helper script (launcher_window.sh), the drop tool.
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
launcher_helper=$2
drop_tool=$3
source "$launcher_helper"
prepare_launcher_run "$program_folder" xdotool import convert compare
mkdir -p "$work/files"
touch "$work/files/课文 notes.txt" "$work/files/plain.txt" "$work/files/smile-😀.txt"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
drop_tool=$3
source "$2"
start_launcher "$work"
find_launcher_window 90
echo "launcher window $window"

# The bar is 16 wide at the board's right edge (x 604..619); its buttons are 17 high, so the track runs
# from y 267 to 342. Column 607 crosses the thumb's body beside its grip: the thumb is drawn darker
# than the track (red below 200 of 255) in every look, normal, under the pointer or pressed.
track_top=267
shot() { import -silent -window "$window" "png:$work/$1.png"; }
# thumb NAME: "top bottom" of the thumb in screenshot NAME, or "none".
thumb() {
  convert "$work/$1.png" -crop 1x76+607+$track_top +repage -depth 8 txt:- |
    awk -v base=$track_top 'NR > 1 { split($2, c, /[(,]/); if (c[2] + 0 < 200) { if (top == "") top = NR - 2; bottom = NR - 2 } }
      END { if (top == "") print "none"; else print top + base, bottom + base }'
}
# same A B: the board's text (left of the bar) looks the same in screenshots A and B.
same() {
  convert "$work/$1.png" -crop 170x110+430+250 +repage "$work/$1-text.png"
  convert "$work/$2.png" -crop 170x110+430+250 +repage "$work/$2-text.png"
  [ "$(compare -metric AE "$work/$1-text.png" "$work/$2-text.png" null: 2>&1 || true)" = 0 ]
}
# settle NAME: takes screenshots until two in a row show the thumb at the same place; NAME keeps the
# last one and $top the thumb's top.
settle() {
  local last="" now deadline=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$deadline" ]; do
    shot "$1"
    now=$(thumb "$1")
    if [ "$now" != none ] && [ "$now" = "$last" ]; then top=${now% *}; return 0; fi
    last=$now
    sleep 0.1
  done
  echo "the thumb did not come to rest (last seen: $last)" >&2
  return 1
}

# The bar appears with its thumb at the top of the track.
settle start
start_top=$top
read -r _ start_bottom <<<"$(thumb start)"
echo "thumb at $start_top..$start_bottom"
[ "$start_top" -eq "$track_top" ] || { echo "the thumb does not start at the top of the track" >&2; exit 1; }
[ $((start_bottom - start_top + 1)) -ge 12 ] || { echo "the thumb is shorter than 12 pixels" >&2; exit 1; }

# The wheel over the bar: one notch down scrolls the text and moves the thumb down, one notch up
# brings both back exactly.
xdotool mousemove --window "$window" 612 330
sleep 0.3
xdotool click 5
settle wheeled
echo "one notch down: thumb at $top"
[ "$top" -gt "$start_top" ] || { echo "the wheel did not move the thumb" >&2; exit 1; }
! same start wheeled || { echo "the wheel did not scroll the text" >&2; exit 1; }
xdotool click 4
settle back
echo "one notch up: thumb at $top"
[ "$top" -eq "$start_top" ] || { echo "the wheel did not bring the thumb back" >&2; exit 1; }
same start back || { echo "the wheel did not bring the text back" >&2; exit 1; }

# The thumb dragged 20 pixels down in small steps follows the pointer to the pixel (1 for rounding),
# and dragged back it returns the view to the start.
drag() {
  local from=$1 steps=$2 step=$3 y
  y=$from
  xdotool mousemove --window "$window" 612 "$y"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  for _ in $(seq 1 "$steps"); do
    y=$((y + step))
    xdotool mousemove --window "$window" 612 "$y"
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
}
drag $((start_top + 8)) 4 5
settle dragged
echo "dragged 20 down: thumb at $top"
moved=$((top - start_top))
[ "$moved" -ge 19 ] && [ "$moved" -le 20 ] || { echo "the thumb moved $moved pixels, not 20" >&2; exit 1; }
! same start dragged || { echo "dragging the thumb did not scroll the text" >&2; exit 1; }
drag $((top + 8)) 4 -6
settle dragged_back
echo "dragged back: thumb at $top"
[ "$top" -eq "$start_top" ] || { echo "dragging back did not bring the thumb to the top" >&2; exit 1; }
same start dragged_back || { echo "dragging back did not bring the text back" >&2; exit 1; }

# Files dropped on the window reach its script: the console shows it (F2), then the drop prints each
# name that has a GBK form.
xdotool mousemove --window "$window" 300 170
sleep 0.3
xdotool key --window "$window" F2
wait_for_line "args:"
eval "$(xdotool getwindowgeometry --shell "$window")"
"$drop_tool" "$window" $((X + 300)) $((Y + 300)) \
  "$work/files/smile-😀.txt" "$work/files/课文 notes.txt" "$work/files/plain.txt"
wait_for_line "$work/files/课文 notes.txt"
wait_for_line "$work/files/plain.txt"
grep -q -F "dropped file without a GBK name left out: $work/files/smile-😀.txt" "$work/out.txt" ||
  { echo "the name without a GBK form was not reported" >&2; exit 1; }
! grep -F "smile-" "$work/out.txt" | grep -v -q "left out" || { echo "the script was handed a name without a GBK form" >&2; exit 1; }
echo "the script printed the dropped names:"
grep -F "$work/files/" "$work/out.txt"
INSIDE

echo "starting the virtual display"
timeout -k 10 210 xvfb-run -a -n $((300 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$launcher_helper" "$drop_tool"
