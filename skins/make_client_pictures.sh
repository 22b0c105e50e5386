#!/usr/bin/env bash
# Draws the client's pictures with ImageMagick: the head pictures of the program folder's "HeadImages"
# (257 to 289 men, 513 to 542 women, 729 to 762 others, the fallback and the presence overlays), the
# widget pictures the client reads from "Skins/Default/Img" and the presence icons of the tray and the
# main window, the program folder's "Icon". They are simple shapes of our own; run it
# again after a change and commit what it writes. The output is the same on every run (no dates).
set -euo pipefail
cd "$(dirname "$0")"
heads=HeadImages
img=Default/Img
icons=Icon
rm -rf "$heads" "$img" "$icons"
mkdir -p "$heads" "$icons" "$img/BaseCtrl/BTN" "$img/Chat" "$img/Config" "$img/PhoneBook" "$img/SmChat" "$img/Main"

# GIFs without a time stamp or a comment, so that a run changes no file it need not change.
draw() {
  local out=$1
  shift
  convert "$@" -strip +set date:create +set date:modify "gif:$out"
}

# A head: a face on a coloured disc; the hue walks through each range so that neighbours differ.
head() {
  local number=$1 hue=$2 shirt=$3
  draw "$heads/$number.gif" -size 32x32 xc:white \
    -fill "hsl($hue,55%,80%)" -draw "circle 16,16 16,1" \
    -fill "$shirt" -draw "ellipse 16,31 11,8 180,360" \
    -fill '#f6d7b0' -draw "circle 16,13 16,6" \
    -fill '#333333' -draw "point 13,12" -draw "point 19,12"
}
for n in $(seq 257 289); do head "$n" $(( (n - 257) * 11 )) '#3a6bc5'; done
for n in $(seq 513 542); do head "$n" $(( (n - 513) * 12 )) '#c5487a'; done
for n in $(seq 729 762); do head "$n" $(( (n - 729) * 10 )) '#4a9a5a'; done
head FriendHead 0 '#888888'
draw "$heads/ImBusy.gif" -size 10x10 xc:none -fill '#d03030' -draw "circle 5,5 5,1"
draw "$heads/ImLeave.gif" -size 10x10 xc:none -fill '#e0a020' -draw "circle 5,5 5,1"

# Buttons: left end, middle (stretched) and right end for normal, hovered and pressed.
button() {
  local prefix=$1 top=$2 bottom=$3
  draw "$img/BaseCtrl/BTN/${prefix}L.gif" -size 4x22 "gradient:$top-$bottom" -fill none -stroke '#5a6a80' -draw "line 0,2 0,19"
  draw "$img/BaseCtrl/BTN/${prefix}M.gif" -size 8x22 "gradient:$top-$bottom"
  draw "$img/BaseCtrl/BTN/${prefix}R.gif" -size 4x22 "gradient:$top-$bottom" -fill none -stroke '#5a6a80' -draw "line 3,2 3,19"
}
button BTN_ '#f4f7fb' '#d4dde8'
button BTN_Over_ '#ffffff' '#e2ebf5'
button BTN_Click_ '#c8d3e0' '#e8eef5'

# Check boxes: not ticked, ticked, partly ticked.
box() {
  local out=$1
  shift
  draw "$out" -size 13x13 xc:white -fill none -stroke '#5a6a80' -draw "rectangle 0,0 12,12" "$@"
}
tick=(-stroke '#2b4c7e' -strokewidth 2 -draw "polyline 3,6 5,9 10,3")
box "$img/BaseCtrl/CheckBox_NSel.gif"
box "$img/BaseCtrl/CheckBox_Sel.gif" "${tick[@]}"
box "$img/BaseCtrl/CheckBox_SomeSel.gif" -fill '#2b4c7e' -stroke none -draw "rectangle 4,4 8,8"
box "$img/BaseCtrl/BTN/复选框1.gif"
box "$img/BaseCtrl/BTN/复选框2.gif" "${tick[@]}"
box "$img/BaseCtrl/BTN/复选框1.gif.gif"
box "$img/BaseCtrl/BTN/复选框2.gif.gif" "${tick[@]}"
box "$img/BaseCtrl/BTN/复选框3.gif" -fill '#2b4c7e' -stroke none -draw "rectangle 4,4 8,8"
box "$img/SmChat/CheckBox_NSel.gif"
box "$img/SmChat/CheckBox_Sel.gif" "${tick[@]}"

# Short messages: read and unread envelopes.
envelope() {
  draw "$1" -size 16x12 xc:"$2" -fill none -stroke '#5a6a80' -draw "rectangle 0,0 15,11" -draw "polyline 0,0 8,6 15,0"
}
envelope "$img/SmChat/ReadSm.gif" '#ffffff'
envelope "$img/SmChat/UnReadSm.gif" '#ffe08a'

