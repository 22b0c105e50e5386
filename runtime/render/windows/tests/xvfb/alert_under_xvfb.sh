#!/usr/bin/env bash
# Under a virtual X display: the probe window (drag_probe.cpp) shows a System::Alert box; xprop reads
# the box's WM_TRANSIENT_FOR, which must be the probe's main window. A termination request while the box
# is up closes the box and ends the probe within 2 s with status 0.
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
# Within 2 s the box has answered and the probe's loop has ended: its last line, timed by the output
# file's modification time (nothing follows it), not by a check that may itself be slow on a busy
# machine. The exit may follow later, since the test build's leak check at exit takes seconds there.
signalled=$(date +%s%N)
kill -TERM "$probe_pid"
deadline=$((SECONDS + 30))
until grep -qx "ended" "$probe_work/out.txt"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the probe did not end within 30 s of SIGTERM while its box was up"
  sleep 0.1
done
ended_ms=$((($(stat -c %.9Y "$probe_work/out.txt" | tr -d .) - signalled) / 1000000))
[ "$ended_ms" -lt 2000 ] || fail "the probe ended $ended_ms ms after SIGTERM, not within 2 s"
grep -qx "alert closed" "$probe_work/out.txt" || fail "the box did not answer before the probe ended"
status=0
timeout 30 tail --pid="$probe_pid" -f /dev/null || fail "the probe outlived its end by 30 s"
wait "$probe_pid" || status=$?
[ "$status" -eq 0 ] || fail "the probe ended with $status after SIGTERM"
echo "SIGTERM closed the box and ended the probe ${ended_ms} ms later, with 0"
INSIDE

run_on_display $((300 + $$ % 200)) 180 "$work/inside.sh" "$work" "$probe" "$helper"
