# Shared by the tests that drive the launcher on a virtual X display; sourced, not run.
# prepare_launcher_run PROGRAM-FOLDER TOOL...: outside the display, exits 77 (skipped) when a tool or the
#   launcher is missing; sets $work to a new folder (removed on exit) holding a copy of the program
#   folder set to the Showcase skin (the Default skin is the client's), with the registry, data folder,
#   runtime folder and mapped drive C: of its own and the debug console printing
#   (c:/printf.txt), and runs the programs on the display with the leak suppressions of the display library.
# start_launcher WORK: starts WORK/program/Startgate with its output in WORK/out.txt, sets $launcher and
#   makes sure every way out of the calling script (a failed check, an error, the time limit) ends it.
# find_launcher_window SECONDS: sets $window to the launcher's visible window, or fails with its output.
# wait_for_line TEXT: waits until the debug console (shown with F2, printing to WORK/out.txt) shows a line
#   holding TEXT; presses F2 again now and then while the console has printed nothing (the key was lost).
# type_text DELAY TEXT: from typing.sh beside this file, sourced here.
# Waits are bounded by time, not by a count of tries: on a busy two-core machine each X tool call may
# itself take a good part of a second.

source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/typing.sh"

prepare_launcher_run() {
  local program_folder=$1 tool
  shift
  for tool in xvfb-run "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  [ -x "$program_folder/Startgate" ] || { echo "skipped: the program folder has no launcher"; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp -r "$program_folder" "$work/program"
  printf 'Showcase' > "$work/program/CurSkin.dat"
  export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" QEL_DRIVE_C="$work/drive_c"
  mkdir -p "$QEL_DRIVE_C"
  # Sockets of its own for the single-instance check and the hand-off: a runtime that an earlier test
  # left still ending (a busy two-core machine) would otherwise count as the first instance of this one.
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  : > "$QEL_DRIVE_C/printf.txt"
  # The display library keeps a few allocations for the life of the process; they are not ours.
  export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp:print_suppressions=0"
  unset QEL_HEADLESS SDL_VIDEODRIVER
}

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

wait_for_line() {
  local text=$1 until=$((SECONDS + 40)) attempt=0
  while [ "$SECONDS" -lt "$until" ]; do
    attempt=$((attempt + 1))
    kill -0 "$launcher" 2>/dev/null || { echo "the launcher ended early" >&2; return 1; }
    if grep -q -F -- "$text" "$launcher_work/out.txt"; then return 0; fi
    if [ $((attempt % 20)) -eq 0 ] && ! grep -q '^ *[0-9]' "$launcher_work/out.txt"; then xdotool key --window "$window" F2; fi
    sleep 0.1
  done
  echo "no line with \"$text\"" >&2
  cat "$launcher_work/out.txt" >&2
  return 1
}
