#!/usr/bin/env bash
# Under a virtual X display: the widget probe window (widget_probe.cpp) driven by xdotool. A right
# click opens the context menu at the pointer, hovering its second item opens the submenu, a click on
# the submenu's item runs the callback once and hides both menus, a click outside a reopened menu calls
# the callback with -1; the combo box opens, highlights the hovered row, takes the clicked row's text and
# closes on a click outside; Down and Up move the list control's highlight.
# Arguments: the probe program and the shared helper (integration/tests/xvfb/probe_window.sh).
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
source "$(dirname "$0")/chatdesk_probe.sh"
begin_chatdesk_probe "$@"

cat >> "$work/inside.sh" <<'INSIDE'

wait_line ready 60 >/dev/null
window=$(find_window widgetprobe 40)
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "probe window $window at $X,$Y"

# A right click on the owner opens the context menu at the pointer.
xdotool mousemove --window "$window" 60 40
sleep 0.5
xdotool click 3
line=$(wait_line "menu opened at" 20)
read -r _ _ _ mx my _ cx cy <<<"$line"
[ "$mx" = "$cx" ] && [ "$my" = "$cy" ] || fail "the menu opened at $mx,$my, not at the pointer $cx,$cy"
wait_last "menu " "menu shown $mx $my" 20 >/dev/null
echo "the menu opened at the pointer ($mx,$my)"

# Hovering the second item opens the submenu; a click on its item calls back once and hides both.
xdotool mousemove $((mx + 10)) $((my + 25))
sleep 0.3
xdotool mousemove $((mx + 12)) $((my + 30))
line=$(wait_last "submenu " "submenu shown" 20)
read -r _ _ sx sy <<<"$line"
echo "the submenu opened at $sx,$sy"
xdotool mousemove $((sx + 10)) $((sy + 10))
sleep 0.3
xdotool mousemove $((sx + 12)) $((sy + 12))
sleep 0.3
xdotool click 1
wait_line "chose 10" 20 >/dev/null
wait_last "menu " "menu hidden" 20 >/dev/null
wait_last "submenu " "submenu hidden" 20 >/dev/null
sleep 0.5
[ "$(count_lines "chose 10")" = 1 ] || fail "the callback ran $(count_lines "chose 10") times"
echo "the submenu's item called back once and both menus hid"

# Reopened, then a click outside: the callback hears -1.
xdotool mousemove --window "$window" 60 40
sleep 0.3
xdotool click 3
wait_last "menu " "menu shown" 20 >/dev/null
xdotool mousemove --window "$window" 420 280
sleep 0.3
xdotool click 1
wait_line "chose -1" 20 >/dev/null
wait_last "menu " "menu hidden" 20 >/dev/null
echo "a click outside called back with -1"

# The combo box opens, highlights the hovered row, takes the clicked row's text.
xdotool mousemove --window "$window" 300 30
sleep 0.3
xdotool click 1
line=$(wait_last "dropdown " "dropdown shown" 20)
read -r _ _ dx dy <<<"$line"
xdotool mousemove $((dx + 20)) $((dy + 25))
sleep 0.3
xdotool mousemove $((dx + 22)) $((dy + 30))
wait_last "hovered row" "hovered row 1" 20 >/dev/null
xdotool click 1
wait_last "combo text" "combo text banana" 20 >/dev/null
wait_last "dropdown " "dropdown hidden" 20 >/dev/null
echo "the combo box took the clicked row"
# Opened again, a click outside closes it.
xdotool mousemove --window "$window" 300 30
sleep 0.3
xdotool click 1
wait_last "dropdown " "dropdown shown" 20 >/dev/null
xdotool mousemove --window "$window" 420 280
sleep 0.3
xdotool click 1
wait_last "dropdown " "dropdown hidden" 20 >/dev/null
echo "a click outside closed the drop-down"

# Down and Up move the list control's highlight.
xdotool mousemove --window "$window" 40 160
sleep 0.3
xdotool click 1
wait_last "focused row" "focused row 0" 20 >/dev/null
xdotool key --window "$window" Down
wait_last "focused row" "focused row 1" 20 >/dev/null
xdotool key --window "$window" Down
wait_last "focused row" "focused row 2" 20 >/dev/null
xdotool key --window "$window" Up
wait_last "focused row" "focused row 1" 20 >/dev/null
echo "Down and Up moved the list control's highlight"
exit 0
INSIDE

run_chatdesk_probe $((700 + $$ % 200)) 210
