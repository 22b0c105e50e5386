#!/usr/bin/env bash
# Starts the launcher with the Showcase skin on a virtual X display and checks its text: the title band
# shows letters, xdotool types "中a" into the name field (the program stopped while the keys are pressed,
# so that it reads them late) and Enter makes the field's handler print it
# (its GBK bytes are checked), and text goes both ways through the X clipboard (xclip).
# Arguments: the program folder, the launcher helper script (launcher_window.sh). Exit 77 (skipped) when a
# tool is missing.
set -euo pipefail
program_folder=$1
launcher_helper=$2
source "$launcher_helper"
prepare_launcher_run "$program_folder" xdotool xwininfo xclip import convert iconv xxd

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
source "$2"
start_launcher "$work"
find_launcher_window 90
echo "launcher window $window"

# The title band (#2b4c7e) shows white letters once the skin has painted.
deadline=$((SECONDS + 30))
letters=0
while [ "$SECONDS" -lt "$deadline" ]; do
  import -window "$window" "$work/screen.png" 2>/dev/null || true
  # The window shows 565 colours widened without bit replication: white arrives as (248, 252, 248).
  letters=$(convert "$work/screen.png" -crop 300x30+40+14 +repage -colorspace gray -threshold 90% \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0)
  awk -v n="$letters" 'BEGIN { exit !(n > 50) }' && break
  sleep 0.3
done
echo "white title pixels: $letters"
awk -v n="$letters" 'BEGIN { exit !(n > 50) }' || { echo "the title shows no letters" >&2; exit 1; }

# The debug console prints once shown (F2); the pointer rests on the window so that keys reach it.
xdotool mousemove --window "$window" 270 392
sleep 0.3
xdotool key --window "$window" F2

# Typing: a click gives the field the focus, then Chinese text input and a Latin key, then Enter. The
# keys are pressed while the program is stopped, as a busy machine may hold it: it reads them late, and
# the Chinese character must still arrive.
xdotool mousemove --window "$window" 270 392 click 1
sleep 0.3
kill -STOP "$launcher"
typed=0
type_text 250 "中a" || typed=$?
sleep 0.5
kill -CONT "$launcher"
[ "$typed" -eq 0 ] || { echo "the text could not be typed" >&2; exit 1; }
sleep 0.2
xdotool key --window "$window" Return
wait_for_line "中a"
bytes=$(grep -F "中a" "$work/out.txt" | head -n 1 | sed 's/^ *[0-9]*[^中]*//' | iconv -f UTF-8 -t GBK | xxd -p)
echo "the handler printed GBK bytes $bytes"
case "$bytes" in d6d061*) ;; *) echo "the handler's bytes are not D6 D0 61" >&2; exit 1 ;; esac

# Copy: select everything in the field and copy; another program reads it from the X clipboard.
xdotool key --window "$window" ctrl+a ctrl+c
copied=""
for _ in $(seq 1 50); do
  copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
  [ "$copied" = "中a" ] && break
  sleep 0.2
done
echo "the X clipboard holds: $copied"
[ "$copied" = "中a" ] || { echo "copying did not reach the X clipboard" >&2; exit 1; }

# Paste: another program puts text on the X clipboard; the field pastes it over its selection.
printf '%s' "中文 text" | xclip -i -selection clipboard
sleep 0.3
xdotool key --window "$window" ctrl+a ctrl+v
sleep 0.3
xdotool key --window "$window" Return
wait_for_line "中文 text"
echo "pasted and printed: $(grep -F "中文 text" "$work/out.txt" | head -n 1)"
INSIDE

echo "starting the virtual display"
timeout -k 10 210 xvfb-run -a -n $((500 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$launcher_helper"
