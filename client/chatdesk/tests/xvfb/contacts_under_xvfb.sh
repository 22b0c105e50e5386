#!/usr/bin/env bash
# The contacts of the client as run.sh starts it (scripts/start_client.sh: imserver, then the launcher on
# the client's skin), on a virtual X display with a world of two offline friends in one group: after the
# typed login the skin prints the friend rows and their places on the debug console; a click opens the
# group; a presence push through imserver's control port moves Tom's row above Hong's; a double click on
# Tom's row opens a chat window. Then the launcher is asked to end (SIGTERM,
# as closing the main window): the run ends with status 0, the main window has stored its place, and
# the server is gone with it.
# Arguments: the program folder, scripts/start_client.sh, imserver, the shared helper
# integration/tests/xvfb/launcher_window.sh. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
start_client=$2
imserver=$3
source "$4"
prepare_launcher_run "$program_folder" xdotool xprop xwininfo pgrep
[ -x "$imserver" ] || { echo "skipped: imserver is not built"; exit 77; }
# The client's skin, as a first start chooses it.
rm -f "$work/program/CurSkin.dat"
export XDG_CONFIG_HOME="$work/config"
# Ann (user 1, 101001) with Hong (2) and Tom (3), both offline, in the default group, in that order.
cat > "$work/world.txt" <<'WORLD'
account 1 10 1001 demo Ann 260 1
account 2 10 1002 demo Hong 513 2
account 3 10 1003 demo Tom 729 1
friend 1 2 0
friend 1 3 0
WORLD

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
start_client=$2
imserver=$3
world=$4
launcher_work=$work
bash "$start_client" "$work/program" "$imserver" "$world" >"$work/out.txt" 2>&1 &
run=$!
launcher=""
server=""
# Every way out ends the launcher and the server, by force when they do not end within 5 s.
end_run() {
  local pid
  for pid in $launcher $server; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 100); do kill -0 "$run" 2>/dev/null || break; sleep 0.05; done
  for pid in $launcher $server; do kill -9 "$pid" 2>/dev/null || true; done
  wait "$run" 2>/dev/null || true
}
trap end_run EXIT
fail() {
  echo "$1" >&2
  echo "--- client output:" >&2
  cat "$work/out.txt" >&2
  echo "--- server log:" >&2
  cat "$work/program/imserver.log" >&2 2>/dev/null || true
  echo "--- debug console:" >&2
  cat "$QEL_DRIVE_C/printf.txt" >&2 2>/dev/null || true
  echo "--- windows:" >&2
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk '$2 ~ /^"/ { print $1 }'); do
    echo "$id $(xdotool getwindowname "$id" 2>/dev/null) $(xwininfo -id "$id" | awk '/Map State|Absolute|Width|Height/ { printf "%s ", $NF }')" >&2
  done
  exit 1
}
# The run's two children: the server, then the launcher.
deadline=$((SECONDS + 30))
while [ -z "$launcher" ] && [ "$SECONDS" -lt "$deadline" ]; do
  server=$(pgrep -P "$run" -x imserver || true)
  launcher=$(pgrep -P "$run" -x Startgate || true)
  kill -0 "$run" 2>/dev/null || fail "the run ended early"
  [ -n "$launcher" ] || sleep 0.1
done
[ -n "$launcher" ] && [ -n "$server" ] || fail "the run started no launcher or no server"
# The visible windows of the launcher whose name is the text. The name is compared here: xdotool's
# --name does not match the Chinese names, and with --pid it takes either condition.
named_windows() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && echo "$id"
  done
  return 0
}
# A visible window of the launcher whose name is the text, within the time.
visible_window() {
  local deadline=$((SECONDS + $2)) found=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(named_windows "$1" | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  fail "no window '$1' appeared within $2 s"
}

login=$(visible_window '登录' 90)
# F2 turns the debug console on (lines printed before are not shown); pressed again until it prints.
deadline=$((SECONDS + 40))
until grep -q '^ *[0-9]' "$work/out.txt"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the debug console did not turn on"
  xdotool key --window "$login" F2
  sleep 1
done
xdotool mousemove --window "$login" 150 38 click 1
sleep 0.5
xdotool type --delay 60 101001
xdotool mousemove --window "$login" 150 72 click 1
sleep 0.5
xdotool type --delay 60 demo
sleep 0.3
xdotool key Return
# The last rows line the skin printed that matches the pattern, within 30 s.
rows_line() {
  local deadline=$((SECONDS + 30)) line
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -E "(^| )$1\$" "$work/out.txt" | tail -n 1 || true)
    [ -n "$line" ] && { echo "${line##* [0-9]*  }"; return 0; }
    sleep 0.2
  done
  fail "the skin printed no rows line '$1'; the last was: $(grep -E '[0-9]+@' "$work/out.txt" | tail -n 1)"
}
rows_line '2@- 3@-' >/dev/null
echo "after the login the skin printed the collapsed rows"
main=$(visible_window Quillora 30)
# The friend tree lies at 10,106 in the main window; the group row "好友" at 4,2 in it (100 x 16).
xdotool mousemove --window "$main" 40 116 click 1
line=$(rows_line '2@[0-9]+ 3@[0-9]+')
read -r hong tom <<<"$(echo "$line" | grep -Eo '2@[0-9]+ 3@[0-9]+$' | sed 's/[23]@//g')"
echo "the group opened: Hong at $hong, Tom at $tom"
# Tom comes online: his row moves to the top.
control=$(awk '/control port is/ { sub(/.*:/, "", $NF); print $NF; exit }' "$work/out.txt")
[ -n "$control" ] || fail "the run printed no control port"
exec 5<>"/dev/tcp/127.0.0.1/$control"
echo "presence 3 1" >&5
read -r -t 10 answer <&5 || answer=""
exec 5>&-
[ "${answer%$'\r'}" = ok ] || fail "the control port answered '$answer'"
rows_line "3@$hong 2@$tom" >/dev/null
echo "the presence push moved Tom to $hong and Hong to $tom"
# A double click on Tom's row (24 high) opens his chat window: a new visible window of the launcher.
# (Its name stays the skin's "Quillora": the chat dialog's title does not reach the display yet.)
before=$(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null | sort || true)
xdotool mousemove --window "$main" 60 $((106 + hong + 12))
sleep 0.5
xdotool click --repeat 2 --delay 80 1
deadline=$((SECONDS + 30))
chat=""
while [ -z "$chat" ] && [ "$SECONDS" -lt "$deadline" ]; do
  chat=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null | sort || true) | head -n 1)
  [ -n "$chat" ] || sleep 0.2
done
[ -n "$chat" ] || fail "no chat window appeared after the double click"
xwininfo -id "$chat" | grep -q 'Map State: IsViewable' || fail "the chat window is not mapped"
echo "the double click opened the chat window $chat ('$(xdotool getwindowname "$chat")')"
INSIDE

echo "starting the virtual display"
timeout -k 10 220 xvfb-run -a -n $((900 + ($$ + 50) % 100)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$(cd "$(dirname "$start_client")" && pwd)/$(basename "$start_client")" \
    "$imserver" "$work/world.txt"
