#!/usr/bin/env bash
# Starts the launcher from a copy of the program folder on a virtual X display, once for SIGTERM and once
# for SIGINT: when its window shows, the signal is sent, and the launcher must end within 2 s with exit
# code 0 and the runtime's normal end state, as when the window is closed.
# Arguments: the program folder. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
source "$(dirname "$0")/launcher_window.sh"
prepare_launcher_run "$program_folder" xdotool
# The time limit is the program's: the leak checker's scan at exit takes a second or more under X on a
# busy machine, so it is off here; the other launcher tests check the same shut-down for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
source "$2"
for signal in TERM INT; do
  start_launcher "$work"
  find_launcher_window 90
  echo "window $window; sending SIG$signal"
  sent=$(date +%s%N)
  kill -s "$signal" "$launcher"
  while kill -0 "$launcher" 2>/dev/null && [ $(( ($(date +%s%N) - sent) / 1000000 )) -lt 2000 ]; do
    sleep 0.05
  done
  if kill -0 "$launcher" 2>/dev/null; then
    echo "the launcher still runs 2 s after SIG$signal" >&2
    cat "$work/out.txt" >&2
    exit 1
  fi
  status=0
  wait "$launcher" || status=$?
  trap - EXIT
  echo "ended $(( ($(date +%s%N) - sent) / 1000000 )) ms after SIG$signal with $status"
  [ "$status" -eq 0 ] || { echo "the launcher ended with $status after SIG$signal" >&2; cat "$work/out.txt" >&2; exit 1; }
  grep -q "the runtime ended with state 2" "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
done
INSIDE

# Other test runs may hold virtual displays too: start the search for a free one at a number of our own.
# The time limit stays under the test's own: when it strikes, timeout signals its whole process group.
timeout -k 10 210 xvfb-run -a -n $((200 + $$ % 500)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$(dirname "$0")/launcher_window.sh"
