#!/usr/bin/env bash
# Under a virtual X display: the probe window (drag_probe.cpp) shows a System::Alert box; xprop reads
# the box's WM_TRANSIENT_FOR, which must be the probe's main window.
# Arguments: the probe program and the shared helper (integration/tests/xvfb/probe_window.sh).
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
probe=$1
helper=$2
source "$helper"
prepare_probe_run "$(cd "$(dirname "$0")" && pwd)/lsan.supp" xdotool xprop xwininfo

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
source "$3"
start_probe "$work" "$2" alert
main=$(find_window dragprobe 60)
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

run_on_display $((300 + $$ % 200)) 180 "$work/inside.sh" "$work" "$probe" "$helper"
