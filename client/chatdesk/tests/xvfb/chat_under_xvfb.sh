#!/usr/bin/env bash
# Chat between two clients on one imserver, on a virtual X display. Ann's client (A) is started as run.sh
# does (scripts/start_client.sh: the server, then the launcher); Hong's client (B) has an installation,
# registry, data folder, drive C: and runtime folder of its own and is pointed at the same server through
# its "Config.ini". Both log in by typing; in A the group opens and a double click on Hong's row opens
# the chat window, xdotool types "你好 a" into its input (each Chinese character on a key of its own, bound
# beforehand: see integration/tests/xvfb/typing.sh) and presses Ctrl+Enter. B then has, with chat
# history on, the message in Hong's history of Ann with direction 1 (written by the friend) - the lines
# "LoadChatLog" shows - holding the typed text in GBK; A's own history has it with direction 0. B has a new
# chat window for Ann, iconic (a window manager, twm, runs from just before the typing: without one
# nothing iconifies a window), whose message pane - as B's skin prints it on the debug console - shows
# Ann's header (name and the time of arrival) over the typed text.
# Arguments: the program folder, scripts/start_client.sh, imserver, the shared helper
# integration/tests/xvfb/launcher_window.sh. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
start_client=$2
imserver=$3
source "$4"
prepare_launcher_run "$program_folder" xdotool xprop xwininfo pgrep iconv xxd twm
[ -x "$imserver" ] || { echo "skipped: imserver is not built"; exit 77; }
# The client's skin, as a first start chooses it, and chat history kept, in both installations.
rm -f "$work/program/CurSkin.dat"
printf '[Settings]\nSaveChatHistory=1\n' > "$work/program/Config.ini"
mkdir -p "$work/b"
cp -r "$work/program" "$work/b/program"
# B's skin asks to hear its message pane, which the shipped skin leaves off.
LC_ALL=C sed -i 's/void OnPaneText(t){print(t)}/&ReportPane(1)/' "$work/b/program/Skins/Default/Script/Main.gml"
grep -qF 'OnPaneText(t){print(t)}ReportPane(1)' "$work/b/program/Skins/Default/Script/Main.gml" || { echo "B's skin has no pane handler to switch on"; exit 1; }
mkdir -p "$work/b/drive_c" "$work/config" "$work/b/config"
mkdir -m 700 "$work/b/run"
: > "$work/b/drive_c/printf.txt"
export XDG_CONFIG_HOME="$work/config"
# Ann (user 1, 101001) and Hong (user 2, 101002), friends of each other.
cat > "$work/world.txt" <<'WORLD'
account 1 10 1001 demo Ann 260 1
account 2 10 1002 demo Hong 513 2
friend 1 2 0
friend 2 1 0
WORLD

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
source "$5"
start_client_run "$1" "$2" "$3" "$4"
port=$(sed -n 's/.*listens on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out.txt" | head -n 1)
[ -n "$port" ] || fail "the run printed no server port"

# One login at a time: the two clients' windows open at the same places, and a click lands on the top one.
login=$(visible_window "$launcher" '登录' 90)
log_in "$login" "$work/out.txt" 101001
rows_line "$work/out.txt" '2@-' >/dev/null
main=$(visible_window "$launcher" Quillora 30)
# B: its own installation on the same server, started as start_client.sh starts a launcher.
printf '[Server]\nAddress=127.0.0.1\nPort=%s\n[Settings]\nSaveChatHistory=1\n' "$port" > "$work/b/program/Config.ini"
QEL_REGISTRY="$work/b/registry" XDG_DATA_HOME="$work/b/data" QEL_DRIVE_C="$work/b/drive_c" \
  XDG_RUNTIME_DIR="$work/b/run" XDG_CONFIG_HOME="$work/b/config" \
  QEL_SCRIPT_ORIGINS="${QEL_SCRIPT_ORIGINS:-http://127.0.0.1}" \
  "$work/b/program/Startgate" >"$work/b/out.txt" 2>&1 &
other=$!
login=$(visible_window "$other" '登录' 90)
log_in "$login" "$work/b/out.txt" 101002
rows_line "$work/b/out.txt" '1@-' >/dev/null
echo "both clients logged in"
# B's main window goes aside (no window manager moves or raises windows here) and A's comes on top.
xdotool windowmove "$(visible_window "$other" Quillora 30)" 600 0
xdotool windowraise "$main"
# The friend tree lies at 10,106 in the main window; the group row at 4,2 in it.
xdotool mousemove --window "$main" 40 116 click 1
line=$(rows_line "$work/out.txt" '2@[0-9]+')
hong=$(echo "$line" | grep -Eo '2@[0-9]+$' | sed 's/2@//')
chat=$(double_click_new_window "$main" 60 $((106 + hong + 12)) "$launcher")
[ -n "$chat" ] || fail "no chat window appeared in A after the double click"
echo "A's chat window with Hong: $chat"
xdotool windowraise "$chat"
start_window_manager "$chat"
b_before=$(xdotool search --pid "$other" 2>/dev/null | sort || true)
# The input lies at 50,250 (360 x 70) in the chat window. The pointer rests on it until the window
# manager, which gives the focus to the window under the pointer, has given it to the chat window: a
# click while the manager is still taking the windows it found at its start can be lost.
xdotool mousemove --window "$chat" 200 280
deadline=$((SECONDS + 20))
until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$chat" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the window manager gave the chat window no focus: $(cat "$work/wm.txt")"
  sleep 0.1
done
xdotool click 1
sleep 0.5
type_text 250 "你好 a" || fail "the text could not be typed"
sleep 0.3
xdotool key --window "$chat" ctrl+Return
# Hong's history of Ann: "<time> <direction> <markup in hex>".
history=$work/b/program/101002/History/101001.txt
deadline=$((SECONDS + 30))
until [ -s "$history" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "B kept no history of the message"
  sleep 0.2
done
# check_history FILE DIRECTION: the file's one line has the direction and, in GBK, the typed text.
check_history() {
  local time direction hex rest text
  [ "$(wc -l < "$1")" -eq 1 ] || fail "$1 holds $(wc -l < "$1") lines, not one: $(cat "$1")"
  read -r time direction hex rest < "$1"
  [ "$direction" = "$2" ] || fail "the line of $1 has direction '$direction', not $2"
  [[ "$time" =~ ^[0-9]+$ && "$hex" =~ ^x([0-9a-f][0-9a-f])+$ && -z "$rest" ]] ||
    fail "the line of $1 is malformed: $(cat "$1")"
  text=$(echo "${hex#x}" | xxd -r -p | iconv -f GBK -t UTF-8) || fail "the markup of $1 is not GBK"
  [[ "$text" == *'你好 a'* ]] || fail "the markup of $1 lacks the typed text: $text"
  echo "$1: direction $direction, markup $text"
}
check_history "$history" 1
check_history "$work/program/101001/History/101002.txt" 0
# B's chat window: a new window of B's launcher, made by the message, titled for Ann.
deadline=$((SECONDS + 30))
new=""
while [ -z "$new" ] && [ "$SECONDS" -lt "$deadline" ]; do
  for id in $(comm -13 <(echo "$b_before") <(xdotool search --pid "$other" 2>/dev/null | sort || true)); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = '与 Ann 聊天中' ] && new=$id
  done
  [ -n "$new" ] || sleep 0.2
done
[ -n "$new" ] || fail "the message opened no chat window for Ann in B"
# Its message pane: the skin prints "<friend>:<the pane's text in hex>" after every entry (Ann is user 1).
deadline=$((SECONDS + 30))
line=""
until [ -n "$line" ]; do
  line=$(grep -E '(^| )1:([0-9a-f][0-9a-f])+$' "$work/b/out.txt" | tail -n 1 || true)
  [ -n "$line" ] || [ "$SECONDS" -lt "$deadline" ] || fail "B's skin printed no message pane of the chat with Ann"
  [ -n "$line" ] || sleep 0.2
done
pane=$(echo "${line##*1:}" | xxd -r -p | iconv -f GBK -t UTF-8 | tr -d '\r') || fail "B's message pane is not GBK: $line"
mapfile -t shown <<< "$pane"
[ "${#shown[@]}" -eq 2 ] || fail "B's message pane holds ${#shown[@]} lines, not a header and the text: $pane"
[[ "${shown[0]}" =~ ^Ann\ ([0-9]{2}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2})$ ]] ||
  fail "B's message pane does not start with Ann's header: $pane"
