# Shared by the tests that drive the launcher on a virtual X display; sourced, not run.
# start_launcher WORK: starts WORK/program/Startgate with its output in WORK/out.txt, sets $launcher and
#   makes sure every way out of the calling script (a failed check, an error, the time limit) ends it.
# find_launcher_window SECONDS: sets $window to the launcher's visible window, or fails with its output.
# Waits are bounded by time, not by a count of tries: on a busy two-core machine each X tool call may
# itself take a good part of a second.

end_launcher() {
  kill "$launcher" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}

start_launcher() {
  launcher_work=$1
  "$launcher_work/program/Startgate" >"$launcher_work/out.txt" 2>&1 &
  launcher=$!
  trap end_launcher EXIT
}

find_launcher_window() {
  local deadline=$((SECONDS + $1))
  window=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    window=$(xdotool search --onlyvisible --pid "$launcher" --name 'tovena2.0|Quillora' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
  done
  echo "no launcher window appeared" >&2
  cat "$launcher_work/out.txt" >&2
  return 1
}
