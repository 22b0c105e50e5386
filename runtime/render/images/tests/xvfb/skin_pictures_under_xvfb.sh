#!/usr/bin/env bash
# Starts the launcher from a copy of the program folder on a virtual X display and takes screenshots of
# its window with ImageMagick's import: the Showcase skin's photo (a JPEG) shows its white circle, blue
# square and orange top, and once the window has settled, two screenshots taken apart differ only inside the
# rectangle of the skin's GIF animation (48 x 48 at 240, 276).
# Arguments: the program folder, the launcher helper script (launcher_window.sh). Exit 77 (skipped) when a tool is missing.
set -euo pipefail
program_folder=$1
launcher_helper=$2
source "$launcher_helper"
prepare_launcher_run "$program_folder" xdotool import convert

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1
source "$2"
start_launcher "$work"
find_launcher_window 90
echo "launcher window $window"
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# is FILE X Y CONDITION: the pixel's channels (r, g, b from 0 to 1) meet the condition.
is() { convert "$1" -crop "1x1+$2+$3" -format "%[fx:$4 ? 1 : 0]" info: | grep -q 1; }
shot() { import -silent -window "$window" "png:$work/$1.png"; }
# The photo (120 x 80 at 40, 260): its white circle above the blue square in the middle, its orange top.
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  shot first
  centre=$(pixel "$work/first.png" 100 278)
  top=$(pixel "$work/first.png" 45 261)
  is "$work/first.png" 100 278 "r>0.9 && g>0.9 && b>0.9" && break
  sleep 0.5
done
echo "photo centre $centre, top $top"
is "$work/first.png" 100 278 "r>0.9 && g>0.9 && b>0.9" || { echo "the photo is not shown" >&2; exit 1; }
# Orange-ish: much red, little blue; the square: much blue, little red.
is "$work/first.png" 45 261 "r>0.8 && b<0.45" || { echo "the photo's top is not orange: $top" >&2; exit 1; }
is "$work/first.png" 100 300 "b>0.7 && r<0.4" \
  || { echo "the photo's square is not blue: $(pixel "$work/first.png" 100 300)" >&2; exit 1; }
# Start-up painting can still be under way when the photo shows (the skin's other elements lay out over
# a few passes): wait until two screenshots 0.3 s apart agree everywhere but in the animation's rectangle.
# A window that never settles fails here.
masked() { convert "$work/$1.png" -fill black -draw "rectangle 240,276 287,323" "png:$work/$1.masked.png"; }
settled=0
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.3
  shot second
  masked first
  masked second
  moved=$(convert "$work/first.masked.png" "$work/second.masked.png" -compose difference -composite \
          -threshold 0 -format "%@" info: 2>/dev/null)
  mv "$work/second.png" "$work/first.png"
  case "$moved" in 0x0*) settled=1; break ;; esac
done
[ "$settled" = 1 ] || { echo "the window never settled outside the animation" >&2; exit 1; }
# The animation: screenshots 0.3 s apart until two differ; the difference lies inside its rectangle.
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 0.3
  shot second
  box=$(convert "$work/first.png" "$work/second.png" -compose difference -composite -threshold 0 \
        -format "%@" info: 2>/dev/null)
  case "$box" in 0x0*) continue ;; esac
  echo "the screenshots differ in $box"
  read -r w h x y <<<"$(echo "$box" | sed 's/[x+]/ /g')"
  if [ "$x" -ge 240 ] && [ "$y" -ge 276 ] && [ $((x + w)) -le 288 ] && [ $((y + h)) -le 324 ]; then
    echo "only the animation changed"
    exit 0
  fi
  echo "something outside the animation changed" >&2
  exit 1
done
echo "the animation did not change" >&2
exit 1
INSIDE

echo "starting the virtual display"
timeout -k 10 210 xvfb-run -a -n $((500 + $$ % 200)) -s "-screen 0 1024x768x24" \
  bash "$work/inside.sh" "$work" "$launcher_helper"
