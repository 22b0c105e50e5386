#!/usr/bin/env bash
# The client started on its own skin with nobody to talk to: no "Config.ini" (a first start, which logs
# in automatically) and a "Config.ini" naming a port on 127.0.0.1 where nothing listens, with automatic
# login on. The network start fails and asks whether to try again; without a display nobody answers, so
# the tries are paced (at most about one a second, one line each), and under a virtual X display the
# question's box stays up. In every case SIGTERM ends the launcher within 2 s with status 0, and what it
# printed stays under 1 MB.
# Arguments: the program folder, integration/tests/xvfb/launcher_window.sh. Exit 77 (skipped) when a
# tool is missing.
set -euo pipefail
program_folder=$1
source "$2"
prepare_launcher_run "$program_folder" xwininfo python3
rm -f "$work/program/CurSkin.dat"
export XDG_CONFIG_HOME="$work/config"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
mode=$2     # headless or display
config=$3   # none or refused
rm -rf "$work/run_program"
cp -r "$work/program" "$work/run_program"
rm -f "$work/run_program/Config.ini"
if [ "$config" = refused ]; then
  # A port that was free a moment ago: bound, then closed again, so the connection is refused.
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '[Server]\nAddress=127.0.0.1\nPort=%s\n[Settings]\nAutoLogin=1\n' "$port" > "$work/run_program/Config.ini"
fi
out="$work/out-$mode-$config.txt"
if [ "$mode" = headless ]; then export QEL_HEADLESS=1; fi
"$work/run_program/Startgate" >"$out" 2>&1 &
launcher=$!
trap 'kill -9 "$launcher" 2>/dev/null || true' EXIT
started=$SECONDS
# The question has been asked (headless: printed; with a display: its box is up, a window of its own).
deadline=$((SECONDS + 60))
if [ "$mode" = headless ]; then
  until grep -q '是否再试一次' "$out"; do
    kill -0 "$launcher" 2>/dev/null || { cat "$out" >&2; echo "the launcher ended before it asked" >&2; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { cat "$out" >&2; echo "no question within 60 s" >&2; exit 1; }
    sleep 0.1
  done
  sleep 3  # a few paced tries
else
  # The question's box is a top-level window of that name made by the display library's helper
  # process, without the class hint the program's own windows carry.
  until xwininfo -root -tree | grep -q '"Quillora": ()'; do
    kill -0 "$launcher" 2>/dev/null || { cat "$out" >&2; echo "the launcher ended before it asked" >&2; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { cat "$out" >&2; echo "no box within 60 s" >&2; exit 1; }
    sleep 0.2
  done
  sleep 1
fi
asked=$((SECONDS - started))
# Within 2 s the launcher is done: its runtime has ended, which its last line says (printed after the
# runtime and its plug-ins are gone). The time is that of the line's write (the output file's
# modification time, as nothing follows it), not of a check that may itself be slow on a busy machine.
# The test build's leak check at the process's end scans the whole heap, which on a busy two-core
# machine alone takes seconds: the exit itself may follow later, with status 0.
signalled=$(date +%s%N)
kill -TERM "$launcher"
deadline=$((SECONDS + 30))
while kill -0 "$launcher" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || { tail -c 4000 "$out" >&2; echo "$mode, $config: the launcher did not end within 30 s of SIGTERM" >&2; exit 1; }
  sleep 0.1
done
if ! tail -n 1 "$out" | grep -q '^Startgate: the runtime ended'; then
  tail -c 4000 "$out" >&2
  echo "$mode, $config: the launcher's last line is not its end" >&2
  exit 1
fi
done_ms=$((($(stat -c %.9Y "$out" | tr -d .) - signalled) / 1000000))
if [ "$done_ms" -ge 2000 ]; then
  tail -c 4000 "$out" >&2
  echo "$mode, $config: the launcher ended $done_ms ms after SIGTERM, not within 2 s" >&2
  exit 1
fi
status=0
wait "$launcher" || status=$?
trap - EXIT
size=$(stat -c %s "$out")
tries=$(grep -c 'network start failed' "$out" || true)
if [ "$status" -ne 0 ]; then tail -c 4000 "$out" >&2; echo "$mode, $config: status $status" >&2; exit 1; fi
if [ "$size" -ge 1048576 ]; then echo "$mode, $config: $size bytes printed" >&2; exit 1; fi
if [ "$tries" -gt $((SECONDS - started + 2)) ]; then
  echo "$mode, $config: $tries tries in $((SECONDS - started)) s" >&2
  exit 1
fi
echo "$mode, $config: ended ${done_ms} ms after SIGTERM with status 0, $size bytes printed, $tries paced tries in about ${asked} s"
INSIDE

for config in none refused; do
  bash "$work/inside.sh" "$work" headless "$config"
done
echo "starting the virtual display"
for config in none refused; do
  timeout -k 10 100 xvfb-run -a -n $((900 + $$ % 100)) -s "-screen 0 1024x768x24" \
    bash "$work/inside.sh" "$work" display "$config"
done
