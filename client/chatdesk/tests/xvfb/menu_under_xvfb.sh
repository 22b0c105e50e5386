#!/usr/bin/env bash
# Under a virtual X display: the main menu bar of the menu probe (menu_probe.cpp) driven by xdotool. A
# click on a title opens its menu under it, moving to the next title swaps the open menus, and a click
# on that menu's item runs its command (402 opens the about window) and closes the bar.
# Argument: the probe program. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
probe=$1
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" QEL_DRIVE_C="$work/drive_c" QEL_IM_FOLDER="$work/im"
mkdir -p "$QEL_DRIVE_C" "$QEL_IM_FOLDER"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0"
unset QEL_HEADLESS SDL_VIDEODRIVER

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
probe=$2
"$probe" >"$work/out.txt" 2>&1 &
pid=$!
end_probe() {
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
trap end_probe EXIT
fail() { echo "$1" >&2; echo "--- probe output:" >&2; cat "$work/out.txt" >&2; exit 1; }
# Waits by time for a line that begins with the text; prints the last such line.
wait_for() {
  local deadline=$((SECONDS + $2)) line
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -- "^$1" "$work/out.txt" | tail -n 1 || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "no line '$1' within $2 s"
}
# Waits until the last line of a kind ("menu ", "dropdown " ...) begins with the text.
wait_last() {
  local deadline=$((SECONDS + $3)) line=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -- "^$1" "$work/out.txt" | tail -n 1 || true)
    case "$line" in "$2"*) echo "$line"; return 0 ;; esac
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the last '$1' line is '$line', not '$2' within $3 s"
}
count() { grep -c -- "^$1\$" "$work/out.txt" || true; }

wait_for ready 60 >/dev/null
window=""
deadline=$((SECONDS + 40))
while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
  window=$(xdotool search --onlyvisible --name '^menuprobe$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] || sleep 0.1
done
[ -n "$window" ] || fail "no probe window appeared"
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

echo "starting the virtual display"
timeout -k 10 150 xvfb-run -a -n $((700 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$probe"
