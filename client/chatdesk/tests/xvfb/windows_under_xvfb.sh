#!/usr/bin/env bash
# Every window of the client, opened as a user opens it, on a virtual X display: the client started as
# run.sh starts it (scripts/start_client.sh, the demo world), the login typed as 101001 / "demo", then
# the channels by their buttons, the status menu, the menu bar's menus and from their items the password
# dialog, the phonebook's group and (from the group row's menu) a contact through the entry editor; the
# settings dialog from the main window's link and each of its pages; a friend's card from the row's menu;
# a friend request pushed by the server with the profile of the user who asks; the chat window by a
# double click and from it the net-phone pad with its volume slider (balance, top-up and the dial tip
# from the pad), short messages (the inbox, the phonebook picker) and songs (a song searched, chosen and
# sent opens the sending dialog); search and its results with the request to become friends; the login
# dialog again and its soft keyboard.
# Each window must appear as a new visible window of the launcher, mapped, at its skin's size; a
# screenshot of each goes into the output folder (NAME.png). A window that does not appear fails the
# test at once; wrong sizes are listed and fail it at the end.
# Arguments: the program folder, scripts/start_client.sh, imserver, the demo world (one user more is
# added for the search), the output folder,
# the shared helper integration/tests/xvfb/launcher_window.sh. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
start_client=$2
imserver=$3
world=$4
shots=$5
source "$6"
prepare_launcher_run "$program_folder" xdotool xprop xwininfo pgrep import
[ -x "$imserver" ] || { echo "skipped: imserver is not built"; exit 77; }
# The client's skin, as a first start chooses it.
rm -f "$work/program/CurSkin.dat"
export XDG_CONFIG_HOME="$work/config"
rm -rf "$shots"
mkdir -p "$shots"
# The demo world and one user more, not yet anyone's friend, for the search to find.
{ cat "$world"; echo "account 4 10 1004 demo Lucy 515 2"; } > "$work/world.txt"
world=$work/world.txt

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
source "$5"
shots=$6
start_client_run "$1" "$2" "$3" "$4"
wrong=""

# The launcher's visible windows, one a line, sorted.
windows_now() { xdotool search --onlyvisible --pid "$launcher" 2>/dev/null | sort || true; }

window_size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

