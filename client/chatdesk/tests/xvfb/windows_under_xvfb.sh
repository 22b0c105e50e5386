#!/usr/bin/env bash
# Every window of the client, opened as a user opens it, on a virtual X display: the client started as
# run.sh starts it (scripts/start_client.sh, the demo world), the login typed as 101001 / "demo", then
# the channels by their buttons, the tray icon's menu (a right click passed on by a notification area on
# a session bus of the test's own), the status menu, the menu bar's menus and from their items the
# password dialog, a phonebook group and from the group row's menu the entry editor; the settings
# dialog from the main window's link and each of its pages; a friend's card from the row's menu; a
# friend request pushed by the server with the profile of the user who asks; the chat window by a
# double click and from it the net-phone pad with its volume slider (balance, top-up and the dial tip
# from the pad), short messages (its number box shown, the inbox, the phonebook picker) and songs (a
# song searched, shown, chosen and sent opens the sending dialog); search and its results window; the
# login dialog again and its soft keyboard.
# Each window must appear as a new visible window of the launcher, mapped, at its skin's size; a
# screenshot of each goes into the output folder (NAME.png), and of the whole screen at a failure
# (at_failure.png). Every wait is for a condition (a window that appears or closes, something that
# shows in its place, a line of the debug console), never for a fixed time. A window that does not
# appear fails the test at once; wrong sizes are listed and fail it at the end.
# Arguments: the program folder, scripts/start_client.sh, imserver, the demo world (one user more is
# added for the search), the output folder, the shared helper integration/tests/xvfb/launcher_window.sh
# and the tray watcher (tray_watcher.cpp; without it, or without dbus-daemon and busctl, the tray menu
# is left out). Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
start_client=$2
imserver=$3
world=$4
shots=$5
source "$6"
# The tray menu is opened through a session bus of the test's own; without the tools it is left out.
tray_watcher=${7:-}
command -v dbus-daemon >/dev/null && command -v busctl >/dev/null && [ -x "$tray_watcher" ] || tray_watcher=""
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
work=$1
# A failure also leaves a picture of the whole screen.
eval "fail_with_output() $(declare -f fail | tail -n +2)"
fail() {
  import -window root "$shots/at_failure.png" 2>/dev/null || true
  fail_with_output "$@"
}
# The desktop's notification area: a session bus of the run's own (no services to start, so nothing
# else comes up on it) with a status-notifier watcher, there before the client adds its icon.
tray_item=""
bus="" watcher=""
end_tray() {
  local pid
  for pid in $watcher $bus; do kill "$pid" 2>/dev/null || true; done
  for pid in $watcher $bus; do wait "$pid" 2>/dev/null || true; done
}
if [ -n "$7" ]; then
  cat > "$work/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:path=$work/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.txt" 2>&1 &
  bus=$!
  trap end_tray EXIT
  deadline=$((SECONDS + 20))
  until [ -S "$work/bus" ]; do
    kill -0 "$bus" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || { echo "no session bus: $(cat "$work/bus.txt")" >&2; exit 1; }
    sleep 0.05
  done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
  "$7" >"$work/tray.txt" 2>&1 &
  watcher=$!
  until grep -qx ready "$work/tray.txt"; do
    kill -0 "$watcher" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || { echo "no tray watcher: $(cat "$work/tray.txt")" >&2; exit 1; }
    sleep 0.05
  done
