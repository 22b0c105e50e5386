#!/usr/bin/env bash
# A learner closes the player window on a virtual X display while the lesson plays, and while it is
# paused, the way a window manager asks (WM_DELETE_WINDOW); and the desktop ends the program with SIGTERM
# while the lesson plays. Each time the program must end with status 0, its sanitizers (leaks included)
# finding nothing: the lesson's sound stops before the sound output goes.
# Arguments: the program folder, the close tool, the pack maker, integration/tests/xvfb/launcher_window.sh,
# the lesson's sound. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
close_tool=$2
pack_maker=$3
launcher_helper=$4
sound=$5
source "$launcher_helper"
[ -n "$close_tool" ] || { echo "skipped: no close tool was built"; exit 77; }
prepare_launcher_run "$program_folder" xdotool
# The sound output of every machine, whatever its sound card: SDL's silent driver still mixes.
export SDL_AUDIODRIVER=dummy

# The lesson pack the page reads, made by the runtime's own pack writer.
mkdir -p "$work/page/RecvData"
"$pack_maker" "$work/page/RecvData/lesson.zpk" "$sound" 1.mp3

# The player page (ASCII, so GBK as it stands): the console prints to standard error once shown, and
# the lesson is read from a timer, since the player makes its children at its first update.
# $1: what the page does once the lesson is read.
write_skin() {
  mkdir -p "$work/program/Skins/Lesson/Script"
  printf 'Lesson\r\n' > "$work/program/CurSkin.dat"
  cat > "$work/program/Skins/Lesson/Script/Main.gml" <<GML
title(closing);
size(800,700);
allocConsole();
new text{name=PathName;src('$work/page/')}
new img{name=BackImg;pos(0,0);size(10,10)}
new text{name=PlayerTime;pos(600,20);size(200,20)}
new Player{name=nPlayer;pos(0,0);size(600,600)}
void go(){nPlayer.ReadPak(lesson);$1}
timer(300,"go()");
GML
}

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
close_tool=$2
how=$3
source "$4"
# The console of the case before must not count: the new one is made by the started program itself,
# which may come after the first look at it.
rm -f "$work/out.txt"
start_launcher "$work"
# About a second into the lesson. The page reads the pack, then plays (and pauses) in the same step of
# its window's thread, which takes the close only after that step.
deadline=$((SECONDS + 60))
until grep -q '读取lesson.zpk' "$work/out.txt"; do
  kill -0 "$launcher" 2>/dev/null || { echo "the program ended before it read the lesson" >&2; cat "$work/out.txt" >&2; exit 1; }
  [ "$SECONDS" -lt "$deadline" ] || { echo "the lesson was not read within 60 s" >&2; cat "$work/out.txt" >&2; exit 1; }
  sleep 0.1
done
sleep 1
if [ "$how" = window ]; then
  window=""
  # A busy machine may take a while to show the window and to answer the X tools.
  deadline=$((SECONDS + 60))
  until [ -n "$window" ]; do
    window=$(xdotool search --onlyvisible --pid "$launcher" --name 'Lessonplayer|closing' 2>/dev/null | head -n 1 || true)
    kill -0 "$launcher" 2>/dev/null || { echo "the program ended before its window showed" >&2; cat "$work/out.txt" >&2; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "no player window within 60 s" >&2; cat "$work/out.txt" >&2; exit 1; }
    [ -n "$window" ] || sleep 0.1
  done
  echo "closing window $window ($(xdotool getwindowname "$window"))"
  "$close_tool" "$window"
else
  echo "sending SIGTERM"
  kill -s TERM "$launcher"
fi
# The leak checker's scan at the end takes seconds on a busy machine.
deadline=$((SECONDS + 60))
while kill -0 "$launcher" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
if kill -0 "$launcher" 2>/dev/null; then
  echo "the program still runs 60 s after it was closed" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
status=0
trap - EXIT
wait "$launcher" || status=$?
echo "ended with $status"
if [ "$status" -ne 0 ] || grep -q 'Sanitizer' "$work/out.txt" || ! grep -q 'the runtime ended with state 2' "$work/out.txt"; then
  cat "$work/out.txt" >&2
  exit 1
fi
INSIDE

run_case() {
  local name=$1 after=$2 how=$3
  echo "--- $name"
  write_skin "$after"
  # Other test runs may hold virtual displays too: start the search for a free one at a number of our
  # own. The time limit stays under the test's own: when it strikes, timeout signals its whole process
  # group, so the display server and the program go with the script.
  timeout -k 10 200 xvfb-run -a -n $((200 + $$ % 500)) -s "-screen 0 1024x768x24" \
    bash "$work/inside.sh" "$work" "$close_tool" "$how" "$launcher_helper"
}
run_case "window closed while playing" 'nPlayer.Play();' window
run_case "window closed while paused" 'nPlayer.Play();nPlayer.Pause();' window
run_case "SIGTERM while playing" 'nPlayer.Play();' signal
echo "every close ended cleanly"
