#!/usr/bin/env bash
# The contacts of the client as run.sh starts it (scripts/start_client.sh: imserver, then the launcher on
# the client's skin), on a virtual X display with a world of two offline friends in one group: after the
# typed login the skin prints the friend rows and their places on the debug console, and the group row
# shows its name; a click opens the group and each friend row shows its name (read from the window's
# pixels); a presence push through imserver's control port moves Tom's row above Hong's, names and all;
# a double click on Tom's row opens a chat window. Then the launcher is asked to end (SIGTERM,
# as closing the main window): the run ends with status 0, the main window has stored its place, and
# the server is gone with it.
# Arguments: the program folder, scripts/start_client.sh, imserver, the shared helper
# integration/tests/xvfb/launcher_window.sh. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
start_client=$2
imserver=$3
source "$4"
prepare_launcher_run "$program_folder" xdotool xprop xwininfo pgrep import convert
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

# name_shown X Y HEIGHT WIDTH WHAT: waits within 10 s until the main window shows a row's name in the box
# of its text at X,Y: dark pixels that begin at its left and run across the WIDTH of the name's
# characters (12 pixels high: a full cell for a Chinese one, half a cell for another), ending within it.
name_shown() {
  local ink first last deadline=$((SECONDS + 10))
  while :; do
    import -silent -window "$main" "png:$work/rows.png"
    ink=$(convert "$work/rows.png" -crop "$(($4 + 12))x$3+$1+$2" +repage -depth 8 txt:- |
      awk 'NR > 1 { split($1, p, /[,:]/); split($2, c, /[(,]/)
          if (c[2] + c[3] + c[4] < 300) { if (first == "" || p[1] < first) first = p[1]; if (p[1] > last) last = p[1] } }
        END { if (first == "") print "none"; else print first + 0, last + 0 }')
    if [ "$ink" != none ]; then
      read -r first last <<<"$ink"
      if [ "$first" -lt 4 ] && [ $((last - first + 1)) -gt $(($4 - 6)) ] && [ "$last" -lt "$4" ]; then
        echo "$5 is drawn across columns $first to $last of its $4"
        return 0
      fi
    fi
    [ "$SECONDS" -lt "$deadline" ] || fail "$5: the dark pixels of its name's place are at '$ink', not across its $4 columns"
    sleep 0.2
  done
}

login=$(visible_window "$launcher" '登录' 90)
log_in "$login" "$work/out.txt" 101001
rows_line "$work/out.txt" '2@- 3@-' >/dev/null
echo "after the login the skin printed the collapsed rows"
main=$(visible_window "$launcher" Quillora 30)
# The friend tree lies in the channel "在线聊天" (its button at 226,340, 29 x 70) under the drawer title
# "我的好友" (2,130, 20 high), at 2,150 in the main window; the group row "好友" at 4,2 in it (100 x 16).
xdotool mousemove --window "$main" 240 375 click 1
sleep 0.5
xdotool mousemove --window "$main" 40 140 click 1
# The group's text lies at 20,0 in its row (16 high); a friend's at 28,0 in its row (24 high), which
# lies at 20 in the tree.
name_shown 26 152 16 24 "the group row 好友"
line=$(open_group "$main" 40 160 "$work/out.txt" '2@[0-9]+ 3@[0-9]+')
read -r hong tom <<<"$(echo "$line" | grep -Eo '2@[0-9]+ 3@[0-9]+$' | sed 's/[23]@//g')"
echo "the group opened: Hong at $hong, Tom at $tom"
name_shown 50 $((150 + hong)) 24 24 "Hong's row"
name_shown 50 $((150 + tom)) 24 18 "Tom's row"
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
name_shown 50 $((150 + hong)) 24 18 "Tom's row, moved up"
name_shown 50 $((150 + tom)) 24 24 "Hong's row, moved down"
# A double click on Tom's row (24 high) opens his chat window: a new visible window of the launcher.
# (Its name stays the skin's "Quillora": the chat dialog's title does not reach the display yet.)
chat=$(double_click_new_window "$main" 60 $((150 + hong + 12)) "$launcher")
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
