#!/usr/bin/env bash
# Under a virtual X display: the probe window (chooser_probe.cpp) asks for GTK's choosers from the
# dialog module. Each chooser must stand over the probe's window (WM_TRANSIENT_FOR), open in the start
# folder, and hand back what was chosen, or nothing when cancelled.
# Arguments: the probe program, the program folder. Exit 77 (skipped) when a tool or the module is missing.
set -euo pipefail
probe=$1
folder=$2
for tool in xvfb-run xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$folder/libqeldialogs.so" ] || { echo "skipped: no dialog module"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/start/inner" "$work/home"
: >"$work/start/lesson3.zpk"
export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
export XDG_CACHE_HOME="$work/cache" GTK_A11Y=none NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# GTK and the display library keep allocations for the life of the process; they are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset QEL_HEADLESS SDL_VIDEODRIVER

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
probe=$2
pid=""
end_probe() {
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
trap end_probe EXIT
fail() { echo "$1" >&2; echo "--- probe output:" >&2; cat "$work/out.txt" >&2; exit 1; }
find_window() {
  local deadline=$((SECONDS + $2)) found=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
# One chooser: mode, its title, then the keys that answer it; the probe's answer line is left in out.txt.
run_case() {
  local mode=$1 title=$2
  shift 2
  "$probe" "$mode" "$work/start" >"$work/out.txt" 2>&1 &
  pid=$!
  local main box transient
  main=$(find_window chooserprobe 60) || fail "no probe window appeared"
  box=$(find_window "$title" 60) || fail "no chooser $title appeared"
  transient=$(xprop -id "$box" WM_TRANSIENT_FOR)
  case "$transient" in
    *"window id # $(printf '0x%x' "$main")") ;;
    *) fail "the chooser does not stand over the probe's window: $transient" ;;
  esac
  sleep 0.5  # the chooser lists its folder before it takes keys
  xdotool windowfocus --sync "$box"
  for keys in "$@"; do
    case "$keys" in
      type:*) xdotool type --delay 20 "${keys#type:}" ;;
      *) xdotool key --delay 50 "$keys" ;;
    esac
    sleep 0.3
  done
  local deadline=$((SECONDS + 30))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the probe did not end after the chooser was answered"
  wait "$pid" || fail "the probe failed"
  pid=""
}
expect() { grep -qxF "$1" "$work/out.txt" || fail "expected \"$1\""; }

run_case folder pickfolder Escape
expect "cancelled "
expect "requests 1"
echo "a cancelled folder chooser answers nothing"
run_case folder pickfolder alt+s
expect "chosen $work/start"
echo "the folder chooser opens in the start folder and answers it"
run_case open pickfile ctrl+l "type:lesson3.zpk" Return
expect "chosen $work/start/lesson3.zpk"
echo "the file chooser answers the file chosen in the start folder"
INSIDE

echo "starting the virtual display"
timeout -k 10 180 xvfb-run -a -n $((300 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$probe"
