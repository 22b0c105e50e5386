#!/usr/bin/env bash
# Draws the classroom's skin pictures with ImageMagick into "img" beside this script (the program folder
# gets a copy at every build): simple shapes of our own in the classroom's colours, 24-bit Windows
# bitmaps; magenta (255,0,255) is the transparent colour where a control asks for it. Strips hold their
# frames side by side. Run it again after a change and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")"
rm -rf img
mkdir -p img
bmp() {
  local out=$1
  shift
  convert +antialias "$@" -strip -type TrueColor "BMP3:img/$out"
}
sky='rgb(223,241,252)'
blue='rgb(46,109,180)'
deep='rgb(28,65,169)'

# The course-material column's logo (200 x 95).
bmp logo.bmp -size 200x95 "gradient:$blue-$deep" -fill white -draw "roundrectangle 20,30 180,65 8,8" \
  -fill "$blue" -draw "circle 45,47 45,37" -draw "rectangle 65,42 160,52"
# Top of the right-hand column (R 150 x Rh 200): the teacher label sits at Rh - 54.
bmp y1.bmp -size 150x200 "gradient:$blue-$sky" -fill "$sky" -draw "rectangle 0,140 149,199"
# Bottom-right corner (Qw 190 x Qh 130), magenta around a panel holding the two sliders' icons.
bmp y2.bmp -size 190x130 xc:magenta -fill "$sky" -draw "roundrectangle 4,4 185,125 10,10" \
  -fill "$blue" -draw "polygon 30,44 40,44 52,34 52,66 40,56 30,56" \
  -draw "roundrectangle 36,80 46,100 5,5" -draw "rectangle 40,100 42,110"
# Bottom strip and slogan strip (stretched), side labels of the web view and the history.
bmp z1.bmp -size 8x24 "gradient:$sky-$blue"
bmp m1.bmp -size 8x28 "gradient:white-$sky"
bmp jc_lable.bmp -size 16x60 "xc:$blue" -fill white -draw "rectangle 6,10 9,50"
bmp jl_lable.bmp -size 16x60 "xc:$deep" -fill white -draw "rectangle 6,10 9,50"
# The send button: normal, hover, pressed (60 x 28 each).
bmp fasong.bmp -size 180x28 "xc:$blue" -fill "$deep" -draw "rectangle 60,0 119,27" -fill black -draw "rectangle 120,0 179,27" \
  -fill white -draw "polygon 18,7 44,14 18,21 22,14" -draw "polygon 78,7 104,14 78,21 82,14" -draw "polygon 139,8 165,15 139,22 143,15"
# The microphone button: on, off (40 x 40 each).
bmp mic.bmp -size 80x40 "xc:$sky" -fill "$blue" -draw "roundrectangle 15,6 25,26 5,5" -draw "rectangle 19,26 21,34" \
  -fill gray -draw "roundrectangle 55,6 65,26 5,5" -draw "rectangle 59,26 61,34" \
  -stroke red -strokewidth 3 -draw "line 48,4 72,36"
# The volume sliders: empty and filled track (110 x 16), thumb in three frames (10 x 16 each).
bmp lt.bmp -size 110x16 "xc:$sky" -fill white -draw "rectangle 0,6 109,9"
bmp lt2.bmp -size 110x16 "xc:$sky" -fill "$blue" -draw "rectangle 0,6 109,9"
bmp lk.bmp -size 30x16 xc:magenta -fill "$deep" -draw "rectangle 1,0 8,15" -fill "$blue" -draw "rectangle 11,0 18,15" \
  -fill black -draw "rectangle 21,0 28,15"
# The member list's voice icon (20 x 20), magenta transparent.
bmp voice.bmp -size 20x20 xc:magenta -fill 'rgb(22,184,95)' -draw "polygon 3,7 7,7 12,3 12,17 7,13 3,13" \
  -stroke 'rgb(22,184,95)' -fill none -draw "arc 10,5 18,15 -60,60"