arrived=$(date -d "${BASH_REMATCH[1]}" +%s) || fail "the header's time '${BASH_REMATCH[1]}' is no date"
[ $(( $(date +%s) - arrived )) -ge 0 ] && [ $(( $(date +%s) - arrived )) -le 120 ] ||
  fail "the header's time ${BASH_REMATCH[1]} is not the message's arrival"
[ "$(echo "${shown[1]}" | sed 's/ *$//')" = '你好 a' ] || fail "B's message pane shows '${shown[1]}', not the typed text"
echo "B's message pane: $(echo "$pane" | tr '\n' '|')"
# Iconic: the window manager took the request to minimise it (and unmapped it); A's chat stays normal.
deadline=$((SECONDS + 20))
until xprop -id "$new" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; do
  [ "$SECONDS" -lt "$deadline" ] || fail "B's chat window is not iconic: $(xprop -id "$new" WM_STATE 2>&1 | tr '\n' ' ')"
  sleep 0.1
done
state=$(xwininfo -id "$new" | sed -n 's/^ *Map State: //p')
[ "$state" = IsUnMapped ] || fail "B's iconic chat window is still shown ($state)"
xprop -id "$chat" WM_STATE | grep -q 'window state: Normal' || fail "A's chat window is not in the normal state"
echo "B's chat window $new '$(xdotool getwindowname "$new")': iconic, $state"
INSIDE

echo "starting the virtual display"
timeout -k 10 220 xvfb-run -a -n $((900 + ($$ + 50) % 100)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$(cd "$(dirname "$start_client")" && pwd)/$(basename "$start_client")" \
    "$imserver" "$work/world.txt" "$(cd "$(dirname "$0")" && pwd)/client_run.sh"
