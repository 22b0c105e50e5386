#!/usr/bin/env bash
# Under a virtual X display: the keyboard probe (keyboard_probe.cpp) driven by xdotool. Three clicks on
# the soft keyboard's first three keys put those three characters into the password field; the probe
# reports lengths and the comparison only, never the password.
# Argument: the probe program. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
probe=$1
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" QEL_DRIVE_C="$work/drive_c" QEL_IM_FOLDER="$work/im"
mkdir -p "$QEL_DRIVE_C" "$QEL_IM_FOLDER"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0"
unset QEL_HEADLESS SDL_VIDEODRIVER

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
probe=$2
"$probe" >"$work/out.txt" 2>&1 &
pid=$!
end_probe() {
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
trap end_probe EXIT
fail() { echo "$1" >&2; echo "--- probe output:" >&2; cat "$work/out.txt" >&2; exit 1; }
# Waits until the last line of a kind begins with the text.
wait_last() {
  local deadline=$((SECONDS + $3)) line=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    line=$(grep -- "^$1" "$work/out.txt" | tail -n 1 || true)
    case "$line" in "$2"*) echo "$line"; return 0 ;; esac
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the last '$1' line is '$line', not '$2' within $3 s"
}

wait_last ready ready 60 >/dev/null
keys=""
deadline=$((SECONDS + 40))
while [ -z "$keys" ] && [ "$SECONDS" -lt "$deadline" ]; do
  keys=$(xdotool search --onlyvisible --name '^softkeys$' 2>/dev/null | head -n 1 || true)
  [ -n "$keys" ] || sleep 0.1
done
[ -n "$keys" ] || fail "no keyboard window appeared"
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

echo "starting the virtual display"
timeout -k 10 150 xvfb-run -a -n $((700 + ($$ + 100) % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$probe"