fi
start_client_run "$1" "$2" "$3" "$4"
# Every way out ends the client's run, then the bus.
[ -z "$bus" ] || trap 'end_client_run; end_tray' EXIT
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
  local name=$1 width=$2 height=$3 window=$4 deadline=$((SECONDS + 5)) size
  xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window '$name' is not mapped"
  # Menus unfold: the size is read until it is the skin's (or for 5 s).
  size=$(window_size "$window")
  while [ "$size" != "${width}x${height}" ] && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
    size=$(window_size "$window")
  done
  [ "$size" = "${width}x${height}" ] || wrong="$wrong $name:$size(skin ${width}x${height})"
  import -window "$window" "$shots/$name.png"
  echo "$name: window $window, $size"
}
# shot NAME WINDOW: a screenshot of a window already open.
shot() {
  import -window "$2" "$shots/$1.png"
  echo "$1: screenshot of $2"
}
# ink WINDOW X Y WIDTH HEIGHT [LEVEL]: the area holds something darker than LEVEL (0.5 unless given: text,
# a box, a line), not just its ground.
ink() {
  [ "$(import -window "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray -format "%[fx:minima<${6:-0.5}]" info: 2>/dev/null)" = 1 ]
}
# hint_gone NAME WINDOW X Y WIDTH HEIGHT: a click in the field that shows its grey hint, then waits
# within 10 s for the hint to go, as it does when the field takes the keyboard.
hint_gone() {
  local name=$1 window=$2 x=$3 y=$4 width=$5 height=$6 deadline=$((SECONDS + 10))
  click "$window" $((x + width / 2)) $((y + height / 2))
  until [ "$(import -window "$window" -crop "$((width - 4))x$((height - 4))+$((x + 2))+$((y + 2))" +repage \
    -colorspace gray -format '%[fx:mean>0.97]' info: 2>/dev/null)" = 1 ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the field $name kept its hint"
    sleep 0.05
  done
}
# inked WHAT WINDOW X Y WIDTH HEIGHT: waits within 20 s for something to show in the area; fails when
# nothing does.
inked() {
  local what=$1 deadline=$((SECONDS + 20))
  shift
  until ink "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "nothing showed in $what (window $1 at $2,$3 $4x$5)"
    sleep 0.1
  done
}
# gone NAME WINDOW: waits within 10 s for the window to be no longer viewable; fails when it stays.
gone() {
  local deadline=$((SECONDS + 10))
  while xwininfo -id "$2" 2>/dev/null | grep -q 'Map State: IsViewable'; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the window '$1' did not close"
    sleep 0.1
  done
}
# closes NAME WINDOW X Y: a click there closes the window.
closes() { click "$2" "$3" "$4"; gone "$1" "$2"; }
# The X server keeps the order of the events, so a click needs no pause after it: what it starts is
# waited for where it matters (a window that appears or closes, something that shows).
click() { xdotool windowraise "$1"; xdotool mousemove --window "$1" "$2" "$3" click 1; }
right_click() { xdotool windowraise "$1"; xdotool mousemove --window "$1" "$2" "$3" click 3; }
# dismiss MENU: a click on the main window's title band; the focus leaves the open menu, which closes.
dismiss() { click "$main" 200 10; gone menu "$1"; }

login=$(visible_window "$launcher" '登录' 90)
shot login "$login"
log_in "$login" "$work/out.txt" 101001
main=$(visible_window "$launcher" Quillora 30)
if [ -n "$bus" ]; then
  deadline=$((SECONDS + 20))
  until tray_item=$(grep -vx ready "$work/tray.txt" | tail -n 1) && [ -n "$tray_item" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the client's tray icon did not register: $(cat "$work/tray.txt")"
    sleep 0.1
  done
fi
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

# The tray icon's menu, by a right click on the icon as the desktop's notification area passes it on.
if [ -n "$tray_item" ]; then
  opened tray_menu 110 220 busctl --user call "$tray_item" /StatusNotifierItem org.kde.StatusNotifierItem \
    ContextMenu ii 600 700
  dismiss "$opened"
fi

# The status menu under the presence text.
opened status_menu 80 60 click "$main" 100 95
dismiss "$opened"
# The menu bar's titles (at 36 in the window, 20 high): 系统 4-44, 账户 44-84, 学习 84-124, 电话本
# 124-176, 帮助 176-220; each menu's items are 20 high.
opened menu_study 100 60 click "$main" 104 46
closes menu_study "$opened" 50 10
opened menu_help 100 40 click "$main" 200 46
dismiss "$opened"
opened menu_account 100 80 click "$main" 64 46
dismiss "$opened"
opened menu_system 100 80 click "$main" 24 46
opened password 300 220 click "$opened" 50 30
closes password "$opened" 242 189

# The phonebook: a group from the menu bar ("添加组"), which shows the phonebook under its drawer title
# (2,152) in "在线聊天", and the entry editor from the group row's menu ("添加成员").
opened menu_phonebook 100 40 click "$main" 150 46
closes menu_phonebook "$opened" 50 10
# The new group's name is being edited: clicks elsewhere (the channel's button, the drawer's title)
# keep "新建组".
click "$main" 240 375
click "$main" 40 162
opened group_menu 96 60 right_click "$main" 40 182
opened entry_editor 300 220 click "$opened" 48 10
closes entry_editor "$opened" 242 189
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
closes settings "$settings" 399 379

# A friend's row: Tom's, in the default group, which opens first; the row's menu gives the card.
click "$main" 40 140
# Open, the friends' drawer leaves the phonebook's title at the bottom (2,466 in the window).
inked "the phonebook's title under the friends" "$main" 8 470 60 14
# The default group's row (under the title) opens on a click.
line=$(open_group "$main" 40 160 "$work/out.txt" '3@[0-9]+ 2@[-0-9]+')
tom=$(echo "$line" | grep -Eo '3@[0-9]+' | sed 's/3@//')
row_y=$((150 + tom + 12))
shot friends "$main"
opened friend_menu 96 80 right_click "$main" 60 "$row_y"
opened peer_card 200 190 click "$opened" 48 30
closes peer_card "$opened" 189 14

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
request_window=$(visible_window "$launcher" '好友请求' 20)
checked friend_request 320 250 "$request_window"
profile=$(visible_window "$launcher" '好友资料' 20)
checked peer_info 420 330 "$profile"
closes peer_info "$profile" 366 307
closes friend_request "$request_window" 301 14

# The chat window by a double click on Tom's row, and from it the panels it floats into the dock
# window: the net-phone pad with its volume slider (the pad's balance, top-up and call, which asks
# first), short messages (the inbox, the phonebook picker) and songs (a song searched, chosen and sent
# opens the sending dialog).
chat=$(double_click_new_window "$main" 60 "$row_y" "$launcher")
[ -n "$chat" ] || fail "no chat window appeared after the double click"
shot chat "$chat"
opened phone_pad 240 300 click "$chat" 71 337
dock=$opened
opened balance 280 160 click "$dock" 185 156
closes balance "$opened" 140 131
opened top_up 320 200 click "$dock" 185 184
closes top_up "$opened" 262 171
opened dial_tip 300 170 click "$dock" 185 72
closes dial_tip "$opened" 242 141
closes phone_pad "$dock" 225 14
opened sms_panel 240 300 click "$chat" 117 337
dock=$opened
# The box "号码" (the sender's number in the message's header) shows.
inked "the short message's number box" "$dock" 168 62 14 14
shot sms_panel "$dock"
opened sms_inbox 420 340 click "$dock" 121 231
closes sms_inbox "$opened" 405 14
opened phonebook_picker 260 390 click "$dock" 196 45
closes phonebook_picker "$opened" 216 365
closes sms_panel "$dock" 225 14
opened song_panel 240 300 click "$chat" 153 337
dock=$opened
hint_gone receiver "$dock" 8 32 150 20
xdotool type --delay 20 013800000000
hint_gone keyword "$dock" 8 56 150 20
xdotool type --delay 20 Happy
click "$dock" 189 67
inked "the songs found" "$dock" 12 108 140 16
click "$dock" 60 115
shot song_panel_found "$dock"
opened song_dialog 360 340 click "$dock" 179 251
shot song_dialog "$opened"
closes song_dialog "$opened" 302 315
closes song_panel "$dock" 225 14
closes chat "$chat" 405 14

# Search ("看谁在线": who is online, nothing to type) and its results window.
opened search 360 290 click "$main" 100 114
search=$opened
click "$search" 54 45
opened search_results 440 340 click "$search" 210 261
results=$opened
shot search_results "$results"
closes search_results "$results" 407 315
closes search "$search" 302 261

# The login dialog again from the menu bar, and its soft keyboard ("软键盘" at 190,126).
opened menu_system 100 80 click "$main" 24 46
closes menu_system "$opened" 50 50
opened soft_keyboard 300 164 click "$login" 210 134
exec 5>&-
[ -z "$wrong" ] || fail "windows not at their skin's size:$wrong"
INSIDE

echo "starting the virtual display"
timeout -k 10 280 xvfb-run -a -n $((900 + ($$ + 70) % 100)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$(cd "$(dirname "$start_client")" && pwd)/$(basename "$start_client")" \
    "$imserver" "$world" "$(cd "$(dirname "$0")" && pwd)/client_run.sh" "$shots" "$tray_watcher"