# opened NAME WIDTH HEIGHT ACTION...: runs the action, then waits for a new visible window of the
# launcher; checks it is mapped and WIDTH x HEIGHT, saves its screenshot as NAME.png and sets $opened.
opened() {
  local name=$1 width=$2 height=$3 before deadline=$((SECONDS + 20)) size
  shift 3
  before=$(windows_now)
  "$@"
  opened=""
  while [ -z "$opened" ] && [ "$SECONDS" -lt "$deadline" ]; do
    opened=$(comm -13 <(echo "$before") <(windows_now) | tail -n 1)
    [ -n "$opened" ] || sleep 0.2
  done
  [ -n "$opened" ] || fail "the window '$name' did not appear"
  checked "$name" "$width" "$height" "$opened"
}
# checked NAME WIDTH HEIGHT WINDOW: the window is mapped and WIDTH x HEIGHT; its screenshot NAME.png.
checked() {
  local name=$1 width=$2 height=$3 window=$4 deadline size
  xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window '$name' is not mapped"
  # Menus unfold: the size is read once it holds still (or after 5 s).
  size=$(window_size "$window")
  deadline=$((SECONDS + 5))
  while [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.25
    [ "$(window_size "$window")" = "$size" ] && break
    size=$(window_size "$window")
  done
  [ "$size" = "${width}x${height}" ] || wrong="$wrong $name:$size(skin ${width}x${height})"
  import -window "$window" "$shots/$name.png"
  echo "$name: window $window, $size"
}
# shot NAME WINDOW: a screenshot of a window already open.
shot() {
  sleep 0.5
  import -window "$2" "$shots/$1.png"
  echo "$1: screenshot of $2"
}
# Clicks at window coordinates, the window raised first (windows may overlap).
click() { xdotool windowraise "$1"; xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
right_click() { xdotool windowraise "$1"; xdotool mousemove --window "$1" "$2" "$3" click 3; sleep 0.3; }
# A click on the main window's title band: the focus leaves an open menu, which closes.
dismiss() { click "$main" 200 10; sleep 0.3; }

login=$(visible_window "$launcher" '登录' 90)
shot login "$login"
log_in "$login" "$work/out.txt" 101001
main=$(visible_window "$launcher" Quillora 30)
rows_line "$work/out.txt" '3@- 2@-' >/dev/null
shot main "$main"
size=$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = 256x510 ] || wrong="$wrong main:$size(skin 256x510)"

# The channel buttons (29 x 70 at 226,130 + 70 n): each shows its channel.
n=0
for channel in news course study im service; do
  click "$main" 240 $((165 + 70 * n))
  shot "channel_$channel" "$main"
  n=$((n + 1))
done

# The status menu under the presence text.
opened status_menu 80 60 click "$main" 100 95
dismiss
# The menu bar's titles (at 36 in the window, 20 high): 系统 4-44, 账户 44-84, 学习 84-124, 电话本
# 124-176, 帮助 176-220; each menu's items are 20 high.
opened menu_study 100 60 click "$main" 104 46
click "$opened" 50 10
opened menu_help 100 40 click "$main" 200 46
dismiss
opened menu_account 100 80 click "$main" 64 46
dismiss
opened menu_system 100 80 click "$main" 24 46
opened password 300 220 click "$opened" 50 30
click "$opened" 242 189

# The phonebook: a group from the menu bar ("新建组"), a contact from the group row's menu ("添加成员")
# with the entry editor typed into; the tree under its drawer title (2,152) in "在线聊天".
opened menu_phonebook 100 40 click "$main" 150 46
click "$opened" 50 10
click "$main" 240 375
click "$main" 40 162
opened group_menu 96 60 right_click "$main" 40 182
opened entry_editor 300 220 click "$opened" 48 10
click "$opened" 180 50
xdotool type --delay 40 Lily
click "$opened" 180 78
xdotool type --delay 40 013900000000
# "确定": the client's message that the contact was added; its "确定" closes it.
opened contact_added 280 150 click "$opened" 150 189
click "$opened" 140 129
click "$main" 40 162
shot phonebook "$main"

# Settings from the main window's link "个人设置" (166,106); each page by its drawer title.
opened settings_base 460 400 click "$main" 196 114
settings=$opened
# The navigation: "个人设置" (32, 22 high) with "基本资料" and "详细资料" under it, then "系统设置",
# which opens in its place under the first title with "常规设置" and "网络设置".
click "$settings" 40 87
shot settings_detail "$settings"
click "$settings" 60 111
shot settings_system "$settings"
click "$settings" 40 83
shot settings_normal "$settings"
click "$settings" 40 103
shot settings_network "$settings"
click "$settings" 399 379

# A friend's row: Tom's, in the default group, which opens first; the row's menu gives the card.
click "$main" 40 140
sleep 0.5
click "$main" 40 160
line=$(rows_line "$work/out.txt" '3@[0-9]+ 2@[-0-9]+')
tom=$(echo "$line" | grep -Eo '3@[0-9]+' | sed 's/3@//')
row_y=$((150 + tom + 12))
shot friends "$main"
opened friend_menu 96 80 right_click "$main" 60 "$row_y"
opened peer_card 200 190 click "$opened" 48 30
click "$opened" 189 14

# A friend request from Tom, pushed by the server.
control=$(awk '/control port is/ { sub(/.*:/, "", $NF); print $NF; exit }' "$work/out.txt")
[ -n "$control" ] || fail "the run printed no control port"
exec 5<>"/dev/tcp/127.0.0.1/$control"
request() {
  echo "apply 3 1 hello" >&5
  read -r -t 10 answer <&5 || answer=""
  [ "${answer%$'\r'}" = ok ] || fail "the control port answered '$answer'"
}
# The request's dialog shows, and with it the profile of the user who asks.
request
checked friend_request 320 250 "$(visible_window "$launcher" '好友请求' 20)"
request_window=$(visible_window "$launcher" '好友请求' 1)
checked peer_info 420 330 "$(visible_window "$launcher" '好友资料' 20)"
click "$(visible_window "$launcher" '好友资料' 1)" 366 307
click "$request_window" 301 14

# The chat window by a double click on Tom's row, and from it the panels it floats into the dock window: the net-phone pad with its volume slider (the pad's balance, top-up and
# call, which asks first), short messages (the inbox, the phonebook picker) and songs (a song searched,
# chosen and sent opens the sending dialog).
chat=$(double_click_new_window "$main" 60 "$row_y" "$launcher")
[ -n "$chat" ] || fail "no chat window appeared after the double click"
shot chat "$chat"
opened phone_pad 240 300 click "$chat" 71 337
dock=$opened
opened balance 280 160 click "$dock" 185 156
click "$opened" 140 131
opened top_up 320 200 click "$dock" 185 184
click "$opened" 262 171
opened dial_tip 300 170 click "$dock" 185 72
click "$opened" 242 141
click "$dock" 225 14
opened sms_panel 240 300 click "$chat" 117 337
dock=$opened
opened sms_inbox 420 340 click "$dock" 121 231
click "$opened" 405 14
opened phonebook_picker 260 390 click "$dock" 196 45
click "$opened" 216 365
click "$dock" 225 14
opened song_panel 240 300 click "$chat" 153 337
dock=$opened
click "$dock" 80 42
xdotool key End
xdotool key --repeat 24 BackSpace
xdotool type --delay 40 013800000000
click "$dock" 80 66
xdotool type --delay 40 Happy
click "$dock" 189 67
click "$dock" 60 115
shot song_panel_found "$dock"
opened song_dialog 360 340 click "$dock" 179 251
click "$opened" 302 315
click "$dock" 225 14
click "$chat" 405 14

# Search by number ("精确查找") and its results, and from a result the request to become friends.
opened search 360 290 click "$main" 100 114
search=$opened
click "$search" 150 45
click "$search" 170 76
xdotool type --delay 40 101004
opened search_results 440 340 click "$search" 210 261
results=$opened
sleep 2
shot search_results "$results"
click "$results" 100 71
opened friend_apply 320 240 click "$results" 341 315
click "$opened" 262 213
click "$results" 407 315
click "$search" 302 261

# The login dialog again from the menu bar, and its soft keyboard ("软键盘" at 190,126).
opened menu_system 100 80 click "$main" 24 46
click "$opened" 50 50
opened soft_keyboard 300 164 click "$login" 210 134
exec 5>&-
[ -z "$wrong" ] || fail "windows not at their skin's size:$wrong"
INSIDE

echo "starting the virtual display"
timeout -k 10 280 xvfb-run -a -n $((900 + ($$ + 70) % 100)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$(cd "$(dirname "$start_client")" && pwd)/$(basename "$start_client")" \
    "$imserver" "$world" "$(cd "$(dirname "$0")" && pwd)/client_run.sh" "$shots"
