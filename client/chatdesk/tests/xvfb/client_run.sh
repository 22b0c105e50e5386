# Shared by the client display tests (client_under_xvfb.sh, contacts_under_xvfb.sh, chat_under_xvfb.sh)
# inside the virtual display; sourced, not run.
# start_client_run WORK START_CLIENT IMSERVER WORLD: starts the client as run.sh does
#   (scripts/start_client.sh: imserver, then the launcher) with its output in WORK/out.txt; sets $work,
#   $run (the script), $server and $launcher (its two children) and $other (empty: a second launcher a
#   test starts itself), and makes every way out end them all, by force when they do not end within 5 s.
# fail TEXT: prints the text, the clients' output, the server's log, the debug console and the windows;
#   exits 1.
# named_windows PID NAME: the visible windows of that launcher whose name is NAME. The name is compared
#   here: xdotool's --name does not match the Chinese names, and with --pid it takes either condition.
# visible_window PID NAME SECONDS: the first such window, waited for within the time.
# double_click_new_window WINDOW X Y PID: a double click at X,Y in WINDOW (the pointer rests there
#   first); prints the first window of PID that becomes visible within 30 s, nothing when none does.
# console_on WINDOW OUTPUT: F2 in WINDOW until the debug console prints into OUTPUT (lines printed
#   before are not shown); nothing when it already does.
# log_in WINDOW OUTPUT ACCOUNT: in the login dialog WINDOW, the console on, then the account and the
#   password "demo" typed, Enter.
# console_text OUTPUT TEXT: waits within 30 s for a debug-console line of OUTPUT whose text (after its
#   number) is TEXT, byte for byte.
# start_window_manager WINDOW: runs twm on the display (no title bars, nothing placed by hand) with its
#   output in WORK/wm.txt, for the states only a window manager gives a window (iconic), and returns once
#   it manages WINDOW (WM_STATE set on it); every way out ends it. Started after the windows that are
#   clicked by place: it leaves them where they stand.
# rows_line OUTPUT PATTERN: the last friend-rows line the skin printed into OUTPUT ending in the
#   pattern ("key@y", "key@-" in a collapsed group), within 30 s.
# type_text DELAY TEXT: from integration/tests/xvfb/typing.sh, sourced here.

source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../../integration/tests/xvfb" && pwd)/typing.sh"

start_client_run() {
  work=$1
  bash "$2" "$work/program" "$3" "$4" >"$work/out.txt" 2>&1 &
  run=$!
  launcher=""
  server=""
  other=""
  wm=""
  trap end_client_run EXIT
  local deadline=$((SECONDS + 30))
  while [ -z "$launcher" ] && [ "$SECONDS" -lt "$deadline" ]; do
    server=$(pgrep -P "$run" -x imserver || true)
    launcher=$(pgrep -P "$run" -x Startgate || true)
    kill -0 "$run" 2>/dev/null || fail "the run ended early"
    [ -n "$launcher" ] || sleep 0.1
  done
  [ -n "$launcher" ] && [ -n "$server" ] || fail "the run started no launcher or no server"
}

end_client_run() {
  local pid
  for pid in $other $launcher $server $wm; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 1 100); do
    kill -0 "$run" 2>/dev/null || { [ -n "$other" ] && kill -0 "$other" 2>/dev/null; } || break
    sleep 0.05
  done
  for pid in $other $launcher $server $wm; do kill -9 "$pid" 2>/dev/null || true; done
  wait "$run" 2>/dev/null || true
  [ -z "$other" ] || wait "$other" 2>/dev/null || true
  [ -z "$wm" ] || wait "$wm" 2>/dev/null || true
}

start_window_manager() {
  local font deadline=$((SECONDS + 20))
  # The display has the base fonts only; twm asks for "variable" unless told.
  : > "$work/twmrc"
  printf 'NoTitle\nRandomPlacement\n' >> "$work/twmrc"
  for font in TitleFont ResizeFont MenuFont IconFont IconManagerFont; do
    printf '%s "fixed"\n' "$font" >> "$work/twmrc"
  done
  LC_ALL=C twm -f "$work/twmrc" >"$work/wm.txt" 2>&1 &
  wm=$!
  until xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state:'; do
    kill -0 "$wm" 2>/dev/null || fail "the window manager ended: $(cat "$work/wm.txt")"
    [ "$SECONDS" -lt "$deadline" ] || fail "the window manager did not take window $1 within 20 s"
    sleep 0.1
  done
}

fail() {
  echo "$1" >&2
  local name id
  for name in out.txt b/out.txt; do
    [ -f "$work/$name" ] || continue
    echo "--- client output $name:" >&2
    cat "$work/$name" >&2
  done
  echo "--- server log:" >&2
  cat "$work/program/imserver.log" >&2 2>/dev/null || true
  if [ -f "$work/wm.txt" ]; then
    echo "--- window manager:" >&2
    cat "$work/wm.txt" >&2
  fi
  echo "--- debug console:" >&2
  cat "$QEL_DRIVE_C/printf.txt" >&2 2>/dev/null || true
  echo "--- windows:" >&2
  for id in $(xwininfo -root -tree 2>/dev/null | awk '$2 ~ /^"/ { print $1 }'); do
    echo "$id $(xdotool getwindowname "$id" 2>/dev/null) $(xwininfo -id "$id" | awk '/Map State|Absolute|Width|Height/ { printf "%s ", $NF }')" >&2
  done
  exit 1
}

named_windows() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$2" ] && echo "$id"
  done
  return 0
}

visible_window() {
  local deadline=$((SECONDS + $3)) found=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(named_windows "$1" "$2" | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  fail "no window '$2' of $1 appeared within $3 s"
}

double_click_new_window() {
  local before found="" deadline=$((SECONDS + 30))
  before=$(xdotool search --onlyvisible --pid "$4" 2>/dev/null | sort || true)
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.5
  xdotool click --repeat 2 --delay 80 1
  while [ -z "$found" ] && [ "$SECONDS" -lt "$deadline" ]; do
    found=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --pid "$4" 2>/dev/null | sort || true) | head -n 1)
    [ -n "$found" ] || sleep 0.2
  done
  echo "$found"
}

console_on() {
  local deadline=$((SECONDS + 40))
  until grep -q '^ *[0-9]' "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the debug console did not turn on ($2)"
    xdotool key --window "$1" F2
    sleep 1
  done
}

# The account and password fields lie at client 80,28 and 80,62 (170 x 20) in the skin.
log_in() {
  console_on "$1" "$2"
  xdotool mousemove --window "$1" 150 38 click 1
  sleep 0.5
  xdotool type --delay 60 "$3"
  xdotool mousemove --window "$1" 150 72 click 1
  sleep 0.5
  xdotool type --delay 60 demo
  sleep 0.3
  xdotool key Return
}

rows_line() {
  local deadline=$((SECONDS + 30)) line
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -E "(^| )$2\$" "$1" | tail -n 1 || true)
    [ -n "$line" ] && { echo "${line##* [0-9]*  }"; return 0; }
    sleep 0.2
  done
  fail "the skin printed no rows line '$2' in $1; the last was: $(grep -E '[0-9]+@' "$1" | tail -n 1)"
}

# The console writes each line as its number ("%-8d") and the text, in UTF-8.
console_text() {
  local deadline=$((SECONDS + 30))
  until sed -n 's/^[0-9][0-9 ]\{7\}//p' "$1" | grep -qxF -- "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the debug console printed no line '$2'"
    sleep 0.2
  done
}
