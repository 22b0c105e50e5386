#!/usr/bin/env bash
# Under a virtual X display: the keyboard probe (keyboard_probe.cpp) driven by xdotool. Three clicks on
# the soft keyboard's first three keys put those three characters into the password field; the probe
# reports lengths and the comparison only, never the password.
# Arguments: the probe program and the shared helper (integration/tests/xvfb/probe_window.sh).
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
source "$(dirname "$0")/chatdesk_probe.sh"
begin_chatdesk_probe "$@"

cat >> "$work/inside.sh" <<'INSIDE'

wait_last ready ready 60 >/dev/null
keys=$(find_window softkeys 40)
wait_last "password length" "password length 0" 20 >/dev/null

# Keys 0, 1 and 2: boxes of 20 at x 4, 26 and 48, y 4. SDL counts a second press within 500 ms and
# 32 pixels as a double click, which the keys do not take: the clicks come at a person's pace.
n=0
for x in 14 36 58; do
  xdotool mousemove --window "$keys" "$x" 14
  sleep 0.7
  xdotool click 1
  n=$((n + 1))
  wait_last "password length" "password length $n" 20 >/dev/null
  echo "click $n typed a character"
done
wait_last "password is" "password is keys 0 1 2" 20 >/dev/null
echo "three clicks put the three keys' characters into the password"
exit 0
INSIDE

run_chatdesk_probe $((700 + ($$ + 100) % 200)) 150
