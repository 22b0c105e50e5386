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
source "$5"
start_client_run "$1" "$2" "$3" "$4"

login=$(visible_window "$launcher" '登录' 90)
log_in "$login" "$work/out.txt" 101001
rows_line "$work/out.txt" '2@- 3@-' >/dev/null
echo "after the login the skin printed the collapsed rows"
main=$(visible_window "$launcher" Quillora 30)
# The friend tree lies at 10,106 in the main window; the group row "好友" at 4,2 in it (100 x 16).
xdotool mousemove --window "$main" 40 116 click 1
line=$(rows_line "$work/out.txt" '2@[0-9]+ 3@[0-9]+')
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
rows_line "$work/out.txt" "3@$hong 2@$tom" >/dev/null
echo "the presence push moved Tom to $hong and Hong to $tom"
# A double click on Tom's row (24 high) opens his chat window: a new visible window of the launcher.
# (Its name stays the skin's "Quillora": the chat dialog's title does not reach the display yet.)
chat=$(double_click_new_window "$main" 60 $((106 + hong + 12)) "$launcher")
[ -n "$chat" ] || fail "no chat window appeared after the double click"
xwininfo -id "$chat" | grep -q 'Map State: IsViewable' || fail "the chat window is not mapped"
echo "the double click opened the chat window $chat ('$(xdotool getwindowname "$chat")')"
# It shows at the size its skin class gives (the first size on the class's line or the next).
chat_size=$(xwininfo -id "$chat" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
skin_chat=$(iconv -f GBK -t UTF-8 "$work/program/Skins/Default/Script/Main.gml" | grep -F -A1 'class CDlgChat ' |
  grep -o 'size([0-9]*,[0-9]*)' | head -n 1 | sed 's/size(\([0-9]*\),\([0-9]*\))/\1x\2/')
[ -n "$skin_chat" ] && [ "$chat_size" = "$skin_chat" ] || fail "the chat window is $chat_size, its skin gives '$skin_chat'"
echo "the chat window is $chat_size, as its skin gives"
INSIDE

echo "starting the virtual display"
timeout -k 10 220 xvfb-run -a -n $((900 + ($$ + 50) % 100)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$(cd "$(dirname "$start_client")" && pwd)/$(basename "$start_client")" \
    "$imserver" "$work/world.txt" "$(cd "$(dirname "$0")" && pwd)/client_run.sh"
