#!/usr/bin/env bash
# Under a virtual X display: the probe window (drag_probe.cpp) shows a System::Alert box; xprop reads
# the box's WM_TRANSIENT_FOR, which must be the probe's main window.
# Argument: the probe program. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
probe=$1
for tool in xvfb-run xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" QEL_DRIVE_C="$work/drive_c"
# The display library keeps a few allocations for the life of the process; they are not ours.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0"
unset QEL_HEADLESS SDL_VIDEODRIVER

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
"$2" alert >"$work/out.txt" 2>&1 &
pid=$!
end_probe() {
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
trap end_probe EXIT
fail() { echo "$1" >&2; echo "--- probe output:" >&2; cat "$work/out.txt" >&2; exit 1; }
# Finds a visible window by its exact name within the time given (X tool calls may be slow here).
find_window() {
  local deadline=$((SECONDS + $2)) found=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
main=$(find_window dragprobe 60) || fail "no probe window appeared"
# The box is a plain X window of the display library: found by its name in the window tree.
box=""
deadline=$((SECONDS + 60))
while [ -z "$box" ] && [ "$SECONDS" -lt "$deadline" ]; do
  box=$(xwininfo -root -tree | awk '$2 == "\"probe" && $3 == "alert\":" { print $1; exit }')
  [ -n "$box" ] || sleep 0.2
done
[ -n "$box" ] || fail "no alert box appeared"
transient=$(xprop -id "$box" WM_TRANSIENT_FOR)
echo "main window $(printf '0x%x' "$main"), box $box: $transient"
# xprop prints the id in hexadecimal without leading zeros, as printf does.
case "$transient" in
  *"window id # $(printf '0x%x' "$main")") ;;
  *) fail "the box is not transient for the main window: $transient" ;;
esac
echo "the box stands over the main window"
INSIDE

echo "starting the virtual display"
timeout -k 10 180 xvfb-run -a -n $((300 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$probe"
