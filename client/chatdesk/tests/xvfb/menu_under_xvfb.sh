#!/usr/bin/env bash
# Under a virtual X display: the main menu bar of the menu probe (menu_probe.cpp) driven by xdotool. A
# click on a title opens its menu under it, moving to the next title swaps the open menus, and a click
# on that menu's item runs its command (402 opens the about window) and closes the bar.
# Arguments: the probe program and the shared helper (integration/tests/xvfb/probe_window.sh).
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
source "$(dirname "$0")/chatdesk_probe.sh"
begin_chatdesk_probe "$@"

cat >> "$work/inside.sh" <<'INSIDE'

wait_line ready 60 >/dev/null
window=$(find_window menuprobe 40)
read -r _ _ x0 w0 h0 <<<"$(grep '^title 0 ' "$work/out.txt")"
read -r _ _ x1 w1 _ <<<"$(grep '^title 1 ' "$work/out.txt")"
[ "$x1" = $((x0 + w0)) ] || fail "the second title does not follow the first ($x0 + $w0 != $x1)"

# A click on the first title opens its menu under it and sets the bar open.
xdotool mousemove --window "$window" $((x0 + w0 / 2)) $((h0 / 2))
sleep 0.3
xdotool click 1
wait_last "menu0 " "menu0 shown" 20 >/dev/null
wait_last "bar open" "bar open 1" 20 >/dev/null
echo "a click on the first title opened its menu"

# Moving to the second title swaps the open menus.
xdotool mousemove --window "$window" $((x1 + w1 / 2 - 2)) $((h0 / 2))
sleep 0.3
xdotool mousemove --window "$window" $((x1 + w1 / 2)) $((h0 / 2))
line=$(wait_last "menu1 " "menu1 shown" 20)
wait_last "menu0 " "menu0 hidden" 20 >/dev/null
read -r _ _ mx my <<<"$line"
echo "the open menu followed the mouse to the second title ($mx,$my)"

# A click on the menu's item runs command 402: the about window opens and the bar closes.
xdotool mousemove $((mx + 10)) $((my + 8))
sleep 0.3
xdotool mousemove $((mx + 12)) $((my + 10))
sleep 0.3
xdotool click 1
wait_last "about " "about shown" 20 >/dev/null
wait_last "menu1 " "menu1 hidden" 20 >/dev/null
wait_last "bar open" "bar open 0" 20 >/dev/null
echo "the item's command ran"
exit 0
INSIDE

run_chatdesk_probe $((700 + $$ % 200)) 150
