#!/usr/bin/env bash
# The client as run.sh starts it (scripts/start_client.sh: imserver with the demo world, then the
# launcher on the client's skin), on a virtual X display: the login dialog shows; its link opens the
# registration dialog, where a nickname typed with '"' is refused with its message (printed by the skin
# on the debug console) before anything reaches the server, and the dialog closes; xdotool types the demo
# account and password into the login dialog and presses Enter, the server logs the login with status 1, the dialog
# hides, and it is transient for the main window, which then shows with the friend rows built. Then the launcher is asked to end (SIGTERM,
# as closing the main window): the run ends with status 0, the main window has stored its place, and
# the server is gone with it.
# Arguments: the program folder, scripts/start_client.sh, imserver, the demo world, the shared helper
# integration/tests/xvfb/launcher_window.sh. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
start_client=$2
imserver=$3
world=$4
source "$5"
prepare_launcher_run "$program_folder" xdotool xprop xwininfo pgrep
[ -x "$imserver" ] || { echo "skipped: imserver is not built"; exit 77; }
# The client's skin, as a first start chooses it.
rm -f "$work/program/CurSkin.dat"
export XDG_CONFIG_HOME="$work/config"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
source "$5"
start_client_run "$1" "$2" "$3" "$4"

login=$(visible_window "$launcher" '登录' 90)
echo "login dialog $login"
# Registration from the login dialog's link "注册新号码" (client 190,100, 70 x 18). In its dialog "号段"
# (228,94) writes the zone's digits into the account (70,92) and focuses it; the rest of a nine-digit
# account follows them, the nickname (70,122) holds '"', and "注册" (190,290) shows the nickname's
# message, which the skin prints on the debug console (in UTF-8 there: the same text is the same GBK
# bytes). Nothing reaches the server. "取消" (270,290) closes the dialog and its message boxes, which
# open above it: the dialog is raised first.
console_on "$login" "$work/out.txt"
xdotool mousemove --window "$login" 220 109 click 1
reg=$(visible_window "$launcher" '注册新号码' 30)
echo "registration dialog $reg"
xdotool mousemove --window "$reg" 246 103 click 1
xdotool key End
xdotool type --delay 60 0000001
xdotool mousemove --window "$reg" 140 132 click 1
xdotool type --delay 60 'A"b'
xdotool mousemove --window "$reg" 225 302 click 1
console_text "$work/out.txt" '昵称中不能含有 \\、'"'"'、" 等字符'
! grep -q '^RegisterAccount' "$work/program/imserver.log" 2>/dev/null || fail "the refused registration reached the server"
echo "the registration showed the nickname's message"
xdotool windowraise "$reg"
xdotool mousemove --window "$reg" 305 302 click 1
deadline=$((SECONDS + 30))
while [ -n "$(named_windows "$launcher" 注册新号码)" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the registration dialog stayed after its cancel"
  sleep 0.2
done
# The dialog held the keyboard; with no window manager nothing hands it back to the login dialog.
xdotool windowfocus "$login"
echo "the registration dialog closed"
# The windows show at their skin's sizes (the skin gives both before their first frame).
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
# The first size the skin gives on the line that holds the text or on the next one.
skin_size() {
  iconv -f GBK -t UTF-8 "$work/program/Skins/Default/Script/Main.gml" | grep -F -A1 -- "$1" |
    grep -o 'size([0-9]*,[0-9]*)' | head -n 1 | sed 's/size(\([0-9]*\),\([0-9]*\))/\1x\2/'
}
[ "$(size_of "$login")" = "$(skin_size 'name=nDlg_Login')" ] ||
  fail "the login dialog is $(size_of "$login"), its skin gives $(skin_size 'name=nDlg_Login')"
# A refused login: an account nobody has. The box says so and is dismissed by its button; the login
# dialog is back with the keyboard in its account field, where the right account is typed without a
# click (the password field keeps "demo", Enter leaves both fields as they are).
log_in "$login" "$work/out.txt" 109999
console_text "$work/out.txt" '用户不存在'
box=""
deadline=$((SECONDS + 30))
while [ -z "$box" ]; do
  for id in $(named_windows "$launcher" Quillora); do
    [ "$(size_of "$id")" = "$(skin_size 'class V_MsgBox')" ] && box=$id
  done
  [ -n "$box" ] || [ "$SECONDS" -lt "$deadline" ] || fail "no message box of the skin's size after the refused login"
  [ -n "$box" ] || sleep 0.2
done
visible_window "$launcher" '登录' 30 >/dev/null
echo "the refused login shows box $box and the login dialog again"
xdotool windowraise "$box"
xdotool mousemove --window "$box" 140 126 click 1
deadline=$((SECONDS + 30))
while xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable'; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the message box stayed after its button"
  sleep 0.2
done
echo "the box's button closed it"
xdotool windowfocus "$login"
sleep 0.5
xdotool key --delay 80 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 60 101001
xdotool key Return
deadline=$((SECONDS + 40))
until grep -Eq '^Login type 1 id [0-9]+ user 0 account 101001 status 1 answer 0$' "$work/program/imserver.log" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the server logged no login of 101001 with status 1"
  sleep 0.2
done
echo "the server logged: $(grep -m1 'account 101001' "$work/program/imserver.log")"
# Logging in hides the dialog.
deadline=$((SECONDS + 30))
while [ -n "$(named_windows "$launcher" 登录)" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the login dialog stayed up after the login"
  sleep 0.2
done
echo "the login dialog hid"
# The dialog is transient for the main window, and the main window for the runtime's own (hidden)
# window, which stands alone: both are named Quillora.
owner_of() { xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'; }
main=$(owner_of "$login")
[ -n "$main" ] || fail "the login dialog is transient for no window"
[ "$(xdotool getwindowname "$main")" = "Quillora" ] || fail "the login dialog's owner $main is not the main window"
screen=$(owner_of "$main")
[ -n "$screen" ] || fail "the main window is transient for no window"
[ "$(xdotool getwindowname "$screen")" = "Quillora" ] || fail "the main window's owner is not the runtime's window"
# A window without an owner is transient for the root window at most (the display library's default).
root=$(xwininfo -root | awk '/Window id:/ { print $4; exit }')
case "$(owner_of "$screen")" in "" | "$root") ;; *) fail "the runtime's window has an owner" ;; esac
echo "the login dialog ($login) is transient for the main window ($main), which is transient for the runtime's window ($screen)"
# The library's login result (1225/0) shows the main window, mapped and visible, and builds the friend
# rows: the skin prints them ("key@y", "key@-" in a collapsed group: user ids 3 and 2 of the demo
# world) on the debug console.
deadline=$((SECONDS + 30))
until xwininfo -id "$main" | grep -q 'Map State: IsViewable'; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the main window did not show after the login"
  sleep 0.2
done
named_windows "$launcher" Quillora | grep -qx "$((main))" ||
  fail "xdotool does not see the main window as visible"
[ "$(size_of "$main")" = "$(skin_size 'new CV_DlgParlee')" ] ||
  fail "the main window is $(size_of "$main"), its skin gives $(skin_size 'new CV_DlgParlee')"
# The runtime's own window stays hidden, and so do the windows of the elements under it and of the
# hidden dialogs: the main window is the launcher's only window on the display (none of 1 x 1 counted).
for id in $(xdotool search --onlyvisible --pid "$launcher" 2>/dev/null || true); do
  [ "$((id))" -eq "$((main))" ] && continue
  [ "$(size_of "$id")" = 1x1 ] && continue
  fail "besides the main window, window $id ('$(xdotool getwindowname "$id")', $(size_of "$id")) is mapped"
done
echo "the main window is the only window on the display"
deadline=$((SECONDS + 30))
until grep -Eq '(^| )[23]@([0-9]+|-) [23]@([0-9]+|-)$' "$work/out.txt"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the skin printed no friend rows"
  sleep 0.2
done
echo "the main window shows; the friend rows: $(grep -E '(^| )[23]@([0-9]+|-) [23]@([0-9]+|-)$' "$work/out.txt" | tail -n 1)"

# SIGTERM ends the client as closing its main window does; the run ends with the launcher.
read -r width height <<<"$(xwininfo -id "$main" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')"
kill -TERM "$launcher"
deadline=$((SECONDS + 30))
while kill -0 "$run" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
kill -0 "$run" 2>/dev/null && fail "the run did not end after SIGTERM"
status=0
wait "$run" || status=$?
launcher=""
[ "$status" -eq 0 ] || fail "the run ended with $status"
kill -0 "$server" 2>/dev/null && fail "the server outlived the run"
server=""
grep -q "the runtime ended with state 2" "$work/out.txt" || fail "the runtime did not end normally"
# The place stored is the one the main window had on the screen.
grep -qx "WindowWidth=$width" "$work/program/Config.ini" && grep -qx "WindowHeight=$height" "$work/program/Config.ini" ||
  fail "the main window stored no place of $width x $height: $(grep '^Window' "$work/program/Config.ini" | tr '\n' ' ')"
echo "the run ended cleanly"
INSIDE

# Other test runs may hold virtual displays too: start the search for a free one at a number of our own.
# The time limit stays under the test's own: when it strikes, timeout signals its whole process group.
# The keys are typed with xdotool, a press and its release apart: on a busy machine they may be more
# than the display's autorepeat delay apart, which then typed a digit twice ("1010001" for "101001").
# Autorepeat waits 30 s here.
echo "starting the virtual display"
timeout -k 10 220 xvfb-run -a -n $((900 + $$ % 100)) -s "-screen 0 1024x768x24 -ardelay 30000" \
  bash "$work/inside.sh" "$work" "$(cd "$(dirname "$start_client")" && pwd)/$(basename "$start_client")" \
    "$imserver" "$(cd "$(dirname "$world")" && pwd)/$(basename "$world")" "$(cd "$(dirname "$0")" && pwd)/client_run.sh"