# Chat: the send button, usable and not.
draw "$img/Chat/BTNSendMsg.gif" -size 60x22 gradient:'#5a8ad5'-'#2b5cae' -fill none -stroke '#1d3f7a' -draw "rectangle 0,0 59,21"
draw "$img/Chat/BTNSendMsgDisable.gif" -size 60x22 xc:'#c8ccd2' -fill none -stroke '#9aa0a8' -draw "rectangle 0,0 59,21"

# The settings drawers' arrow: up and down, normal and pressed.
arrow() {
  draw "$1" -size 12x12 xc:"$2" -fill '#2b4c7e' -draw "polygon $3"
}
arrow "$img/Config/DrawerLeftUp.gif" '#e8eef5' "2,8 6,3 10,8"
arrow "$img/Config/DrawerLeftUpClick.gif" '#c8d3e0' "2,8 6,3 10,8"
arrow "$img/Config/DrawerLeftDowd.gif" '#e8eef5' "2,4 6,9 10,4"
arrow "$img/Config/DrawerLeftDowdClick.gif" '#c8d3e0' "2,4 6,9 10,4"

# Trees: group rows expanded and collapsed, contacts, phone numbers, the phonebook picker's pictures.
draw "$img/group_Back.gif" -size 9x9 xc:white -fill '#2b4c7e' -draw "polygon 1,2 7,2 4,7"
draw "$img/group_Front.gif" -size 9x9 xc:white -fill '#2b4c7e' -draw "polygon 2,1 7,4 2,7"
draw "$img/PhoneBook/Spread.gif" -size 9x9 xc:white -fill '#2b4c7e' -draw "polygon 1,2 7,2 4,7"
draw "$img/PhoneBook/Unspread.gif" -size 9x9 xc:white -fill '#2b4c7e' -draw "polygon 2,1 7,4 2,7"
person() {
  draw "$1" -size 16x16 xc:white -fill "$2" -draw "circle 8,5 8,2" -draw "ellipse 8,15 6,5 180,360"
}
person "$img/Linkman.gif" '#3a6bc5'
person "$img/PhoneBook/LinkMan.gif" '#3a6bc5'
phone() {
  draw "$1" -size 16x16 xc:white -fill '#4a9a5a' -draw "roundrectangle 4,1 11,14 2,2" -fill white -draw "rectangle 6,3 9,9"
}
phone "$img/Phone.gif"
phone "$img/PhoneNum.gif"
phone "$img/PhoneBook/Phone.gif"

# The main window's channel buttons: three faces of 29 x 70 side by side (normal, under the pointer,
# selected), each with the channel's name written downwards; the button slides to show one face.
# The names need a Chinese font (WenQuanYi Micro Hei, Debian's fonts-wqy-microhei).
cjk=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei:lang=zh')
channel() {
  local out=$1 name=$2 vertical
  vertical=$(printf '%s' "$name" | LC_ALL=C.UTF-8 sed 's/./&\n/g')
  draw "$img/Main/$out.gif" -size 87x70 xc:'#dfe6ef' \
    -fill '#f2d39a' -draw "rectangle 29,0 57,69" -fill '#2b4c7e' -draw "rectangle 58,0 86,69" \
    -fill none -stroke '#8a9bb3' -draw "rectangle 0,0 28,69" -draw "rectangle 29,0 57,69" -stroke none \
    -font "$cjk" -pointsize 12 -interline-spacing -2 \
    -fill '#2b4c7e' -gravity NorthWest -annotate +8+6 "$vertical" -annotate +37+6 "$vertical" \
    -fill '#ffffff' -annotate +66+6 "$vertical"
}
channel ChannelNews 资讯中心
channel ChannelCourse 选课中心
channel ChannelStudy 学习中心
channel ChannelIM 在线聊天
channel ChannelService 在线课堂

# The head chooser's separator line.
draw "$img/Line.gif" -size 200x2 xc:'#c5ced9'

# Presence icons, 16 x 16 with 32 bits a pixel: a disc in the presence's colour on a clear ground.
icon() {
  convert -size 16x16 xc:none -fill "$2" -stroke '#2b4c7e' -draw "circle 7.5,7.5 7.5,1" \
    -define icon:auto-resize=16 -strip "ico:$icons/$1.ico"
}
icon Offline '#a0a8b4'
icon Online '#4a9a5a'
icon Busy '#d03030'
icon Hidden '#6a7a90'
icon Leave '#e0a020'
