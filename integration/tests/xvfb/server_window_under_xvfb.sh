#!/usr/bin/env bash
# Starts the launcher on a virtual X display with a skin that makes the runtime a server and prints from
# its activation handlers. Moving the keyboard focus away from the window and back runs "OnDeactivate"
# then "OnActivate"; a close request asks "will close server?": No (Escape) keeps the window, Yes
# (Return) ends the run normally.
# Arguments: the program folder, the close tool. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
close_tool=$2
source "$(dirname "$0")/launcher_window.sh"
prepare_launcher_run "$program_folder" xdotool xwininfo
mkdir -p "$work/program/Skins/Server/Script"
cat > "$work/program/Skins/Server/Script/Main.gml" <<'SKIN'
title(Quillora);
size(320,200);
SETSERVER();
allocConsole();
void OnActivate(){print(skin activated)}
void OnDeactivate(){print(skin deactivated)}
SKIN
printf 'Server\r\n' > "$work/program/CurSkin.dat"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
close_tool=$2
source "$3"
fail() { echo "$1" >&2; cat "$work/out.txt" >&2; exit 1; }
# wait_for_line TEXT SECONDS AFTER: a line with TEXT among the output lines after line AFTER.
wait_for_line() {
  local deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    tail -n +"$(($3 + 1))" "$work/out.txt" | grep -q "$1" && return 0
    sleep 0.1
  done
  return 1
}
lines() { wc -l < "$work/out.txt"; }
start_launcher "$work"
find_launcher_window 90
echo "launcher window $window"
root=$(xwininfo -root | awk '/Window id:/{print $4}')

# Focus away (to the root window) and back; repeat the move until the handler prints, as a busy
# machine may take a while to show the window at all.
mark=$(lines)
deadline=$((SECONDS + 40))
until wait_for_line "skin deactivated" 1 "$mark"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "OnDeactivate did not run"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
  sleep 0.3
  mark=$(lines)
  xdotool windowfocus "$root" || true
done
mark=$(lines)
xdotool windowfocus "$window" || true
wait_for_line "skin activated" 20 "$mark" || fail "OnActivate did not run after the focus came back"
echo "the activation handlers ran in order"

# answer_close KEY: asks the window to close and answers the question with KEY.
answer_close() {
  local box=""
  local deadline=$((SECONDS + 30))
  "$close_tool" "$window"
  while [ -z "$box" ] && [ "$SECONDS" -lt "$deadline" ]; do
    box=$(xwininfo -root -tree | awk '$2 == "\"Tovenna\":" {print $1; exit}' || true)
    sleep 0.1
  done
  [ -n "$box" ] || fail "no question box appeared"
  sleep 0.3
  xdotool windowfocus "$box" || true
  xdotool key "$1"
  deadline=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$deadline" ] && xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; do
    sleep 0.1
  done
  if xwininfo -id "$box" 2>/dev/null | grep -q IsViewable; then fail "$1 did not answer the question"; fi
}

answer_close Escape
sleep 1
kill -0 "$launcher" 2>/dev/null || fail "No ended the run"
xwininfo -id "$window" | grep -q IsViewable || fail "No did not keep the window"
grep -q "window close" "$work/out.txt" && fail "No went on to close the window"
echo "No kept the window"

answer_close Return
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$launcher" 2>/dev/null && fail "Yes did not end the run"
status=0
trap - EXIT
wait "$launcher" || status=$?
[ "$status" -eq 0 ] || fail "the launcher ended with $status"
grep -q "window close" "$work/out.txt" || fail "Yes did not close the window"
grep -q "the runtime ended with state 2" "$work/out.txt" || fail "the run did not end normally"
echo "Yes ended the run"
INSIDE

# Other test runs may hold virtual displays too: start the search for a free one at a number of our own.
echo "starting the virtual display"
timeout -k 10 210 xvfb-run -a -n $((900 + $$ % 100)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$close_tool" "$(dirname "$0")/launcher_window.sh"
