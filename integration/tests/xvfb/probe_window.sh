# Shared by the tests that drive a probe program (a small window of its own, not the launcher) on a
# virtual X display; sourced, not run. The part outside the display and the part inside it (a script
# that xvfb-run starts) both source it.
# prepare_probe_run SUPPRESSIONS TOOL...: outside the display, exits 77 (skipped) when a tool is
#   missing; sets $work to a new folder (removed on exit) with the registry, data folder and mapped
#   drive C: of its own, and runs the programs with the leak suppressions given (the display library
#   keeps a few allocations for the life of the process; they are not ours).
# run_on_display NUMBER SECONDS SCRIPT ARG...: runs bash SCRIPT ARG... under xvfb-run within the time
#   limit, the search for a free display starting at NUMBER (other test runs may hold displays too).
#   The limit stays under the test's own: when it strikes, timeout signals its whole process group, so
#   the display server and the probe go with the script.
# begin_inside_script: writes the start of $work/inside.sh, the part on the display, which
#   run_on_display runs with the arguments WORK PROBE HELPER: strict mode, the helper sourced, the probe
#   started. The test appends its steps to it.
# start_probe WORK PROGRAM ARG...: starts the program with its output in WORK/out.txt, sets $probe_pid
#   and makes sure every way out of the calling script (a failed check, an error, the time limit) ends it.
# fail TEXT: prints the text and the probe's output, exits 1.
# find_window NAME SECONDS: prints the id of the visible window whose whole name is NAME (a regular
#   expression); fails when none appears in time or the probe ends first.
# wait_line TEXT SECONDS: waits for an output line that begins with TEXT; prints the last such line.
# wait_last KIND TEXT SECONDS: waits until the last output line beginning with KIND ("menu ",
#   "dropdown " ...) begins with TEXT; prints it.
# count_lines LINE: how many output lines are exactly LINE.
# Waits are bounded by time, not by a count of tries: on a busy machine each X tool call may itself
# take a good part of a second.

prepare_probe_run() {
  local suppressions=$1 tool
  shift
  for tool in xvfb-run "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" QEL_DRIVE_C="$work/drive_c"
  mkdir -p "$QEL_DRIVE_C"
  export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
  unset QEL_HEADLESS SDL_VIDEODRIVER
}

run_on_display() {
  local number=$1 seconds=$2
  shift 2
  echo "starting the virtual display"
  timeout -k 10 "$seconds" xvfb-run -a -n "$number" -s "-screen 0 1024x768x24" bash "$@"
}

begin_inside_script() {
  cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
probe=$2
source "$3"
start_probe "$work" "$probe"
INSIDE
}

end_probe() {
  kill "$probe_pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
}

start_probe() {
  probe_work=$1
  shift
  "$@" >"$probe_work/out.txt" 2>&1 &
  probe_pid=$!
  trap end_probe EXIT
}

fail() {
  echo "$1" >&2
  echo "--- probe output:" >&2
  cat "$probe_work/out.txt" >&2
  exit 1
}

find_window() {
  local deadline=$((SECONDS + $2)) found=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "no window '$1' appeared within $2 s"
}

wait_line() {
  local deadline=$((SECONDS + $2)) line
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -- "^$1" "$probe_work/out.txt" | tail -n 1 || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "no line '$1' within $2 s"
}

wait_last() {
  local deadline=$((SECONDS + $3)) line=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -- "^$1" "$probe_work/out.txt" | tail -n 1 || true)
    case "$line" in "$2"*) echo "$line"; return 0 ;; esac
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the last '$1' line is '$line', not '$2' within $3 s"
}

count_lines() { grep -c -- "^$1\$" "$probe_work/out.txt" || true; }
